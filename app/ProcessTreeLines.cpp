/*
 * Keeps the visible part of a process tree as a flat list of row numbers, beside one open flag per
 * row. Build fills both from the forest; opening a line inserts the rows below it and closing cuts
 * them out, so later line numbers shift by the count returned. Close leaves the flags of the rows
 * it hides alone, so Open shows a branch again as it was left.
 */
#include "app/ProcessTreeLines.h"

void CProcessTreeLines::Build(const std::vector<int>& vecParents) {
    // A parent's row comes before its children's (ParentRows).
    m_forest = CProcessForest();
    m_forest.Reserve(vecParents.size());
    for (const int nParent : vecParents) {
        m_forest.Append(nParent);
    }
    m_vecOpen.assign(static_cast<std::size_t>(m_forest.RowCount()), 1);
    m_vecLines.clear();
    m_vecLines.reserve(static_cast<std::size_t>(m_forest.RowCount()));
    m_forest.AppendShownBelow(
        -1, [](int) { return true; }, m_vecLines);
}

int CProcessTreeLines::RowOfLine(int nLine) const {
    return IsLine(nLine) ? Row(nLine) : -1;
}

int CProcessTreeLines::Depth(int nLine) const {
    return IsLine(nLine) ? m_forest.Depth(Row(nLine)) : 0;
}

bool CProcessTreeLines::HasChildren(int nLine) const {
    return IsLine(nLine) && m_forest.HasChildren(Row(nLine));
}

// Build sets the flag of childless rows too, so the flag alone does not make a row open.
bool CProcessTreeLines::IsOpen(int nLine) const {
    return HasChildren(nLine) && m_vecOpen[static_cast<std::size_t>(Row(nLine))] != 0;
}

// The row must have no lines shown below it yet, or they would be listed twice.
int CProcessTreeLines::ShowBelow(int nLine) {
    std::vector<int> vecBelow;
    m_forest.AppendShownBelow(
        Row(nLine), [this](int nRow) { return m_vecOpen[static_cast<std::size_t>(nRow)] != 0; },
        vecBelow);
    m_vecLines.insert(m_vecLines.begin() + nLine + 1, vecBelow.begin(), vecBelow.end());
    return static_cast<int>(vecBelow.size());
}

int CProcessTreeLines::Open(int nLine) {
    if (!HasChildren(nLine) || IsOpen(nLine)) {
        return 0;
    }
    m_vecOpen[static_cast<std::size_t>(Row(nLine))] = 1;
    return ShowBelow(nLine);
}

int CProcessTreeLines::OpenAll(int nLine) {
    if (!HasChildren(nLine)) {
        return 0;
    }
    // The lines already shown go first and are taken off the result: with 2 shown of 5 rows below,
    // ShowBelow puts in 5 and the caller gets 3.
    const int nClosed = Close(nLine);
    std::vector<int> vecBelow;
    const int nRow = Row(nLine);
    m_forest.AppendShownBelow(
        nRow, [](int) { return true; }, vecBelow);
    m_vecOpen[static_cast<std::size_t>(nRow)] = 1;
    // The flags are set before ShowBelow, which goes into a row's children only where its flag is
    // set.
    for (const int nBelow : vecBelow) {
        m_vecOpen[static_cast<std::size_t>(nBelow)] = 1;
    }
    return ShowBelow(nLine) - nClosed;
}

int CProcessTreeLines::Close(int nLine) {
    if (!IsOpen(nLine)) {
        return 0;
    }
    m_vecOpen[static_cast<std::size_t>(Row(nLine))] = 0;
    // The lines below it are those deeper than it, up to the next that is not.
    const int nDepth = Depth(nLine);
    int nEnd = nLine + 1;
    while (nEnd < LineCount() && Depth(nEnd) > nDepth) {
        ++nEnd;
    }
    m_vecLines.erase(m_vecLines.begin() + nLine + 1, m_vecLines.begin() + nEnd);
    return nEnd - nLine - 1;
}

int CProcessTreeLines::ParentLine(int nLine) const {
    if (!IsLine(nLine)) {
        return -1;
    }
    const int nParent = m_forest.Parent(Row(nLine));
    if (nParent < 0) {
        return -1;
    }
    // The lines between a row and its parent's are all below the parent.
    for (int nAbove = nLine - 1; nAbove >= 0; --nAbove) {
        if (Row(nAbove) == nParent) {
            return nAbove;
        }
    }
    return -1;
}
