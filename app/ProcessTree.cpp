/*
 * Finds parents in one forward pass over the whole history, or by a backward scan for a single
 * row.
 */
#include "app/ProcessTree.h"

#include "app/ParentLinker.h"

std::vector<int> ParentRows(const CHistory& history) {
    const int nCount = history.Count();
    std::vector<int> vecParents(static_cast<size_t>(nCount), -1);
    CParentLinker linker;
    const CParentLinker::RowOfNodeFn fnSame = [](int nNode) { return nNode; };
    for (int nRow = 0; nRow < nCount; ++nRow) {
        vecParents[static_cast<size_t>(nRow)] = linker.Add(history, nRow, nRow, fnSame);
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
            // The nearest earlier row of that PID decides alone: if it was not running when the
            // child started, older ones are not tried.
            return CParentLinker::RanAt(history, nCandidate, row) ? nCandidate : -1;
        }
    }
    return -1;
}
