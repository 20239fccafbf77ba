#include "app/cli/SavedOutput.h"

#include <sys/stat.h>

#include <unordered_map>
#include <utility>

#include "app/cli/EventFormat.h"
#include "app/cli/EventSink.h"
#include "app/CsvExport.h"
#include "app/DetailsText.h"
#include "app/History.h"
#include "app/HistoryDetails.h"
#include "util/HistoryTime.h"
#include "util/TerminalText.h"

namespace {

constexpr int kExitFailure = 1;

// The facts of a saved row that the live details share, into an
// SRowDetails (views into row) or an SProcessDetails (copies, into strings
// whose buffers the caller keeps from row to row).
template <class Details>
void TakeRowFacts(const SSavedRow& row, Details& details) {
    details.bHasParent = row.bHasParent;
    details.dwParentId = row.dwParentId;
    details.bHasUser = row.bHasUser;
    details.dwUserId = row.dwUserId;
    details.strUserName = row.strUserName;
    details.bHasArgs = row.bHasArgs;
    details.bArgsCut = row.bArgsCut;
    details.strArgs = row.strArgs;
    details.eNameSource = row.eNameSource;
}

// The details of the event as the live outputs take them.
SRowDetails DetailsOf(const SSavedRow& row, ESavedEvent eEvent) {
    SRowDetails details;
    TakeRowFacts(row, details);
    details.exit = row.exit;
    details.bPreexisting = row.bPreexisting;
    // Start at 0 and End at the duration: DurationMs gives it as saved.
    if (eEvent == ESavedEvent::kEnded) {
        if (row.bHasDuration) {
            details.bEnded = true;
            details.nEndMs = row.nDurationMs;
        } else if (row.start.bKnown && row.end.bKnown && row.start.bHasOffset &&
                   row.end.bHasOffset && row.start.bHasMillisecond && row.end.bHasMillisecond) {
            details.bEnded = true;
            details.nEndMs = row.end.nMs - row.start.nMs;
        }
    }
    return details;
}

// The output line of an event whose details are made already.
std::string EventLine(const SSavedRow& row, ESavedEvent eEvent, const SRowDetails& details,
                      const SCliOptions& options) {
    const bool bStart = eEvent == ESavedEvent::kStarted;
    const std::string strTime = SavedTimeText(bStart ? row.start : row.end, options.eTime);
    const std::string strPid = std::to_string(row.dwPid);
    const SCliEvent event{
        bStart ? "START" : "END", SClockMs(), strPid, row.strName, &details, strTime};
    // The time is in its style already.
    return FormatEventLine(event, options.eFormat, SCliOptions::kTimeLocal, options.bDetails);
}

// The filters of the command line over the rows and their events.
class CSavedFilter {
public:
    explicit CSavedFilter(const SCliOptions& options) : m_options(options) {
        // Checked with the options: a text that is no filter never gets here.
        SFilterError error;
        CRowFilter::Parse(options.strFilter, m_filter, error);
    }

    // The row as a whole: its machine and the text filter.
    bool RowShown(const SSavedRow& row, ESavedEvent eEvent, const SRowDetails& details) const {
        if (m_options.bHasMachine && row.strMachine != m_options.strMachine) {
            return false;
        }
        if (m_filter.IsEmpty()) {
            return true;
        }
        const std::string strPid = std::to_string(row.dwPid);
        SEventFilterRow filterRow;
        FilterRowOf(strPid, row.strName, &details, eEvent == ESavedEvent::kEnded,
                    m_filter.UsesHiddenTexts(), filterRow);
        // A journal that gathers machines: machine: picks them.
        filterRow.row.machine = row.strMachine;
        return m_filter.Matches(filterRow.row);
    }

    // An event by its own time.
    bool TimeShown(const SSavedTime& time) const {
        if (!m_options.since.bKnown && !m_options.until.bKnown) {
            return true;
        }
        if (!time.bKnown) {
            return false;
        }
        const int64_t nUtcMs = SavedUtcMs(time);
        return (!m_options.since.bKnown || nUtcMs >= m_nSinceUtcMs) &&
               (!m_options.until.bKnown || nUtcMs <= m_nUntilUtcMs);
    }

private:
    const SCliOptions& m_options;
    CRowFilter m_filter;
    const int64_t m_nSinceUtcMs = SavedUtcMs(m_options.since);
    const int64_t m_nUntilUtcMs = SavedUtcMs(m_options.until);
};

// The rows kept for --csv's file, in the order they started; their details
// only where the file has them.
class CSavedCsvTable {
public:
    explicit CSavedCsvTable(bool bDetails) : m_bDetails(bDetails) {}

    void Started(const SSavedRow& row) {
        const int nRow = Append(row);
        if (nRow >= 0) {
            m_mapRows.emplace(row.nRowId, nRow);
        }
    }

    // The end of a row kept at its start; false when it was not kept.
    bool EndIfKept(const SSavedRow& row) {
        const auto it = m_mapRows.find(row.nRowId);
        if (it == m_mapRows.end()) {
            return false;
        }
        SetEnd(it->second, row);
        m_mapRows.erase(it);
        return true;
    }

    // A row whose start the source does not hold.
    void AddEnded(const SSavedRow& row) {
        const int nRow = Append(row);
        if (nRow >= 0) {
            SetEnd(nRow, row);
        }
    }

    bool Save(const std::string& strPath, std::string& strReason) const {
        return m_bDetails ? ExportHistoryDetailsCsv(m_history, strPath.c_str(), &strReason)
                          : ExportHistoryCsv(m_history, strPath.c_str(), &strReason);
    }

private:
    static SClockMs ClockOf(const SSavedTime& time) {
        return SClockMs{time.LocalMs(), time.bHasOffset ? time.nOffsetMs : 0};
    }

