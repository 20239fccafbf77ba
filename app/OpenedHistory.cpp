#include "app/OpenedHistory.h"

#include <algorithm>

#include "app/CaptureStatus.h"
#include "util/TerminalText.h"

namespace {

SClockMs ClockOf(const SSavedTime& time) {
    return SClockMs{time.LocalMs(), time.bHasOffset ? time.nOffsetMs : 0};
}

// Fills a history from the reader's events: a row appended when it starts,
// its End written when it ends.
class CHistoryLoader {
public:
    CHistoryLoader(CHistory& history, CRowMachines& machines)
        : m_history(history), m_machines(machines) {}

    bool OnEvent(const SSavedRow& row, ESavedEvent eEvent) {
        if (eEvent == ESavedEvent::kStarted) {
            const int nRow = Append(row);
            if (nRow >= 0) {
                m_mapRunning.emplace(row.nRowId, nRow);
            }
            return nRow >= 0;
        }
        const auto it = m_mapRunning.find(row.nRowId);
        if (it == m_mapRunning.end()) {
            // A row whose start the source does not hold.
            const int nRow = Append(row);
            if (nRow < 0) {
                return false;
            }
            SetEnd(nRow, row);
            return true;
        }
        SetEnd(it->second, row);
        m_mapRunning.erase(it);
        return true;
    }

private:
    int Append(const SSavedRow& row) {
        m_details.bHasParent = row.bHasParent;
        m_details.dwParentId = row.dwParentId;
        m_details.bHasUser = row.bHasUser;
        m_details.dwUserId = row.dwUserId;
        m_details.strUserName = row.strUserName;
        m_details.bHasArgs = row.bHasArgs;
        m_details.bArgsCut = row.bArgsCut;
        m_details.strArgs = row.strArgs;
        m_details.eNameSource = row.eNameSource;
        int nRow = -1;
        if (row.start.bKnown) {
            nRow = m_history.AddRow(row.dwPid, row.strName, m_details, ClockOf(row.start),
                                    row.bPreexisting);
        } else {
            // Only its end is known: the Start is placed the saved duration
            // before it (SetEnd then keeps that duration), and shown empty.
            SClockMs start = ClockOf(row.end);
            if (row.bHasDuration) {
                start.nLocalMs -= row.nDurationMs;
            }
            nRow =
                m_history.AddRow(row.dwPid, row.strName, m_details, start, row.bPreexisting, false);
        }
        if (nRow >= 0) {
            m_machines.Append(row.strMachine);
        }
        return nRow;
    }

    void SetEnd(int nRow, const SSavedRow& row) {
        SClockMs end = ClockOf(row.end);
        const SClockMs start = ClockOf(row.start);
        if (row.bHasDuration && row.start.bKnown && start.nUtcOffsetMs == end.nUtcOffsetMs) {
            // The duration to the millisecond, which second-wide times lose;
            // kept within the End's second as saved, so that End shows as
            // the file has it.
            const int64_t nLastMs = end.nLocalMs + (row.end.bHasMillisecond ? 0 : 999);
            end.nLocalMs = std::clamp(start.nLocalMs + row.nDurationMs, end.nLocalMs, nLastMs);
        }
        m_history.EndRow(nRow, end, row.exit);
    }

    CHistory& m_history;
    CRowMachines& m_machines;
    // Kept from row to row, so that its texts' room is reused.
    SProcessDetails m_details;
    // The rows started and not yet ended: the source's id -> the row.
    std::unordered_map<uint64_t, int> m_mapRunning;
};

}  // namespace

std::string SOpenedWords::Title(const std::string& strPath) {
    std::string strName = strPath;
    while (strName.size() > 1 && strName.back() == '/') {
        strName.pop_back();
    }
    const size_t nSlash = strName.find_last_of("/\\");
    if (nSlash != std::string::npos && nSlash + 1 < strName.size()) {
        strName.erase(0, nSlash + 1);
    }
    // A file name may hold anything but a slash: escaped as every path shown.
    std::string strTitle = "Trellow - ";
    AppendEscaped(strTitle, strName, EEscapeStyle::kTerminal);
    return strTitle + " (opened)";
}

std::string SOpenedWords::StatusText(int nRows) {
    return "read only | " + GroupedCount(static_cast<uint64_t>(nRows < 0 ? 0 : nRows)) +
           (nRows == 1 ? " row" : " rows");
}

void CRowMachines::Append(std::string_view strMachine) {
    // Rows of one machine come in runs: the last one is asked first.
    if (m_vecNames.empty() || m_vecNames[m_nLast] != strMachine) {
        auto it = m_mapIndex.find(strMachine);
        if (it == m_mapIndex.end()) {
            it = m_mapIndex
                     .emplace(std::string(strMachine), static_cast<uint32_t>(m_vecNames.size()))
                     .first;
            m_vecNames.emplace_back(strMachine);
            if (m_vecNames.size() == 2) {
                // The second machine: the rows so far were all on the first.
                m_vecRowMachines.assign(m_nRows, 0);
            }
        }
        m_nLast = it->second;
    }
    if (m_vecNames.size() > 1) {
        m_vecRowMachines.push_back(m_nLast);
    }
    ++m_nRows;
}

std::string_view CRowMachines::Name(int nRow) const {
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_nRows) {
        return {};
    }
    if (m_vecRowMachines.empty()) {
        return m_vecNames.front();
    }
    return m_vecNames[m_vecRowMachines[static_cast<size_t>(nRow)]];
}

size_t CRowMachines::MemoryBytes() const {
    size_t nBytes = m_vecRowMachines.capacity() * sizeof(uint32_t);
    for (const std::string& strName : m_vecNames) {
        nBytes += sizeof(std::string) + strName.capacity();
    }
    return nBytes;
}

bool LoadSavedHistory(const std::string& strPath, CHistory& history, CRowMachines& machines,
                      SSavedError& error) {
    CHistoryLoader loader(history, machines);
    bool bFull = true;
    const bool bRead = ReadSavedHistory(
        strPath,
        [&](const SSavedRow& row, ESavedEvent eEvent) {
            if (!loader.OnEvent(row, eEvent)) {
                // The history holds as many rows as it can.
                bFull = false;
                return false;
            }
            return true;
        },
        error);
    if (bRead && !bFull) {
        error = SSavedError();
        error.strSource = strPath;
        error.strReason = "more rows than a history holds";
        return false;
    }
    return bRead;
}
