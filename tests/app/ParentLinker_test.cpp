/*
 * Checks that a linker given rows one at a time finds the same parents as ParentRow does by
 * looking back through the history. The linker answers in the caller's node numbers and asks a
 * callback which row a node stands for now, -1 meaning that the row is gone.
 */
#include "app/ParentLinker.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/History.h"
#include "app/ProcessTree.h"

namespace {

// Rows of reused PIDs, small and large, started 10 ms apart, some ended,
// each the child of an earlier row's PID or of none.
void FillReused(CHistory& history, int nRows) {
    // A fixed seed gives the same rows on every run.
    std::mt19937 random(7);
    std::vector<uint32_t> vecPids;
    for (int nRow = 0; nRow < nRows; ++nRow) {
        // At most 1400 different PIDs can come up, so 3000 rows are bound to reuse them.
        const uint32_t dwPid = random() % 4 == 0 ? 4000000 + random() % 500
                                                 : 1 + static_cast<uint32_t>(random() % 900);
        vecPids.push_back(dwPid);
        SProcessDetails details;
        // Row 0 has no earlier row to be a child of; this test also keeps the modulo below from
        // dividing by zero.
        details.bHasParent = nRow > 0 && random() % 8 != 0;
        if (details.bHasParent) {
            details.dwParentId = vecPids[random() % static_cast<uint32_t>(nRow)];
        }
        const int64_t nStart = int64_t{10} * nRow;
        history.AddRow(dwPid, "/bin/x", details, SClockMs{nStart, 0}, false);
        // Ends fall 0 to 399 ms after the start, so a row may end before or after later rows
        // start, and some never end.
        if (random() % 3 != 0) {
            history.EndRow(nRow, SClockMs{nStart + static_cast<int64_t>(random() % 400), 0},
                           SExitStatus());
        }
    }
}

TEST(ParentLinkerTest, RowByRowItFindsWhatTheLookBackFindsOverThousandsOfReusedPids) {
    CHistory history;
    constexpr int kRows = 3000;
    FillReused(history, kRows);
    // The caller's nodes are the rows shifted by 1000.
    CParentLinker linker;
    // The shift makes a mix-up of rows and nodes show as a wrong number.
    const CParentLinker::RowOfNodeFn fnRowOf = [](int nNode) { return nNode - 1000; };
    int nLinked = 0;
    for (int nRow = 0; nRow < kRows; ++nRow) {
        const int nExpected = ParentRow(history, nRow);
        ASSERT_EQ(linker.Add(history, nRow, nRow + 1000, fnRowOf),
                  nExpected < 0 ? -1 : nExpected + 1000)
            << "row " << nRow;
        nLinked += nExpected >= 0 ? 1 : 0;
    }
    // Both outcomes were tried.
    EXPECT_GT(nLinked, kRows / 10);
    EXPECT_LT(nLinked, kRows);
}

TEST(ParentLinkerTest, AParentRowTheCallerNoLongerHasLinksNothing) {
    CHistory history;
    history.AddRow(10, "/bin/sh", SProcessDetails(), SClockMs{0, 0}, false);
    SProcessDetails child;
    child.bHasParent = true;
    child.dwParentId = 10;
    history.AddRow(20, "/bin/x", child, SClockMs{5, 0}, false);
    CParentLinker linker;
    const CParentLinker::RowOfNodeFn fnGone = [](int) { return -1; };
    EXPECT_EQ(linker.Add(history, 0, 0, fnGone), -1);
    // PID 10 would match row 0, but the callback has no row for that node. The second linker gets
    // the same rows with a callback that knows them, and links to node 0.
    EXPECT_EQ(linker.Add(history, 1, 1, fnGone), -1);
    CParentLinker kept;
    const CParentLinker::RowOfNodeFn fnSame = [](int nNode) { return nNode; };
    kept.Add(history, 0, 0, fnSame);
    EXPECT_EQ(kept.Add(history, 1, 1, fnSame), 0);
}

}  // namespace