    int Append(const SSavedRow& row) {
        SProcessDetails& details = m_details;
        if (m_bDetails) {
            TakeRowFacts(row, details);
        }
        if (row.start.bKnown) {
            return m_history.AddRow(row.dwPid, row.strName, details, ClockOf(row.start),
                                    m_bDetails && row.bPreexisting);
        }
        // Only its end is known: the Start is placed the saved duration
        // before it (SetEnd then keeps that duration), and shown empty.
        SClockMs start = ClockOf(row.end);
        if (m_bDetails && row.bHasDuration) {
            start.nLocalMs -= row.nDurationMs;
        }
        return m_history.AddRow(row.dwPid, row.strName, details, start,
                                m_bDetails && row.bPreexisting, false);
    }

    void SetEnd(int nRow, const SSavedRow& row) {
        SClockMs end = ClockOf(row.end);
        if (m_bDetails && row.bHasDuration && row.bPreexisting) {
            // Its duration counts from when the system started it, before
            // the Start saved (when it was first seen): the End stays.
            m_history.Details().SetStartedAt(nRow, end.UtcMs() - row.nDurationMs);
        } else if (m_bDetails && row.bHasDuration && row.start.bHasMillisecond) {
            // The duration to the millisecond, which second-wide times lose;
            // from a Start to the second, the End as saved.
            const SClockMs start = ClockOf(row.start);
            end = SClockMs{start.nLocalMs + row.nDurationMs, start.nUtcOffsetMs};
        }
        m_history.EndRow(nRow, end, m_bDetails ? row.exit : SExitStatus());
    }

    const bool m_bDetails;
    // The details of the row being added: its texts' buffers are kept.
    SProcessDetails m_details;
    CHistory m_history;
    std::unordered_map<uint64_t, int> m_mapRows;
};

// Whether two paths name the same file.
bool SameFile(const std::string& strA, const std::string& strB) {
    struct stat a {};
    struct stat b {};
    return stat(strA.c_str(), &a) == 0 && stat(strB.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

std::string SavedTimeText(const SSavedTime& time, SCliOptions::ETime eTime) {
    if (eTime != SCliOptions::kTimeIso) {
        HistoryTimeBuffer buffer;
        return std::string(FormatHistoryTime(time.LocalMs(), buffer));
    }
    // Without its own, the offset the zone had then.
    const int64_t nOffsetMs = time.bHasOffset ? time.nOffsetMs : time.LocalMs() - SavedUtcMs(time);
    IsoTimeBuffer buffer;
    return std::string(FormatIsoTime(time.LocalMs(), nOffsetMs, time.bHasMillisecond, buffer));
}

int64_t SavedUtcMs(const SSavedTime& time) {
    if (time.bHasOffset) {
        return time.nMs;
    }
    // The zone's offset is asked once per local hour.
    static thread_local int64_t s_nHour = INT64_MIN;
    static thread_local int64_t s_nOffsetMs = 0;
    const int64_t nHour = time.nMs / 3600000;
    if (nHour != s_nHour) {
        const CTimeStamp stamp = TimeStampOfLocalMs(time.nMs);
        const CTimeStamp local(stamp.m_nYear, stamp.m_nMonth, stamp.m_nDay, stamp.m_nHour, 0, 0, 0);
        int64_t nUtcSeconds = 0;
        s_nOffsetMs =
            ZoneUtcSeconds(local, nUtcSeconds) ? LocalTimeMs(local) - nUtcSeconds * 1000 : 0;
        s_nHour = nHour;
    }
    return time.nMs - s_nOffsetMs;
}

std::string SavedEventLine(const SSavedRow& row, ESavedEvent eEvent, const SCliOptions& options) {
    return EventLine(row, eEvent, DetailsOf(row, eEvent), options);
}

int PrintSavedHistory(const SCliOptions& options,
                      const std::function<bool(const std::string&)>& fnPrintLine,
                      const std::function<void(const std::string&)>& fnPrintError) {
    const bool bCsv = !options.strCsvPath.empty();
    if (bCsv && SameFile(options.strCsvPath, options.strFromPath)) {
        fnPrintError("--csv: '" + EscapeForTerminal(options.strCsvPath) +
                     "' is the history read: it is never written");
        return kExitFailure;
    }
    const CSavedFilter filter(options);
    CSavedCsvTable table(options.bDetails);
    SSavedError error;
    const bool bRead = ReadSavedHistory(
        options.strFromPath,
        [&](const SSavedRow& row, ESavedEvent eEvent) {
            const bool bStart = eEvent == ESavedEvent::kStarted;
            const SRowDetails details = DetailsOf(row, eEvent);
            const bool bRowShown = filter.RowShown(row, eEvent, details);
            // A row kept at its start has its end kept too.
            if (bCsv && bStart && bRowShown && filter.TimeShown(row.start)) {
                table.Started(row);
            } else if (bCsv && !bStart && !table.EndIfKept(row) && bRowShown && !row.start.bKnown &&
                       filter.TimeShown(row.end)) {
                table.AddEnded(row);
            }
            if (!options.bQuiet && bRowShown && filter.TimeShown(bStart ? row.start : row.end)) {
                return fnPrintLine(EventLine(row, eEvent, details, options));
            }
            return true;
        },
        error);
    int nStatus = 0;
    if (!bRead) {
        fnPrintError(error.Message());
        nStatus = kExitFailure;
    }
    std::string strReason;
    if (bCsv && !table.Save(options.strCsvPath, strReason)) {
        fnPrintError("--csv: cannot write '" + EscapeForTerminal(options.strCsvPath) +
                     "': " + strReason);
        nStatus = kExitFailure;
    }
    return nStatus;
}
