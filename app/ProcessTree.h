#pragma once

#include <vector>

#include "app/History.h"

// Which row of the history is each row's parent: the row of the parent's
// PID that was running when the child started (the latest row of that PID
// started before it, not ended before it), or -1 where the parent is not
// known or has no such row. Rows come in the order their processes were
// first seen, so a parent's row comes before its children's.
std::vector<int> ParentRows(const CHistory& history);

// The same for one row, looking back from it.
int ParentRow(const CHistory& history, int nRow);
