#pragma once

#include <windows.h>

#include <string>

#include "app/HistoryList.h"

// A report-view list control (SysListView32) of a dialog, driven by its
// list-view messages. It is the history list of the tracker and the export.
// Columns from a given one on can be callback cells, whose texts the list
// asks of its parent (LVN_GETDISPINFO) when it shows them.
class CListCtrl : public IHistoryList {
public:
    void Attach(HWND hWnd) { m_hWnd = hWnd; }

    // Makes the nCount columns from nFirst callback cells in every row,
    // those there now and those to come; once set, it stays. A row's
    // callback cells are redrawn when its End is written, as they may
    // change with it.
    void SetCallbackColumns(int nFirst, int nCount);
    bool HasCallbackColumns() const { return m_nCallbackCount > 0; }

    int InsertColumn(int nCol, const char* pszHeading, int nFormat, int nWidth, int nSubItem);

    int GetItemCount() const override;
    // A row with pszText in column 0 (LVIF_TEXT only).
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    // The whole text of the cell, however long.
    std::string GetItemText(int nRow, int nColumn) const override;
    void DeleteItems(int nFirst, int nCount) override;

    HWND m_hWnd = nullptr;

private:
    void MarkCallbackCells(int nRow);

    int m_nCallbackFirst = 0;
    int m_nCallbackCount = 0;
};
