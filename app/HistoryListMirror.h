#pragma once

#include "app/History.h"
#include "app/HistoryList.h"

// Writes the history's rows as texts into a list that holds texts (the
// Windows list control): a new row is inserted with its PID, then gets its
// name and its Start, an ending row its End, and the rows the limit drops
// are deleted, so the list's rows stay those of the history, index for
// index.
class CHistoryListMirror : public IHistoryObserver {
public:
    // Follows history from now on, until destroyed.
    CHistoryListMirror(CHistory& history, IHistoryList& list);
    ~CHistoryListMirror() override;
    CHistoryListMirror(const CHistoryListMirror&) = delete;
    CHistoryListMirror& operator=(const CHistoryListMirror&) = delete;

    void RowAdded(int nRow) override;
    void RowEnded(int nRow) override;
    void RowsDropped(int nFirst, int nCount) override;

private:
    // The history's cell of row nRow into the list's row nListRow.
    void SetCell(int nRow, int nListRow, int nColumn);

    CHistory& m_history;
    IHistoryList& m_list;
};
