/*
 * Carries each change the history reports over to the list as text. The callbacks must arrive in
 * the order the history changed, because rows are matched by index alone.
 */
#include "app/HistoryListMirror.h"

#include <string>

CHistoryListMirror::CHistoryListMirror(CHistory& history, IHistoryList& list)
    : m_history(history), m_list(list) {
    m_history.AddObserver(this);
}

CHistoryListMirror::~CHistoryListMirror() {
    m_history.RemoveObserver(this);
}

void CHistoryListMirror::RowAdded(int nRow) {
    CHistory::CellBuffer buffer;
    const std::string strPid(m_history.CellText(nRow, CHistory::kColumnPid, buffer));
    // If the list refuses the row, this is -1, and by the list's contract the two SetCell calls
    // then change nothing.
    const int nListRow = m_list.InsertItem(m_list.GetItemCount(), strPid.c_str());
    SetCell(nRow, nListRow, CHistory::kColumnProcess);
    SetCell(nRow, nListRow, CHistory::kColumnStart);
}

void CHistoryListMirror::RowEnded(int nRow) {
    SetCell(nRow, nRow, CHistory::kColumnEnd);
}

void CHistoryListMirror::RowsDropped(int nFirst, int nCount) {
    m_list.DeleteItems(nFirst, nCount);
}

void CHistoryListMirror::SetCell(int nRow, int nListRow, int nColumn) {
    CHistory::CellBuffer buffer;
    // The list takes null-terminated texts; a name may hold any byte but
    // NUL.
    const std::string strText(m_history.CellText(nRow, nColumn, buffer));
    m_list.SetItemText(nListRow, nColumn, strText.c_str());
}
