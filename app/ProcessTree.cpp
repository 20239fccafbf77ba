#include "app/ProcessTree.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

// The PID a PID cell holds; false for any other text.
bool PidOf(const std::string& strText, uint32_t& dwPid) {
    if (strText.empty() || strText.size() > 10) {
        return false;
    }
    uint64_t nValue = 0;
    for (const char ch : strText) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint64_t>(ch - '0');
    }
    dwPid = static_cast<uint32_t>(nValue);
    return nValue <= UINT32_MAX;
}

// Whether the row (of the parent's PID) was running when the child started.
bool RanAt(const CHistoryDetails& details, int nCandidate, const SRowDetails& child) {
    SRowDetails candidate;
    if (!details.RowWithoutTexts(nCandidate, candidate)) {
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
    // PID -> its latest row so far. PIDs are the kernel's numbers, not texts
    // another user chooses.
    std::unordered_map<uint32_t, int> mapLatest;
    mapLatest.reserve(static_cast<size_t>(nCount));
    SRowDetails row;
    for (int nRow = 0; nRow < nCount; ++nRow) {
        if (details.RowWithoutTexts(nRow, row) && row.bHasParent) {
            const auto it = mapLatest.find(row.dwParentId);
            if (it != mapLatest.end() && RanAt(details, it->second, row)) {
                vecParents[static_cast<size_t>(nRow)] = it->second;
            }
        }
        uint32_t dwPid = 0;
        if (PidOf(list.GetItemText(nRow, IHistoryList::kColumnPid), dwPid)) {
            mapLatest[dwPid] = nRow;
        }
    }
    return vecParents;
}

int ParentRow(const IHistoryList& list, const CHistoryDetails& details, int nRow) {
    SRowDetails row;
    if (!details.RowWithoutTexts(nRow, row) || !row.bHasParent) {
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
