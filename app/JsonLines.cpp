/*
 * Turns history rows into JSON lines, one START or END event to a line, and saves a whole history
 * that way. ExportHistoryJsonLines opens a replacement file, WriteHistory settles the order of the
 * events, WriteRowLine fetches a row and formats its time, and JsonEventLine builds the text, with
 * AppendJsonDetails adding what is known beyond the basics. A write that falls short passes false
 * back up the chain, and the replacement is then not committed.
 */
#include "app/JsonLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/DetailsText.h"
#include "util/FileReplace.h"
#include "util/HistoryTime.h"
#include "util/TerminalText.h"

namespace {

// Ten characters is the length of the largest 32-bit value, 4294967295. Empty or longer text, a
// sign or a space gives false, and JsonEventLine then writes the PID as a quoted string.
bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Each field brings its own leading comma, so this must follow at least one field already in the
// object. What is not known is left out rather than written as null.
void AppendJsonDetails(std::string& strLine, bool bStart, const SRowDetails& details, bool bArgs) {
    if (bStart) {
        if (details.bHasParent) {
            strLine += ",\"ppid\":" + std::to_string(details.dwParentId);
        }
        if (details.bHasUser) {
            strLine += ",\"uid\":" + std::to_string(details.dwUserId);
            if (!details.strUserName.empty()) {
                strLine += ",\"user\":";
                AppendJsonString(strLine, details.strUserName);
            }
        }
        // Command lines may hold secrets: only when asked for.
        if (bArgs && details.bHasArgs) {
            strLine += ",\"args\":[";
            bool bFirst = true;
            for (const std::string_view arg : SplitArgs(details.strArgs)) {
                if (!bFirst) {
                    strLine += ',';
                }
                bFirst = false;
                AppendJsonString(strLine, arg);
            }
            strLine += ']';
            if (details.bArgsCut) {
                strLine += ",\"args_cut\":true";
            }
        }
        if (details.bPreexisting) {
            strLine += ",\"preexisting\":true";
        }
    } else {
        // An exit of neither kind writes no key, so an END line may carry a duration without
        // saying how the process ended.
        if (details.exit.eKind == SExitStatus::kCode) {
            strLine += ",\"exit_code\":" + std::to_string(details.exit.nValue);
        } else if (details.exit.eKind == SExitStatus::kSignal) {
            strLine += ",\"signal\":" + std::to_string(details.exit.nValue);
        }
        if (details.bEnded) {
            strLine += ",\"duration_ms\":" + std::to_string(details.DurationMs());
        }
    }
    if (details.eNameSource != ENameSource::kUnknown) {
        strLine += ",\"name_source\":";
        AppendJsonString(strLine, NameSourceWord(details.eNameSource));
    }
}

// The row's line of one of its changes, its time in ISO 8601.
bool WriteRowLine(FILE* pFile, const CHistory& history, int nRow, bool bStart) {
    SRowDetails details;
    history.Row(nRow, details);
    IsoTimeBuffer timeBuffer;
    // The shift is what the UTC offset changed by while the process ran: a start at +01:00 with a
    // shift of 3600000 ms shows its end at +02:00.
    const std::string_view strTime =
        bStart ? FormatIsoTime(details.nStartMs, details.nStartOffsetMs, true, timeBuffer)
               : FormatIsoTime(details.nEndMs, details.nStartOffsetMs + details.nOffsetShiftMs,
                               true, timeBuffer);
    const std::string strPid = std::to_string(history.ProcessId(nRow));
    const std::string strLine = JsonEventLine(bStart ? "START" : "END", strPid, history.Name(nRow),
                                              strTime, &details, true);
    return std::fwrite(strLine.data(), 1, strLine.size(), pFile) == strLine.size();
}

// Merges two sequences: the ends sorted by UTC time, and the starts in row order. With rows 0 to 3
// started at 10, 20, 25 and 40, row 2 ended at 30 and row 0 at 50, it writes START 0, 1, 2, END 2,
// START 3, END 0.
bool WriteHistory(FILE* pFile, const CHistory& history) {
    // The ends in the order of their times; the rows are in the order they
    // started.
    const int nCount = history.Count();
    std::vector<std::pair<int64_t, int>> vecEnds;
    SRowDetails details;
    for (int nRow = 0; nRow < nCount; ++nRow) {
        if (history.RowWithoutTexts(nRow, details) && details.bEnded) {
            vecEnds.emplace_back(details.EndUtcMs(), nRow);
        }
    }
    // Stable, so rows that ended in the same millisecond keep their row order.
    std::stable_sort(vecEnds.begin(), vecEnds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int nNextStart = 0;
    // Every START up to nLastRow and up to the time nUntilUtcMs.
    const auto writeStarts = [&](int nLastRow, int64_t nUntilUtcMs) {
        // nNextStart lives outside the lambda and only moves forward, so no START is written twice
        // over the calls.
        for (; nNextStart < nCount; ++nNextStart) {
            if (!history.RowWithoutTexts(nNextStart, details)) {
                continue;
            }
            // Both conditions are needed: rows up to nLastRow are written even if their start is
            // later than the end at hand, as after a clock set back, so that a START still comes
            // before its own END.
            if (nNextStart > nLastRow && details.StartUtcMs() > nUntilUtcMs) {
                break;
            }
            // A row of a saved history that holds only its end has no START.
            if (details.bStartKnown && !WriteRowLine(pFile, history, nNextStart, true)) {
                return false;
            }
        }
        return true;
    };
    for (const auto& [nEndUtcMs, nRow] : vecEnds) {
        if (!writeStarts(nRow, nEndUtcMs) || !WriteRowLine(pFile, history, nRow, false)) {
            return false;
        }
    }
    // No row is past both limits here, so this writes the starts left over, such as those of
    // processes started after the last end.
    return writeStarts(nCount, INT64_MAX);
}

}  // namespace

void AppendJsonString(std::string& strOut, std::string_view strBytes) {
    strOut += '"';
    AppendEscaped(strOut, strBytes, EEscapeStyle::kJson);
    strOut += '"';
}

std::string JsonEventLine(const char* pszWhat, std::string_view strPid, std::string_view strName,
                          std::string_view strTime, const SRowDetails* pDetails, bool bArgs) {
    // One allocation for the line unless something needs escaping.
    std::string strLine;
    // The 64 covers the keys, quotes and newline, 45 bytes for a START with a numeric PID; details
    // are not counted.
    strLine.reserve(strTime.size() + strPid.size() + strName.size() + 64);
    strLine += "{\"event\":";
    AppendJsonString(strLine, pszWhat);
    strLine += ",\"pid\":";
    if (IsDecimal(strPid)) {
        strLine += strPid;
    } else {
        AppendJsonString(strLine, strPid);
    }
    strLine += ",\"name\":";
    AppendJsonString(strLine, strName);
    strLine += ",\"time\":";
    AppendJsonString(strLine, strTime);
    if (pDetails != nullptr) {
        AppendJsonDetails(strLine, pszWhat[0] == 'S', *pDetails, bArgs);
    }
    strLine += "}\n";
    return strLine;
}

bool ExportHistoryJsonLines(const CHistory& history, const char* pszPath, std::string* pstrError) {
    int nError = 0;
    CFileReplace replace;
    replace.KeepToOwner();
    if (replace.Begin(pszPath, nError)) {
        // Cleared so that an error left by an earlier call is not reported as the reason; a
        // failure that sets no errno becomes EIO.
        errno = 0;
        if (!WriteHistory(replace.File(), history)) {
            nError = errno != 0 ? errno : EIO;
        } else if (replace.Commit(nError)) {
            return true;
        }
    }
    // The temporary file goes with the replacement; the target is untouched.
    if (pstrError != nullptr) {
        *pstrError = DescribeFileError(nError != 0 ? nError : EIO, replace.RefusedFolder());
    }
    return false;
}
