#include "app/ProcessTree.h"

#include <string>
#include <unordered_map>

namespace {

// Whether the row (of the parent's PID) was running when the child started.
bool RanAt(const CHistoryDetails& details, int nCandidate, const SRowDetails& child) {
    SRowDetails candidate;
    if (!details.Row(nCandidate, candidate)) {
        return false;
    }
    // In UTC: local times repeat an hour when summer time ends.
    return candidate.StartUtcMs() <= child.StartUtcMs() &&
           (!candidate.bEnded || candidate.EndUtcMs() >= child.StartUtcMs());
}

}  // namespace

std::vector<int> ParentRows(const IHistoryList& list, const CHistoryDetails& details) {
    const int nCount = list.GetItemCount();
    std::vector<int> vecParents(static_cast<size_t>(nCount), -1);
    // PID text -> its latest row so far.
    std::unordered_map<std::string, int> mapLatest;
    SRowDetails row;
    for (int nRow = 0; nRow < nCount; ++nRow) {
        if (details.Row(nRow, row) && row.bHasParent) {
            const auto it = mapLatest.find(std::to_string(row.dwParentId));
            if (it != mapLatest.end() && RanAt(details, it->second, row)) {
                vecParents[static_cast<size_t>(nRow)] = it->second;
            }
        }
        mapLatest[list.GetItemText(nRow, IHistoryList::kColumnPid)] = nRow;
    }
    return vecParents;
}

int ParentRow(const IHistoryList& list, const CHistoryDetails& details, int nRow) {
    SRowDetails row;
    if (!details.Row(nRow, row) || !row.bHasParent) {
        return -1;
    }
    const std::string strParent = std::to_string(row.dwParentId);
    for (int nCandidate = nRow - 1; nCandidate >= 0; --nCandidate) {
        if (list.GetItemText(nCandidate, IHistoryList::kColumnPid) == strParent) {
            return RanAt(details, nCandidate, row) ? nCandidate : -1;
        }
    }
    return -1;
}
