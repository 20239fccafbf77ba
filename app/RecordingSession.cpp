#include "app/RecordingSession.h"

#include <utility>

#include "app/CsvExport.h"
#include "util/TerminalText.h"

CRecordingSession::CRecordingSession(IHistoryList& list, IProcessSource& source,
                                     IRecordingObserver& observer, SRecordingOptions options)
    : m_list(list), m_tracker(list, source), m_observer(observer), m_options(std::move(options)) {
    if (m_options.nMaxRows > 0) {
        m_tracker.LimitRows(m_options.nMaxRows, [this] {
            PrintError(CHistoryTracker::RowLimitNote(m_options.nMaxRows));
        });
    }
    if (m_options.fnHidingHidepid) {
        m_strHidingHidepid = m_options.fnHidingHidepid();
    }
    if (!m_options.strCsvPath.empty()) {
        CCsvAutosave::ChangeCountFn fnChangeCount = m_options.fnChangeCount;
        if (!fnChangeCount) {
            fnChangeCount = [nCalls = uint64_t{0}]() mutable { return ++nCalls; };
        }
        m_pAutosave = std::make_unique<CCsvAutosave>(
            std::move(fnChangeCount),
            [this](std::string& strReason) {
                return m_options.pCsvDetails != nullptr
                           ? ExportHistoryDetailsCsv(m_list, *m_options.pCsvDetails,
                                                     m_options.strCsvPath.c_str(), &strReason)
                           : ExportHistoryCsv(m_list, m_options.strCsvPath.c_str(), &strReason);
            },
            [this](const std::string& strReason) {
                PrintError(CsvErrorText(m_options.strCsvPath, strReason));
                OnAutosaveFailed(strReason);
            });
#if !defined(_WIN32)
        // A restart never overwrites what an earlier run recorded.
        m_pAutosave->SetBeforeFirstSave([this](std::string& strReason) {
            return KeepPreviousHistoryCsv(m_options.strCsvPath.c_str(), &strReason);
        });
#endif
    }
    if (m_options.fnMakeEventFeed) {
        m_pEventFeed = m_options.fnMakeEventFeed(m_tracker);
        FollowPolling();
    }
}

CRecordingSession::~CRecordingSession() {
    Stop();
    if (m_pAutosave != nullptr) {
        m_pAutosave->Stop();
    }
}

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
    Stop();
    m_pAutosave->Stop();
    std::string strError;
    if (!m_pAutosave->SaveIfChanged(strError)) {
        PrintError(CsvErrorText(m_options.strCsvPath, strError));
        return false;
    }
    return true;
}

std::string CRecordingSession::CsvErrorText(const std::string& strPath,
                                            const std::string& strReason) {
    return "--csv: cannot write '" + EscapeForTerminal(strPath) + "': " + strReason;
}

void CRecordingSession::PrintError(const std::string& strMessage) const {
    if (m_options.fnPrintError) {
        m_options.fnPrintError(strMessage);
    }
}
