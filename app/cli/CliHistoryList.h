#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/HistoryList.h"

// The history of the terminal companion: keeps every row for the CSV export
// and reports each change as one printable line the moment it is written,
// so the lines come out in history order:
//   <time>\tSTART\t<pid>\t<name>   when a row's Start cell is written
//   <time>\tEND\t<pid>\t<name>     when a row's End cell is written
// Every field is escaped for the terminal, so a line never breaks. Rows are
// kept compactly: the time texts are shared (one poll writes the same text
// into every cell it touches), the rest is one string per cell.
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
    struct SRow {
        std::string strPid;
        std::string strName;
        uint32_t nStart = 0;  // index into m_vecTimes; 0 is the empty text
        uint32_t nEnd = 0;
    };

    uint32_t InternTime(const char* pszText);
    void Report(const SRow& row, const char* pszWhat, uint32_t nTime) const;

    LineSink m_fnSink;
    std::vector<SRow> m_vecRows;
    std::vector<std::string> m_vecTimes;
    uint64_t m_nChanges = 0;
};
