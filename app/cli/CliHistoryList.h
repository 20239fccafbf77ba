#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "app/cli/EventFormat.h"
#include "app/HistoryDetails.h"
#include "app/HistoryList.h"
#include "app/HistoryTable.h"

// The history of the terminal companion: keeps every row for the CSV export
// and reports each change as an event the moment it is written, so events
// come in history order: START when a row's Start cell is written, END when
// its End cell is. Rows are kept in the compact history table.
class CCliHistoryList : public IHistoryList {
public:
    // Receives each event; null reports nothing.
    using EventSink = std::function<void(const SCliEvent& event)>;

    // bNewOnly: the rows written before FirstPollDone report nothing, now
    // or later (their processes were running before the program).
    explicit CCliHistoryList(EventSink fnSink = nullptr, bool bNewOnly = false);

    // Called once the first poll has filled the list.
    void FirstPollDone();

    int GetItemCount() const override;
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    std::string GetItemText(int nRow, int nColumn) const override;
    void DeleteItems(int nFirst, int nCount) override;

    // Counts every change of a row; the CSV file is rewritten when it moved.
    uint64_t ChangeCount() const { return m_nChanges; }

    // The rows' details, for the tracker to fill; each event carries its
    // row's.
    CHistoryDetails& Details() { return m_details; }
    const CHistoryDetails& Details() const { return m_details; }

private:
    static constexpr int kNoRowReported = std::numeric_limits<int>::max();

    void Report(int nRow, const char* pszWhat, int nTimeColumn) const;

    EventSink m_fnSink;
    // Rows before this one report nothing.
    int m_nFirstReportedRow;
    CHistoryTable m_table;
    CHistoryDetails m_details;
    uint64_t m_nChanges = 0;
};
