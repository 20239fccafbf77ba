#include "app/ParentLinker.h"

bool CParentLinker::PidOf(const std::string& strText, uint32_t& dwPid) {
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

bool CParentLinker::RanAt(const CHistoryDetails& details, int nCandidate,
                          const SRowDetails& child) {
    SRowDetails candidate;
    if (!details.RowWithoutTexts(nCandidate, candidate)) {
        return false;
    }
    // In UTC: local times repeat an hour when summer time ends.
    return candidate.StartUtcMs() <= child.StartUtcMs() &&
           (!candidate.bEnded || candidate.EndUtcMs() >= child.StartUtcMs());
}

int CParentLinker::Add(const IHistoryList& list, const CHistoryDetails& details, int nRow,
                       int nNode, const RowOfNodeFn& fnRowOfNode) {
    int nParent = -1;
    SRowDetails row;
    if (details.RowWithoutTexts(nRow, row) && row.bHasParent) {
        const auto it = m_mapLatest.find(row.dwParentId);
        if (it != m_mapLatest.end()) {
            const int nCandidate = fnRowOfNode(it->second);
            if (nCandidate >= 0 && RanAt(details, nCandidate, row)) {
                nParent = it->second;
            }
        }
    }
    uint32_t dwPid = 0;
    if (PidOf(list.GetItemText(nRow, IHistoryList::kColumnPid), dwPid)) {
        m_mapLatest[dwPid] = nNode;
    }
    return nParent;
}
