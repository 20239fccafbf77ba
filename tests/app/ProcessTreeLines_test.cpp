// The lines of a process tree: opened and closed in place, the lines below
// a row moving with it.
#include <gtest/gtest.h>

#include <vector>

#include "app/ProcessTreeLines.h"

namespace {

// Each line's row.
std::vector<int> Rows(const CProcessTreeLines& lines) {
    std::vector<int> vecRows;
    for (int nLine = 0; nLine < lines.LineCount(); ++nLine) {
        vecRows.push_back(lines.RowOfLine(nLine));
    }
    return vecRows;
}

// 0 with children 1 and 3, 1 with child 2, 4 alone.
const std::vector<int> kParents = {-1, 0, 1, 0, -1};

TEST(ProcessTreeLines, OpenCloseAndOpenAllKeepTheLinesBelowInTreeOrder) {
    CProcessTreeLines lines;
    lines.Build(kParents);
    EXPECT_EQ(Rows(lines), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(lines.IsOpen(0));
    EXPECT_FALSE(lines.HasChildren(2));

    EXPECT_EQ(lines.Close(1), 1);
    EXPECT_EQ(Rows(lines), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(lines.Close(0), 2);
    EXPECT_EQ(Rows(lines), (std::vector<int>{0, 4}));
    // Opened again, 1 stays closed as it was left.
    EXPECT_EQ(lines.Open(0), 2);
    EXPECT_EQ(Rows(lines), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_FALSE(lines.IsOpen(1));
    EXPECT_EQ(lines.Open(0), 0) << "open already";
    // OpenAll opens every row below too.
    EXPECT_EQ(lines.OpenAll(0), 1);
    EXPECT_EQ(Rows(lines), (std::vector<int>{0, 1, 2, 3, 4}));

    const struct {
        int nLine;
        int nDepth;
        int nParentLine;
    } kCases[] = {{0, 0, -1}, {1, 1, 0}, {2, 2, 1}, {3, 1, 0}, {4, 0, -1}, {5, 0, -1}, {-1, 0, -1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(lines.Depth(c.nLine), c.nDepth) << c.nLine;
        EXPECT_EQ(lines.ParentLine(c.nLine), c.nParentLine) << c.nLine;
    }
    EXPECT_EQ(lines.RowOfLine(5), -1);
}

// A chain deeper than any call stack would take, closed and opened.
TEST(ProcessTreeLines, ADeepChainOpensAndClosesInLoops) {
    constexpr int kDepth = 200000;
    std::vector<int> vecParents(kDepth);
    for (int nRow = 0; nRow < kDepth; ++nRow) {
        vecParents[static_cast<size_t>(nRow)] = nRow - 1;
    }
    CProcessTreeLines lines;
    lines.Build(vecParents);
    ASSERT_EQ(lines.LineCount(), kDepth);
    EXPECT_EQ(lines.Depth(kDepth - 1), kDepth - 1);
    EXPECT_EQ(lines.ParentLine(kDepth - 1), kDepth - 2);
    EXPECT_EQ(lines.Close(0), kDepth - 1);
    EXPECT_EQ(lines.OpenAll(0), kDepth - 1);
    EXPECT_EQ(lines.RowOfLine(kDepth - 1), kDepth - 1);
}

}  // namespace
