/*
 * Checks which rows a view shows, and in what order, over a history that gains rows, ends them and
 * drops some. New rows take their places at Update, which tells whether rows only came in at the
 * end, places changed, or nothing did. The tests therefore change the history or the settings,
 * call Update, and compare the PIDs by position. The sort keys a sorted view depends on are
 * checked first, on plain row numbers.
 */
#include "app/HistoryView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/HistorySort.h"
#include "support/HistoryRows.h"

namespace {

constexpr const char* kT1 = "2008/11/19 14:05:09";
constexpr const char* kT2 = "2008/11/19 14:05:10";
constexpr const char* kT3 = "2008/11/19 14:05:11";

// The PIDs of the rows the view shows, in its order.
std::vector<uint32_t> ShownPids(const CHistoryView& view, const CHistory& history) {
    std::vector<uint32_t> vecPids;
    for (int nPosition = 0; nPosition < view.Count(); ++nPosition) {
        vecPids.push_back(history.ProcessId(view.RowAt(nPosition)));
    }
    return vecPids;
}

CRowFilter FilterOf(const std::string& strText) {
    CRowFilter filter;
    SFilterError error;
    EXPECT_TRUE(CRowFilter::Parse(strText, filter, error)) << strText;
    return filter;
}

void End(CHistory& history, int nRow, const char* pszEnd = kT3) {
    history.EndRow(nRow, ClockOfText(pszEnd), SExitStatus());
}

TEST(HistorySortTest, KeysOrderAsTheirValuesWithEmptyCellsLast) {
    CHistory history;
    AddTextRow(history, 10, "beta", kT2, kT3);
    AddTextRow(history, 9, "Alpha", kT3, "");
    AddTextRow(history, 100, "", kT1, kT2);
    AddTextRow(history, 9, "alpha", kT1, "");
    struct SCase {
        int nColumn;
        bool bUp;
        std::vector<int> vecRows;
    };
    // The duration case is decided by a tie: row 0 ran from 14:05:10 to 14:05:11 and row 2 from
    // 14:05:09 to 14:05:10, one second each, so they stay as recorded. Rows 1 and 3 still run and
    // come last.
    for (const SCase& test : {
             // Numbers as numbers: 9 before 10 before 100; equal ones as recorded.
             SCase{CHistory::kColumnPid, true, {1, 3, 0, 2}},
             SCase{CHistory::kColumnPid, false, {2, 0, 1, 3}},
             // Texts ignoring case, then by their bytes; the empty name last.
             SCase{CHistory::kColumnProcess, true, {1, 3, 0, 2}},
             SCase{CHistory::kColumnProcess, false, {0, 3, 1, 2}},
             // Times as times; a running row's End last either way.
             SCase{CHistory::kColumnStart, true, {2, 3, 0, 1}},
             SCase{CHistory::kColumnEnd, true, {2, 0, 1, 3}},
             SCase{CHistory::kColumnEnd, false, {0, 2, 1, 3}},
             SCase{kHistoryColumnCount + kDetailDuration, true, {0, 2, 1, 3}},
         }) {
        std::vector<int> vecRows = {0, 1, 2, 3};
        // The row numbers go in beside the keys to break ties: the two rows with PID 9 come out as
        // 1, 3 in either direction. std::sort promises no order among equals, so without them the
        // result would be open.
        std::sort(vecRows.begin(), vecRows.end(), [&](int nA, int nB) {
            return SortsBefore(HistorySortKey(history, nA, test.nColumn), nA,
                               HistorySortKey(history, nB, test.nColumn), nB, test.bUp);
        });
        EXPECT_EQ(vecRows, test.vecRows) << test.nColumn << (test.bUp ? " up" : " down");
    }
}

// A view sorted by one of these has to place a row again when it ends. For the others, the parent
// among them, an end leaves the key as it was.
TEST(HistorySortTest, OnlyTheColumnsOfTheEndFollowIt) {
    EXPECT_TRUE(SortKeyFollowsEnd(CHistory::kColumnEnd));
    EXPECT_TRUE(SortKeyFollowsEnd(kHistoryColumnCount + kDetailExit));
    EXPECT_TRUE(SortKeyFollowsEnd(kHistoryColumnCount + kDetailDuration));
    for (const int nColumn :
         {static_cast<int>(CHistory::kColumnPid), static_cast<int>(CHistory::kColumnProcess),
          static_cast<int>(CHistory::kColumnStart), kHistoryColumnCount + kDetailParent}) {
        EXPECT_FALSE(SortKeyFollowsEnd(nColumn)) << nColumn;
    }
}

TEST(HistoryViewTest, ShowsEveryRowInTheOrderRecordedAndFollowsNewOnes) {
    CHistory history;
    AddTextRow(history, 5, "a", kT1, "");
    CHistoryView view(history);
    int nMoving = 0;
    // Set before the first build, yet not called by it: building, appending and an end in recorded
    // order move no row already shown.
    view.SetOnMoving([&] { ++nMoving; });
    EXPECT_EQ(view.Update(), CHistoryView::kMoved) << "built";
    AddTextRow(history, 6, "b", kT1, "");
    AddTextRow(history, 7, "c", kT1, "");
    EXPECT_EQ(view.Update(), CHistoryView::kAppended);
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{5, 6, 7}));
    End(history, 1);
    EXPECT_EQ(view.Update(), CHistoryView::kUnchanged);
    EXPECT_EQ(nMoving, 0);
    EXPECT_EQ(view.PositionOf(2), 2);
}

