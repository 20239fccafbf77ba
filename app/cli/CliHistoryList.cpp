#include "app/cli/CliHistoryList.h"

#include <string_view>
#include <utility>

CCliHistoryList::CCliHistoryList(EventSink fnSink, bool bNewOnly)
    : m_fnSink(std::move(fnSink)), m_nFirstReportedRow(bNewOnly ? kNoRowReported : 0) {}

void CCliHistoryList::FirstPollDone() {
    if (m_nFirstReportedRow == kNoRowReported) {
        m_nFirstReportedRow = m_table.GetItemCount();
    }
}

int CCliHistoryList::GetItemCount() const {
    return m_table.GetItemCount();
}

int CCliHistoryList::InsertItem(int nIndex, const char* pszText) {
    const int nRow = m_table.InsertItem(nIndex, pszText);
    if (nRow >= 0) {
        ++m_nChanges;
    }
    return nRow;
}

void CCliHistoryList::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (!m_table.SetCell(nRow, nColumn, pszText)) {
        return;
    }
    ++m_nChanges;
    if (nColumn == kColumnStart) {
        Report(nRow, "START", kColumnStart);
    } else if (nColumn == kColumnEnd) {
        Report(nRow, "END", kColumnEnd);
    }
}

std::string CCliHistoryList::GetItemText(int nRow, int nColumn) const {
    return m_table.GetItemText(nRow, nColumn);
}

void CCliHistoryList::DeleteItems(int nFirst, int nCount) {
    const int nRowCount = m_table.GetItemCount();
    if (nFirst < 0 || nCount <= 0 || nFirst >= nRowCount) {
        return;
    }
    nCount = nCount > nRowCount - nFirst ? nRowCount - nFirst : nCount;
    m_table.DeleteItems(nFirst, nCount);
    ++m_nChanges;
    // The silent rows of the first poll that remain are still the first.
    if (m_nFirstReportedRow != kNoRowReported && nFirst < m_nFirstReportedRow) {
        m_nFirstReportedRow -=
            nCount < m_nFirstReportedRow - nFirst ? nCount : m_nFirstReportedRow - nFirst;
    }
}

// Clearing a cell is not an event worth a line.
void CCliHistoryList::Report(int nRow, const char* pszWhat, int nTimeColumn) const {
    if (!m_fnSink || nRow < m_nFirstReportedRow) {
        return;
    }
    CHistoryTable::CellBuffer timeBuffer;
    const std::string_view time = m_table.CellText(nRow, nTimeColumn, timeBuffer);
    if (time.empty()) {
        return;
    }
    CHistoryTable::CellBuffer pidBuffer;
    CHistoryTable::CellBuffer nameBuffer;
    SCliEvent event{pszWhat, time, m_table.CellText(nRow, kColumnPid, pidBuffer),
                    m_table.CellText(nRow, kColumnProcess, nameBuffer)};
    SRowDetails details;
    if (m_details.Row(nRow, details)) {
        event.pDetails = &details;
        const int64_t nMs = nTimeColumn == kColumnStart ? details.nStartMs : details.nEndMs;
        if (nTimeColumn == kColumnStart || details.bEnded) {
            event.nMillisecond = static_cast<int>(nMs % 1000);
        }
    }
    m_fnSink(event);
}
