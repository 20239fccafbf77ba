/*
 * Finds the parent node of each row added, through a hash table from PID to the node last added
 * with it. Since PIDs are reused, a match counts only if that process was running when the child
 * started.
 */
#include "app/ParentLinker.h"

#include <algorithm>

// Both ends count: a candidate that ran from 1000 to 5000 fits a child started at 5000, not one at
// 5001.
bool CParentLinker::RanAt(const CHistory& history, int nCandidate, const SRowDetails& child) {
    SRowDetails candidate;
    if (!history.RowWithoutTexts(nCandidate, candidate)) {
        return false;
    }
    // In UTC: local times repeat an hour when summer time ends.
    return candidate.StartUtcMs() <= child.StartUtcMs() &&
           (!candidate.bEnded || candidate.EndUtcMs() >= child.StartUtcMs());
}

CParentLinker::SSlot& CParentLinker::SlotOf(uint32_t dwPid) {
    // Kept at most half full, so probing always meets a free slot. Growing moves the slots, so a
    // reference from an earlier call is then no longer valid.
    if (2 * (m_nUsed + 1) > m_vecSlots.size()) {
        std::vector<SSlot> vecOld(std::max<std::size_t>(64, 2 * m_vecSlots.size()), {0, -1});
        vecOld.swap(m_vecSlots);
        m_nUsed = 0;
        for (const SSlot& slot : vecOld) {
            if (slot.nNode >= 0) {
                SlotOf(slot.dwPid) = slot;
                ++m_nUsed;
            }
        }
    }
    // Fibonacci hashing spreads the kernel's consecutive PIDs.
    const std::size_t nMask = m_vecSlots.size() - 1;
    std::size_t nSlot =
        static_cast<std::size_t>((uint64_t{dwPid} * uint64_t{0x9E3779B97F4A7C15u}) >> 32) & nMask;
    while (m_vecSlots[nSlot].nNode >= 0 && m_vecSlots[nSlot].dwPid != dwPid) {
        nSlot = (nSlot + 1) & nMask;
    }
    return m_vecSlots[nSlot];
}

int CParentLinker::Add(const CHistory& history, int nRow, int nNode,
                       const RowOfNodeFn& fnRowOfNode) {
    int nParent = -1;
    SRowDetails row;
    // Looked up before the row's own PID is stored, so a row cannot become its own parent.
    if (history.RowWithoutTexts(nRow, row) && row.bHasParent && m_nUsed != 0) {
        const SSlot& slot = SlotOf(row.dwParentId);
        if (slot.nNode >= 0) {
            const int nCandidate = fnRowOfNode(slot.nNode);
            if (nCandidate >= 0 && RanAt(history, nCandidate, row)) {
                nParent = slot.nNode;
            }
        }
    }
    if (history.IsRow(nRow)) {
        const uint32_t dwPid = history.ProcessId(nRow);
        SSlot& slot = SlotOf(dwPid);
        // A reused PID overwrites its slot and is not counted again.
        if (slot.nNode < 0) {
            ++m_nUsed;
        }
        slot = {dwPid, nNode};
    }
    return nParent;
}
