#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <string_view>

#include "app/History.h"
#include "app/RowFilter.h"

// Which columns a list shows, as a find bar's filter needs them; made
// once per change of the filter or the columns, not per row.
struct SShownColumns {
    SShownColumns() = default;
    explicit SShownColumns(unsigned nShownDetails);
    unsigned nShownDetails = 0;  // a bit for each EDetailColumn shown
    uint8_t nHiddenNumbers = 0;  // the columns of numbers not shown (RowFilter.h)
};

// Whether a history row is kept by a find bar's filter: words are looked
// for in PID, Process, the machine (empty where the list has no Machine
// column) and the detail columns shown, any: in every column; bRunningOnly
// keeps only the rows without an End.
bool HistoryRowMatches(const CHistory& history, int nRow, const CRowFilter& filter,
                       bool bRunningOnly, const SShownColumns& shown,
                       std::string_view machine = {});

// The rows a list shows of a history, in the order it shows them: those a
// filter keeps, in the order recorded or sorted by a column (HistorySort.h),
// up or down. It follows the history as it changes: rows dropped go at
// once, while new rows and rows whose End moves them are placed at the next
// Update, all of them in one pass, so that a list sorted or filtered over a
// long history costs a poll little more than the rows it changed.
class CHistoryView : public IHistoryObserver {
public:
    explicit CHistoryView(CHistory& history);
    ~CHistoryView() override;
    CHistoryView(const CHistoryView&) = delete;
    CHistoryView& operator=(const CHistoryView&) = delete;

    // Called before the positions of rows shown change (rows go, or come
    // before others): once between two Updates, while the positions are
    // still those a list shows, so that it can remember its selection.
    // Rows added after the last one leave them as they are.
    void SetOnMoving(std::function<void()> fnOnMoving) { m_fnOnMoving = std::move(fnOnMoving); }

    // Both put every row in place at once.
    void SetFilter(const CRowFilter& filter, bool bRunningOnly, unsigned nShownDetails);
    // nColumn: the list's column (four, then the details), or -1 for the
    // order recorded.
    void SetOrder(int nColumn, bool bUp);

    int SortColumn() const { return m_nSortColumn; }
    bool IsUp() const { return m_bUp; }
    bool IsFiltering() const { return !m_filter.IsEmpty() || m_bRunningOnly; }
    bool IsSorting() const { return m_nSortColumn >= 0; }

    // What Update found: nothing new, only rows after those there were, or
    // rows that moved.
    enum EChange { kUnchanged, kAppended, kMoved };
    // Places the rows added and ended since the last call.
    EChange Update();

    // The rows shown until the next Update: their count, and the history's
    // row at a position (-1 where there is none).
    int Count() const { return static_cast<int>(m_vecRows.size()); }
    int RowAt(int nPosition) const;
    // Where a history row is shown, or -1 where it is not.
    int PositionOf(int nRow) const;

    // IHistoryObserver
    void RowAdded(int nRow) override;
    void RowEnded(int nRow) override;
    void RowsDropping(int nFirst, int nCount) override;
    void RowsDropped(int nFirst, int nCount) override;

private:
    bool Matches(int nRow) const;
    bool Before(int nRowA, int nRowB) const;
    void Moving();
    void Rebuild();
    // Rows that go from m_vecRows: m_vecGoing, sorted.
    void RemoveGoing();

    CHistory& m_history;
    std::function<void()> m_fnOnMoving;
    CRowFilter m_filter;
    bool m_bRunningOnly = false;
    SShownColumns m_shown;
    int m_nSortColumn = -1;
    bool m_bUp = true;
    // The history's rows shown, in order.
    std::vector<int> m_vecRows;
    // Rows to place at the next Update, in the order they came.
    std::vector<int> m_vecPending;
    // Rows shown that go at the next Update.
    std::vector<int> m_vecGoing;
    // Each history row's place here: kNone, kShown (in m_vecRows), kPending.
    enum EState : unsigned char { kNone, kShown, kPending };
    std::vector<unsigned char> m_vecStates;
    // Since the last Update: rows came after those shown; rows shown moved
    // (the callback was told).
    bool m_bAppended = false;
    bool m_bMoved = false;
};
