/*
 * Runs a recording: each timer tick polls the tracker, which fills the history, and tells the
 * observer before and after. Where a CSV path is given, an autosave writes the history there, and
 * an event feed, if there is one, is switched on and off with polling. The constructor connects
 * these parts; StartPolling and StartAutosave set them going, and FinishCsv stops both and makes
 * the last save. Rows taken over from an earlier run's file stay as text, are written along with
 * the history, and give way as the row limit fills up.
 */
#include "app/RecordingSession.h"

#include <cstddef>
#include <utility>

#include "app/CsvExport.h"
#include "util/TerminalText.h"

#if !defined(_WIN32)
namespace {

// Where each record of CSV text begins: a line feed outside quotes ends
// one (a quoted field may hold line ends; a doubled quote toggles twice).
std::vector<size_t> CsvRecordStarts(const std::string& strText) {
    std::vector<size_t> vecStarts;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); ++i) {
        // The test comes before this character's own quote is counted, so a record that opens with
        // a quote is still found. A line feed at the very end starts no record, as no character
        // follows it. The check for an empty list keeps i - 1 from being read at 0.
        if (vecStarts.empty() || (strText[i - 1] == '\n' && !bQuoted)) {
            vecStarts.push_back(i);
        }
        if (strText[i] == '"') {
            bQuoted = !bQuoted;
        }
    }
    return vecStarts;
}

}  // namespace
#endif

CRecordingSession::CRecordingSession(CHistory& history, IProcessSource& source,
                                     IRecordingObserver& observer, SRecordingOptions options)
    : m_history(history),
      m_tracker(history, source),
      m_observer(observer),
      m_options(std::move(options)) {
    m_tracker.KeepDetails(m_options.bKeepDetails);
    if (m_options.nMaxRows > 0) {
        m_tracker.LimitRows(m_options.nMaxRows, [this] {
            PrintError(CHistoryTracker::RowLimitNote(m_options.nMaxRows));
        });
    }
    m_tracker.LimitArgsBytes(m_options.nMaxArgsBytes, [this] {
        PrintError(CHistoryTracker::ArgsLimitNote(m_options.nMaxArgsBytes));
    });
    if (m_options.fnHidingHidepid) {
        m_strHidingHidepid = m_options.fnHidingHidepid();
    }
    if (!m_options.strCsvPath.empty()) {
        CCsvAutosave::ChangeCountFn fnChangeCount = m_options.fnChangeCount;
        if (!fnChangeCount) {
            // Without a counter from the options, each call gives a new number (1, 2, 3), so the
            // count never reads as unchanged.
            fnChangeCount = [nCalls = uint64_t{0}]() mutable { return ++nCalls; };
        }
        m_pAutosave = std::make_unique<CCsvAutosave>(
            std::move(fnChangeCount), [this](std::string& strReason) { return SaveCsv(strReason); },
            [this](const std::string& strReason) {
                PrintError(CsvErrorText(m_options.strCsvPath, strReason));
                OnAutosaveFailed(strReason);
            });
#if !defined(_WIN32)
        // A restart never overwrites what an earlier run recorded.
        m_pAutosave->SetBeforeFirstSave([this](std::string& strReason) {
            if (!TakePreviousHistoryCsv(m_options.strCsvPath.c_str(),
                                        HistoryCsvHeader(m_options.bCsvDetails), m_strCarried,
                                        &strReason)) {
                return false;
            }
            // The offsets point into m_strCarried, so whatever cuts the front of that text must
            // shift them too, as CarriedRows does.
            m_vecCarriedStarts = CsvRecordStarts(m_strCarried);
            return true;
        });
#endif
    }
    if (m_options.fnMakeEventFeed) {
        // The feed takes its state from IsPolling at once, rather than keeping its own default
        // until polling first starts.
        m_pEventFeed = m_options.fnMakeEventFeed(m_tracker);
        FollowPolling();
    }
}

// Stops both timers but asks for no last save; that is FinishCsv's part, to be called before.
CRecordingSession::~CRecordingSession() {
    Stop();
    if (m_pAutosave != nullptr) {
        m_pAutosave->Stop();
    }
}

// FollowPolling reads IsPolling, so it comes after Start. When the timer cannot start, m_bStarted
// is set and the observer told all the same; only the result tells of the failure.
bool CRecordingSession::StartPolling() {
    m_bStarted = true;
    const bool bStarted = Start(m_options.nPollPeriodMs, false);
    FollowPolling();
    m_observer.StateChanged();
    return bStarted;
}

void CRecordingSession::StopPolling() {
    Stop();
    FollowPolling();
    m_observer.StateChanged();
}

void CRecordingSession::OnTimer(uint32_t dwTime) {
    CWinTimer::OnTimer(dwTime);
    m_observer.BeforePoll();
    m_tracker.Poll();
    // Set before AfterPoll, so that an observer called there already finds the first poll counted.
    m_bPolled = true;
    m_observer.AfterPoll();
    m_observer.StateChanged();
}

// Stopped, the history does not change: events are read and dropped.
void CRecordingSession::FollowPolling() {
    if (m_pEventFeed != nullptr) {
        m_pEventFeed->SetActive(IsPolling());
    }
}

std::string CRecordingSession::EventsDescription() const {
    return m_pEventFeed != nullptr ? m_pEventFeed->Description() : std::string();
}

ECaptureMode CRecordingSession::CaptureMode() const {
    return m_pEventFeed != nullptr ? m_pEventFeed->CaptureMode() : ECaptureMode::kPollOnly;
}

