// How the list's width is shared among its shown columns: each its wanted
// width where all fit, else the lowest rank gives way first, its widest
// columns first, never below a minimum.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "app/ColumnShare.h"

namespace {

struct SCase {
    const char* pszName;
    std::vector<SColumnNeed> vecColumns;
    int nRoom;
    std::vector<int> vecWidths;
};

// Ranks: 0 gives way first (a path), 1 after it.
const SCase kCases[] = {
    {"everything fits: the wanted widths, the rest of the room unused",
     {{80, 40, 1}, {300, 60, 0}, {140, 140, 1}},
     1000,
     {80, 300, 140}},
    {"exactly the room", {{80, 40, 1}, {300, 60, 0}, {140, 140, 1}}, 520, {80, 300, 140}},
    {"one path gives way alone", {{80, 40, 1}, {300, 60, 0}, {140, 140, 1}}, 420, {80, 200, 140}},
    {"two paths: the wider is cut first, down to the other",
     {{80, 40, 1}, {500, 60, 0}, {200, 60, 0}},
     680,
     {80, 400, 200}},
    {"two paths cut to one level", {{80, 40, 1}, {500, 60, 0}, {200, 60, 0}}, 480, {80, 200, 200}},
    {"the level's odd pixel goes to a cut column", {{500, 60, 0}, {500, 60, 0}}, 401, {201, 200}},
    {"a path stops at its minimum, the other goes on",
     {{500, 60, 0}, {300, 250, 0}},
     400,
     {150, 250}},
    {"the next rank gives way only when the paths are at their minimum",
     {{100, 40, 1}, {500, 60, 0}, {140, 100, 1}, {400, 80, 0}},
     340,
     {100, 60, 100, 80}},
    {"even the minimums do not fit: each has its minimum",
     {{100, 40, 1}, {500, 60, 0}, {140, 100, 1}},
     100,
     {40, 60, 100}},
    {"a want below the minimum is the minimum", {{10, 30, 0}, {20, 20, 1}}, 100, {30, 20}},
    {"no columns", {}, 100, {}},
};

TEST(ColumnShareTest, Table) {
    for (const SCase& c : kCases) {
        const std::vector<int> vecWidths = ShareColumnWidths(c.vecColumns, c.nRoom);
        EXPECT_EQ(vecWidths, c.vecWidths) << c.pszName;
        // Whatever the case, no column under its minimum or over its want.
        ASSERT_EQ(vecWidths.size(), c.vecColumns.size()) << c.pszName;
        int nMinimums = 0;
        for (size_t n = 0; n < vecWidths.size(); ++n) {
            const SColumnNeed& need = c.vecColumns[n];
            EXPECT_GE(vecWidths[n], need.nMinimum) << c.pszName << ", column " << n;
            EXPECT_LE(vecWidths[n], std::max(need.nWanted, need.nMinimum))
                << c.pszName << ", column " << n;
            nMinimums += need.nMinimum;
        }
        if (nMinimums <= c.nRoom) {
            EXPECT_LE(std::accumulate(vecWidths.begin(), vecWidths.end(), 0), c.nRoom) << c.pszName;
        }
    }
}

}  // namespace
