#include "app/ProcessTree.h"

#include <string>

#include "app/ParentLinker.h"

std::vector<int> ParentRows(const IHistoryList& list, const CHistoryDetails& details) {
    const int nCount = list.GetItemCount();
    std::vector<int> vecParents(static_cast<size_t>(nCount), -1);
    CParentLinker linker;
    const CParentLinker::RowOfNodeFn fnSame = [](int nNode) { return nNode; };
    for (int nRow = 0; nRow < nCount; ++nRow) {
        vecParents[static_cast<size_t>(nRow)] = linker.Add(list, details, nRow, nRow, fnSame);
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
            return CParentLinker::RanAt(details, nCandidate, row) ? nCandidate : -1;
        }
    }
    return -1;
}
