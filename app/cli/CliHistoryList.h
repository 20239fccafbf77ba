#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/HistoryList.h"
#include "app/HistoryTable.h"

// The history of the terminal companion: keeps every row for the CSV export
// and reports each change as one printable line the moment it is written,
// so the lines come out in history order:
//   <time>\tSTART\t<pid>\t<name>   when a row's Start cell is written
//   <time>\tEND\t<pid>\t<name>     when a row's End cell is written
// Every field is escaped for the terminal, so a line never breaks. Rows are
// kept in the compact history table.
class CCliHistoryList : public IHistoryList {
public:
    // Receives each line, ending with '\n'; null prints nothing.
    using LineSink = std::function<void(const std::string& strLine)>;

    explicit CCliHistoryList(LineSink fnSink = nullptr);

    int GetItemCount() const override;
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    std::string GetItemText(int nRow, int nColumn) const override;

    // Counts every change of a row; the CSV file is rewritten when it moved.
    uint64_t ChangeCount() const { return m_nChanges; }

private:
    void Report(int nRow, const char* pszWhat, int nTimeColumn) const;

    LineSink m_fnSink;
    CHistoryTable m_table;
    uint64_t m_nChanges = 0;
};
