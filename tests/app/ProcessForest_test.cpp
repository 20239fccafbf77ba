/*
 * Checks a forest of rows in which a row is added with the index of its parent and -1 stands for
 * the place above the top rows. ForestOf appends the parents in order, and the tests then read the
 * links and depths back and walk the rows below a given row. The walk takes callbacks that open or
 * leave out rows and adds what it finds to the caller's vector, which is why a vector used again
 * is cleared first.
 */
#include "app/ProcessForest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A forest of rows added in order, vecParents[i] the parent of row i.
CProcessForest ForestOf(const std::vector<int>& vecParents) {
    CProcessForest forest;
    forest.Reserve(vecParents.size());
    for (const int nParent : vecParents) {
        // A parent that is not an earlier row is taken as none, so with {-1, 5} both rows end up
        // at the top.
        forest.Append(nParent);
    }
    return forest;
}

}  // namespace

TEST(ProcessForestTest, ChildrenDepthsAndPlacesFollowTheParents) {
    // 0 -> 1 -> 3 -> 5 -> 6, 0 -> 2, 4 alone; 7 names a later row, 8 itself:
    // neither has a parent.
    const CProcessForest forest = ForestOf({-1, 0, 0, 1, -1, 3, 5, 9, 8});
    ASSERT_EQ(forest.RowCount(), 9);
    struct SCase {
        int nRow;
        int nParent;
        int nDepth;
        std::vector<int> vecChildren;
    };
    const SCase kCases[] = {
        {-1, -1, -1, {0, 4, 7, 8}},
        {0, -1, 0, {1, 2}},
        {1, 0, 1, {3}},
        {2, 0, 1, {}},
        {3, 1, 2, {5}},
        {4, -1, 0, {}},
        {5, 3, 3, {6}},
        {6, 5, 4, {}},
        {7, -1, 0, {}},
        {8, -1, 0, {}},
    };
    for (const SCase& c : kCases) {
        // Its children: the rows below it with every row closed.
        std::vector<int> vecChildren;
        // The callback says whether the walk goes on below a row. Answering false for each leaves
        // just the direct children: for row 0 that is 1 and 2, without 3.
        forest.AppendShownBelow(
            c.nRow, [](int) { return false; }, vecChildren);
        EXPECT_EQ(vecChildren, c.vecChildren) << "row " << c.nRow;
        EXPECT_EQ(forest.HasChildren(c.nRow), !c.vecChildren.empty()) << "row " << c.nRow;
        // -1 is no row of its own, so it has children to check but neither a parent nor a depth.
        if (c.nRow >= 0) {
            EXPECT_EQ(forest.Parent(c.nRow), c.nParent) << "row " << c.nRow;
            EXPECT_EQ(forest.Depth(c.nRow), c.nDepth) << "row " << c.nRow;
        }
    }

    // Each row after its parent, a closed row's children left out.
    std::vector<int> vecShown;
    forest.AppendShownBelow(
        -1, [](int) { return true; }, vecShown);
    EXPECT_EQ(vecShown, (std::vector<int>{0, 1, 3, 5, 6, 2, 4, 7, 8}));
    vecShown.clear();
    // Row 3 is closed but still listed; only 5 and 6 below it are missing.
    forest.AppendShownBelow(
        0, [](int nRow) { return nRow != 3; }, vecShown);
    EXPECT_EQ(vecShown, (std::vector<int>{1, 3, 2}));
}

TEST(ProcessForestTest, AChainOfAMillionRowsIsWalkedToItsEnd) {
    // Each row is the child of the one before, so a walk that called itself once a level would
    // need a million nested calls.
    constexpr int kRows = 1000000;
    std::vector<int> vecParents(kRows);
    for (int i = 0; i < kRows; ++i) {
        vecParents[static_cast<std::size_t>(i)] = i - 1;
    }
    const CProcessForest forest = ForestOf(vecParents);
    EXPECT_EQ(forest.Depth(kRows - 1), kRows - 1);
    std::vector<int> vecShown;
    forest.AppendShownBelow(
        -1, [](int) { return true; }, vecShown);
    ASSERT_EQ(vecShown.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(vecShown.front(), 0);
    EXPECT_EQ(vecShown.back(), kRows - 1);
}

TEST(ProcessForestTest, NoRowsNoChildren) {
    const CProcessForest forest;
    EXPECT_EQ(forest.RowCount(), 0);
    EXPECT_FALSE(forest.HasChildren(-1));
    std::vector<int> vecShown;
    forest.AppendShownBelow(
        -1, [](int) { return true; }, vecShown);
    EXPECT_TRUE(vecShown.empty());
}

TEST(ProcessForestTest, RowsAddedLaterGoAtTheirParentsEnd) {
    // 0 -> 1, 2 alone; then 3 under 0, 4 under 1, 5 under 3, 6 under a later
    // row (none) and 7 under -1.
    CProcessForest forest = ForestOf({-1, 0, -1});
    // Append returns the new row's index, here 3 after rows 0 to 2.
    EXPECT_EQ(forest.Append(0), 3);
    EXPECT_EQ(forest.Append(1), 4);
    EXPECT_EQ(forest.Append(3), 5);
    EXPECT_EQ(forest.Append(9), 6);
    EXPECT_EQ(forest.Append(-1), 7);
    EXPECT_EQ(forest.Parent(6), -1);
    EXPECT_EQ(forest.Depth(5), 2);
    std::vector<int> vecShown;
    forest.AppendShownBelow(
        -1, [](int) { return true; }, vecShown);
    // 4 was added after 3 but stands before it, since all of row 1's rows come before its next
    // sibling.
    EXPECT_EQ(vecShown, (std::vector<int>{0, 1, 4, 3, 5, 2, 6, 7}));
    // Rows left out take their rows below with them.
    vecShown.clear();
    // The first callback keeps or leaves out a row, the second opens it. Leaving out 1 takes 4
    // along, though 4 itself would be kept.
    forest.AppendShownBelow(
        -1, [](int nRow) { return nRow != 1 && nRow != 6; }, [](int) { return true; }, vecShown);
    EXPECT_EQ(vecShown, (std::vector<int>{0, 3, 5, 2, 7}));
}
