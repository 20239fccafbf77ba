#pragma once

#include <string>

// The list operations the history tracker and the CSV export need. Rows
// are appended at the end; the only rows that ever go are the oldest ended
// ones, which the tracker's row limit deletes (DeleteItems), so a row index
// stays valid until then. Columns: 0 PID, 1 Process, 2 Start, 3 End. An
// index that does not exist changes nothing and reads as the empty text.
class IHistoryList {
public:
    enum EColumn { kColumnPid = 0, kColumnProcess = 1, kColumnStart = 2, kColumnEnd = 3 };

    virtual ~IHistoryList() = default;
    virtual int GetItemCount() const = 0;
    // Inserts a row at nIndex with pszText in column 0: its index, or -1.
    virtual int InsertItem(int nIndex, const char* pszText) = 0;
    virtual void SetItemText(int nRow, int nColumn, const char* pszText) = 0;
    virtual std::string GetItemText(int nRow, int nColumn) const = 0;
    // Deletes nCount rows from nFirst on; the rows after them move up. The
    // part of the range that does not exist is left alone. Cheap near the
    // front, where the oldest rows are; anything kept beside the rows
    // (views, per-row details) follows here.
    virtual void DeleteItems(int nFirst, int nCount) = 0;
};