TEST(HistoryViewTest, ASortedViewPutsNewRowsInPlaceAndTheOrderBack) {
    CHistory history;
    for (const uint32_t dwPid : {10u, 9u, 100u}) {
        AddTextRow(history, dwPid, "p", kT1, "");
    }
    CHistoryView view(history);
    view.SetOrder(CHistory::kColumnPid, true);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{9, 10, 100}));
    // Told while the positions are still the old ones.
    std::vector<std::vector<uint32_t>> vecMoving;
    view.SetOnMoving([&] { vecMoving.push_back(ShownPids(view, history)); });
    AddTextRow(history, 50, "p", kT1, "");
    EXPECT_EQ(view.Count(), 3) << "placed at the update";
    EXPECT_EQ(view.Update(), CHistoryView::kMoved);
    EXPECT_EQ(vecMoving, (std::vector<std::vector<uint32_t>>{{9, 10, 100}}));
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{9, 10, 50, 100}));
    // Row number and position part here: PID 50 was recorded as row 3 and stands at position 2,
    // after 9 and 10.
    EXPECT_EQ(view.PositionOf(3), 2);
    AddTextRow(history, 1000, "p", kT1, "");
    EXPECT_EQ(view.Update(), CHistoryView::kAppended) << "after every other row";
    view.SetOrder(CHistory::kColumnPid, false);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{1000, 100, 50, 10, 9}));
    // Column -1 means no sorting: the rows return to the order they were recorded in.
    view.SetOrder(-1, true);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{10, 9, 100, 50, 1000}));
}

TEST(HistoryViewTest, ManyNewRowsAtOnceMergeIntoTheOrder) {
    CHistory history;
    for (uint32_t dwPid = 0; dwPid < 200; dwPid += 2) {
        AddTextRow(history, dwPid, "p", kT1, "");
    }
    CHistoryView view(history);
    view.SetOrder(CHistory::kColumnPid, false);
    view.Update();
    for (uint32_t dwPid = 1; dwPid < 200; dwPid += 2) {
        AddTextRow(history, dwPid, "p", kT1, "");
    }
    EXPECT_EQ(view.Update(), CHistoryView::kMoved);
    ASSERT_EQ(view.Count(), 200);
    for (int nPosition = 0; nPosition < 200; ++nPosition) {
        // Even PIDs are rows 0 to 99, odd ones rows 100 to 199. Sorted downwards they interleave:
        // position 0 shows 199, position 1 shows 198 and position 199 shows 0.
        EXPECT_EQ(history.ProcessId(view.RowAt(nPosition)), static_cast<uint32_t>(199 - nPosition));
    }
}

