/*
 * Turns the history's row notifications into START and END events for the sink, holding back rows
 * below a threshold index. The threshold is 0, or with bNewOnly the largest int until
 * FirstPollDone sets it to the row count, and it moves down when rows before it are dropped.
 */
#include "app/cli/CliHistoryList.h"

#include <utility>

CCliHistoryList::CCliHistoryList(CHistory& history, EventSink fnSink, bool bNewOnly)
    : m_history(history),
      m_fnSink(std::move(fnSink)),
      m_nFirstReportedRow(bNewOnly ? kNoRowReported : 0) {
    m_history.AddObserver(this);
}

CCliHistoryList::~CCliHistoryList() {
    m_history.RemoveObserver(this);
}

void CCliHistoryList::FirstPollDone() {
    if (m_nFirstReportedRow == kNoRowReported) {
        m_nFirstReportedRow = m_history.Count();
    }
}

void CCliHistoryList::RowAdded(int nRow) {
    Report(nRow, "START", false);
}

void CCliHistoryList::RowEnded(int nRow) {
    Report(nRow, "END", true);
}

void CCliHistoryList::RowsDropped(int nFirst, int nCount) {
    // The silent rows of the first poll that remain are still the first.
    if (m_nFirstReportedRow != kNoRowReported && nFirst < m_nFirstReportedRow) {
        // Takes off only the dropped rows that lay below the threshold: at 10, dropping 4 rows
        // from row 8 on subtracts 2 and leaves 8.
        m_nFirstReportedRow -=
            nCount < m_nFirstReportedRow - nFirst ? nCount : m_nFirstReportedRow - nFirst;
    }
}

void CCliHistoryList::Report(int nRow, const char* pszWhat, bool bEnd) const {
    SRowDetails details;
    if (!m_fnSink || nRow < m_nFirstReportedRow || !m_history.Row(nRow, details)) {
        return;
    }
    CHistory::CellBuffer pidBuffer;
    SCliEvent event{pszWhat, SClockMs{details.nStartMs, details.nStartOffsetMs},
                    m_history.CellText(nRow, CHistory::kColumnPid, pidBuffer),
                    m_history.Name(nRow)};
    if (bEnd) {
        // The end's UTC offset is kept as a shift from the start's.
        event.time = SClockMs{details.nEndMs, details.nStartOffsetMs + details.nOffsetShiftMs};
    }
    event.pDetails = &details;
    m_fnSink(event);
}
