#pragma once

#include <windows.h>

#include <string>

#include "app/HistoryList.h"

// A report-view list control (SysListView32) of a dialog, driven by its
// list-view messages. A virtual list (LVS_OWNERDATA) asks its parent for
// every cell (LVN_GETDISPINFO), GetItemText too; its rows are counted by
// the parent (LVM_SETITEMCOUNT) and not inserted or deleted here.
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

// Answers a virtual list's request for a cell's text (LVN_GETDISPINFO, in
// either character set) with strText, whose bytes are in nCodePage, cut to
// the room the list gives.
void AnswerItemText(NMHDR* pHeader, const std::string& strText, UINT nCodePage = CP_ACP);