uint64_t CRecordingSession::LostEvents() const {
    return m_pEventFeed != nullptr ? m_pEventFeed->LostEvents() : 0;
}

void CRecordingSession::SetHidingHidepid(const std::string& strHidepid) {
    m_strHidingHidepid = strHidepid;
    m_observer.StateChanged();
}

std::string CRecordingSession::HidepidNotice() const {
    if (m_strHidingHidepid.empty()) {
        return std::string();
    }
    return "/proc is mounted with hidepid=" + EscapeForTerminal(m_strHidingHidepid) +
           ": the processes of other users are hidden from this user and missing from the "
           "history";
}

// Tries a real save, so a path that cannot be written shows up here. With no CSV path there is
// nothing to check and the result is true.
bool CRecordingSession::CheckCsv() {
    std::string strError;
    if (m_pAutosave != nullptr && !m_pAutosave->SaveNow(strError)) {
        PrintError(CsvErrorText(m_options.strCsvPath, strError));
        return false;
    }
    return true;
}

bool CRecordingSession::StartAutosave() {
    if (m_pAutosave != nullptr && !m_pAutosave->Start()) {
        PrintError("cannot start the save timer");
        return false;
    }
    return true;
}

bool CRecordingSession::FinishCsv() {
    if (m_pAutosave == nullptr) {
        return true;
    }
    // Polling stops before the last save, so no later poll adds rows that the file would lack. A
    // failed save returns before the file is kept as finished, while a failure to keep it is only
    // printed and the result stays true.
    Stop();
    m_pAutosave->Stop();
    std::string strError;
    if (!m_pAutosave->SaveIfChanged(strError)) {
        PrintError(CsvErrorText(m_options.strCsvPath, strError));
        return false;
    }
#if !defined(_WIN32)
    // A clean stop: the next start need not continue this file. Where it
    // cannot be kept, the next start continues it, which loses nothing.
    if (!KeepFinishedHistoryCsv(m_options.strCsvPath.c_str(), &strError)) {
        PrintError("--csv: '" + EscapeForTerminal(m_options.strCsvPath) + "': " + strError);
    }
#endif
    return true;
}

// The carried text is a view into m_strCarried, good only until the next CarriedRows call, which
// may move or free that text.
bool CRecordingSession::SaveCsv(std::string& strReason) {
    const std::string_view carried = CarriedRows();
    return m_options.bCsvDetails
               ? ExportHistoryDetailsCsv(m_history, m_options.strCsvPath.c_str(), &strReason,
                                         carried)
               : ExportHistoryCsv(m_history, m_options.strCsvPath.c_str(), &strReason, carried);
}

// m_nCarriedFirst is the first carried record still kept; dropping rows only moves it forward.
// With a limit of 100, 95 rows in the history and 10 carried, there is room for 5, so it moves
// from 0 to 5 and the last 5 records are written.
std::string_view CRecordingSession::CarriedRows() {
    const size_t nCount = m_vecCarriedStarts.size() - m_nCarriedFirst;
    if (nCount == 0) {
        return std::string_view();
    }
    // The continued rows are the oldest, all ended: the row limit takes
    // them first.
    if (m_options.nMaxRows > 0) {
        // Comparing first keeps a history at or over the limit from giving a negative difference,
        // which as size_t would be a huge room.
        const size_t nRoom = m_history.Count() < m_options.nMaxRows
                                 ? static_cast<size_t>(m_options.nMaxRows - m_history.Count())
                                 : 0;
        if (nCount > nRoom) {
            m_nCarriedFirst += nCount - nRoom;
        }
        if (m_nCarriedFirst == m_vecCarriedStarts.size()) {
            // Fresh objects are assigned to let go of the memory, and the index returns to 0 so
            // that the next call counts 0 records.
            m_strCarried = std::string();
            m_vecCarriedStarts = std::vector<size_t>();
            m_nCarriedFirst = 0;
            return std::string_view();
        }
    }
    // The rows gone give their memory back once they are half the text.
    const size_t nGone = m_vecCarriedStarts[m_nCarriedFirst];
    // Waiting for half means that an erase moves fewer bytes than it drops. With 1000 bytes,
    // starts 0, 400 and 600 and the third record first, 600 bytes go and the one start left
    // becomes 0.
    if (nGone > m_strCarried.size() / 2) {
        m_strCarried.erase(0, nGone);
        m_strCarried.shrink_to_fit();
        m_vecCarriedStarts.erase(
            m_vecCarriedStarts.begin(),
            m_vecCarriedStarts.begin() + static_cast<std::ptrdiff_t>(m_nCarriedFirst));
        for (size_t& nStart : m_vecCarriedStarts) {
            nStart -= nGone;
        }
        m_nCarriedFirst = 0;
    }
    return std::string_view(m_strCarried).substr(m_vecCarriedStarts[m_nCarriedFirst]);
}

std::string CRecordingSession::CsvErrorText(const std::string& strPath,
                                            const std::string& strReason) {
    return "--csv: cannot write '" + EscapeForTerminal(strPath) + "': " + strReason;
}

// With no fnPrintError the message is dropped; the results of CheckCsv, StartAutosave and
// FinishCsv still tell of a failed save or timer.
void CRecordingSession::PrintError(const std::string& strMessage) const {
    if (m_options.fnPrintError) {
        m_options.fnPrintError(strMessage);
    }
}
