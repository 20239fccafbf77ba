#pragma once

#include <string>

// The four list operations the history tracker and the CSV export need.
// Rows are only ever appended, so a row index stays valid. Columns:
// 0 PID, 1 Process, 2 Start, 3 End. An index that does not exist changes
// nothing and reads as the empty text.
class IHistoryList {
public:
    enum EColumn { kColumnPid = 0, kColumnProcess = 1, kColumnStart = 2, kColumnEnd = 3 };

    virtual ~IHistoryList() = default;
    virtual int GetItemCount() const = 0;
    // Inserts a row at nIndex with pszText in column 0: its index, or -1.
    virtual int InsertItem(int nIndex, const char* pszText) = 0;
    virtual void SetItemText(int nRow, int nColumn, const char* pszText) = 0;
    virtual std::string GetItemText(int nRow, int nColumn) const = 0;
};
