#pragma once

#include <windows.h>

#include <string>

#include "app/HistoryList.h"

// A report-view list control (SysListView32) of a dialog, driven by its
// list-view messages. It is the history list of the tracker and the export.
class CListCtrl : public IHistoryList {
public:
    void Attach(HWND hWnd) { m_hWnd = hWnd; }

    int InsertColumn(int nCol, const char* pszHeading, int nFormat, int nWidth, int nSubItem);

    int GetItemCount() const override;
    // A row with pszText in column 0 (LVIF_TEXT only).
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    // The whole text of the cell, however long.
    std::string GetItemText(int nRow, int nColumn) const override;
    void DeleteItems(int nFirst, int nCount) override;

    HWND m_hWnd = nullptr;
};
