#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/History.h"

// Finds the row of each row's parent as the rows come, one at a time in the
// order recorded: the row of the parent's PID that was running when the
// child started (the latest row of that PID before it, not ended before
// it). A caller that keeps rows of its own (a window built from the
// history, whose rows stay while the history drops its oldest) names each
// row by its own number, a node, given in increasing order.
class CParentLinker {
public:
    // Where the row of a node is in the history now, or -1 once it is gone.
    using RowOfNodeFn = std::function<int(int nNode)>;

    // The node of the parent of the history's row nRow, or -1; then nRow,
    // as nNode, is the latest row of its PID.
    int Add(const CHistory& history, int nRow, int nNode, const RowOfNodeFn& fnRowOfNode);

    // Whether the history's row nCandidate (of the parent's PID) was running
    // when child started.
    static bool RanAt(const CHistory& history, int nCandidate, const SRowDetails& child);

private:
    // PID -> the node of its latest row so far, in a table of 8-byte slots
    // (linear probing, at most half full): a window that follows the
    // history keeps it as long as it is open. PIDs are the kernel's
    // numbers, not texts another user chooses.
    struct SSlot {
        uint32_t dwPid;
        int nNode;  // -1: empty
    };
    SSlot& SlotOf(uint32_t dwPid);
    std::vector<SSlot> m_vecSlots;
    std::size_t m_nUsed = 0;
};
