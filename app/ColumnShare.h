#pragma once

#include <vector>

// What one shown column asks of the list's width.
struct SColumnNeed {
    // The width its widest text takes, margins included.
    int nWanted = 0;
    // Below this the column is no use (its heading, a few letters).
    int nMinimum = 0;
    // Columns with a lower rank give way first; columns of one rank give way
    // together, the widest first.
    int nGiveWayRank = 0;
};

// Widths for the columns side by side in nRoom pixels: each gets what it
// wants when all of them fit. When they do not, the lowest rank gives way
// first: its widest columns are cut down to a common level, never below
// their minimum, until the rest fits; only then does the next rank give way.
// Where even every minimum does not fit, every column has its minimum (and
// the list scrolls). Room left over stays unused: nothing is wider than it
// wants.
std::vector<int> ShareColumnWidths(const std::vector<SColumnNeed>& vecColumns, int nRoom);