TEST(HistoryViewTest, AnEndMovesARowSortedByItsEnd) {
    CHistory history;
    const int nFirst = AddTextRow(history, 1, "a", kT1, "");
    AddTextRow(history, 2, "b", kT1, kT2);
    CHistoryView view(history);
    view.SetOrder(CHistory::kColumnEnd, true);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{2, 1}));
    // Ended at kT1, before the kT2 of the other row. With the default kT3 the row would stay last
    // and nothing would move.
    End(history, nFirst, kT1);
    EXPECT_EQ(view.Update(), CHistoryView::kMoved);
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{1, 2}));
}

TEST(HistoryViewTest, AFilterKeepsTheRowsItMatchesAsTheyComeAndEnd) {
    CHistory history;
    AddTextRow(history, 10, "/bin/bash", kT1, "");
    AddTextRow(history, 11, "/usr/bin/python3", kT1, "");
    CHistoryView view(history);
    view.SetFilter(FilterOf("bash"), false, 0);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{10}));
    AddTextRow(history, 12, "/bin/BASH", kT1, "");
    AddTextRow(history, 13, "/bin/sh", kT1, "");
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{10, 12}));
    // A row the filter leaves out has no position, told as -1. Row 2 is in although written BASH,
    // as the match ignores letter case.
    EXPECT_EQ(view.PositionOf(3), -1);

    // With true as the second argument, ended rows are left out as well: 10 goes at its end
    // although its name still matches.
    view.SetFilter(FilterOf("bash"), true, 0);
    view.Update();
    End(history, 0);
    // A row that starts and ends between two updates is never shown.
    const int nBrief = AddTextRow(history, 14, "bash", kT1, "");
    End(history, nBrief);
    EXPECT_EQ(view.Update(), CHistoryView::kMoved);
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{12}));

    view.SetFilter(CRowFilter(), false, 0);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{10, 11, 12, 13, 14}));
}

TEST(HistoryViewTest, RowsDroppedGoFromAFilteredSortedView) {
    CHistory history;
    for (const uint32_t dwPid : {30u, 10u, 20u, 40u, 15u}) {
        AddTextRow(history, dwPid, dwPid % 10 == 0 ? "keep" : "other", kT1, kT2);
    }
    CHistoryView view(history);
    view.SetFilter(FilterOf("keep"), false, 0);
    view.SetOrder(CHistory::kColumnPid, true);
    view.Update();
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{10, 20, 30, 40}));
    int nMoving = 0;
    view.SetOnMoving([&] { ++nMoving; });
    // Rows not shown go: the others keep their places.
    AddTextRow(history, 25, "keep", kT1, "");
    // Row 4 is PID 15, which the filter hides. PID 25 was added but not yet placed. Its row number
    // falls from 5 to 4 here and to 2 at the next drop, and the view must follow that to place the
    // right row.
    history.DropRows(4, 1);
    EXPECT_EQ(nMoving, 0);
    // Rows 0 and 1, PIDs 30 and 10, are both shown, so the rows behind them move up. One call
    // announces both.
    history.DropRows(0, 2);
    EXPECT_EQ(nMoving, 1);
    EXPECT_EQ(view.Update(), CHistoryView::kMoved);
    EXPECT_EQ(ShownPids(view, history), (std::vector<uint32_t>{20, 25, 40}));
    for (int nPosition = 0; nPosition < view.Count(); ++nPosition) {
        // RowAt and PositionOf have to stay inverse to each other after the renumbering: position
        // 1 shows row 2, PID 25, and row 2 gives position 1.
        EXPECT_EQ(view.PositionOf(view.RowAt(nPosition)), nPosition);
    }
}

}  // namespace
