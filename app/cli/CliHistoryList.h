#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "app/cli/EventFormat.h"
#include "app/History.h"

// The terminal companion's view of the history: reports each row's Start
// and End as an event the moment the history has it, so events come in
// history order, each with its row's details.
class CCliHistoryList : public IHistoryObserver {
public:
    // Receives each event; null reports nothing.
    using EventSink = std::function<void(const SCliEvent& event)>;

    // Follows history from now on. bNewOnly: the rows added before
    // FirstPollDone report nothing, now or later (their processes were
    // running before the program).
    explicit CCliHistoryList(CHistory& history, EventSink fnSink = nullptr, bool bNewOnly = false);
    ~CCliHistoryList() override;
    CCliHistoryList(const CCliHistoryList&) = delete;
    CCliHistoryList& operator=(const CCliHistoryList&) = delete;

    // Called once the first poll has filled the history.
    void FirstPollDone();

    void RowAdded(int nRow) override;
    void RowEnded(int nRow) override;
    void RowsDropped(int nFirst, int nCount) override;

private:
    static constexpr int kNoRowReported = std::numeric_limits<int>::max();

    void Report(int nRow, const char* pszWhat, bool bEnd) const;

    CHistory& m_history;
    EventSink m_fnSink;
    // Rows before this one report nothing.
    int m_nFirstReportedRow;
};
