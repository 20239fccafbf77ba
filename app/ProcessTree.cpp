#include "app/ProcessTree.h"

#include <cstdint>
#include <unordered_map>

namespace {

// Whether the row (of the parent's PID) was running when the child started.
bool RanAt(const CHistory& history, int nCandidate, const SRowDetails& child) {
    SRowDetails candidate;
    if (!history.RowWithoutTexts(nCandidate, candidate)) {
        return false;
    }
    // In UTC: local times repeat an hour when summer time ends.
    return candidate.StartUtcMs() <= child.StartUtcMs() &&
           (!candidate.bEnded || candidate.EndUtcMs() >= child.StartUtcMs());
}

}  // namespace

std::vector<int> ParentRows(const CHistory& history) {
    const int nCount = history.Count();
    std::vector<int> vecParents(static_cast<size_t>(nCount), -1);
    // PID -> its latest row so far. PIDs are the kernel's numbers, not texts
    // another user chooses.
    std::unordered_map<uint32_t, int> mapLatest;
    mapLatest.reserve(static_cast<size_t>(nCount));
    SRowDetails row;
    for (int nRow = 0; nRow < nCount; ++nRow) {
        if (history.RowWithoutTexts(nRow, row) && row.bHasParent) {
            const auto it = mapLatest.find(row.dwParentId);
            if (it != mapLatest.end() && RanAt(history, it->second, row)) {
                vecParents[static_cast<size_t>(nRow)] = it->second;
            }
        }
        mapLatest[history.ProcessId(nRow)] = nRow;
    }
    return vecParents;
}

int ParentRow(const CHistory& history, int nRow) {
    SRowDetails row;
    if (!history.RowWithoutTexts(nRow, row) || !row.bHasParent) {
        return -1;
    }
    for (int nCandidate = nRow - 1; nCandidate >= 0; --nCandidate) {
        if (history.ProcessId(nCandidate) == row.dwParentId) {
            return RanAt(history, nCandidate, row) ? nCandidate : -1;
        }
    }
    return -1;
}
