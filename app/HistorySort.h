#pragma once

#include <cstdint>
#include <string_view>

#include "app/History.h"

// What a row is ordered by in a column when the list is sorted by it: a
// number for PID, Parent PID, Exit and Duration, the time in milliseconds
// (UTC, which a change of the offset leaves in order) for Start and End,
// the bytes of Process, User and Command line. Unknown for an empty cell (a
// running row's End, a detail not known), which sorts after every known
// one either way. Columns are the list's: the four (CHistory::EColumn),
// then the details from kHistoryColumnCount on (EDetailColumn).
struct SSortKey {
    bool bKnown = false;
    int64_t nNumber = 0;
    std::string_view strText;  // valid until the history changes
};

SSortKey HistorySortKey(const CHistory& history, int nRow, int nColumn);

// Negative, zero or positive as key a comes before, with or after b, both
// known: numbers by value, texts ignoring ASCII case, then byte by byte.
int CompareSortKeys(const SSortKey& a, const SSortKey& b);

// Whether a row (its key and its index) comes before another in a list
// sorted by a column, up or down: unknown keys last either way, rows of the
// same value in the order recorded.
bool SortsBefore(const SSortKey& a, int nRowA, const SSortKey& b, int nRowB, bool bUp);

// Whether a row's key in the column changes when the row gets its End.
bool SortKeyFollowsEnd(int nColumn);
