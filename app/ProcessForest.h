#pragma once

#include <cstddef>
#include <vector>

// The history's rows as a forest, each row under the row of its parent
// (CParentLinker), kept in flat arrays of ints: each row's parent and depth,
// and every row's children linked in the order recorded (first, last, next
// sibling), so that a row recorded later is added at its parent's end in
// constant time. Nothing here recurses, so a chain of any depth (a process
// that forks and ends in a loop leaves one as long as the history) costs
// the same as a wide tree.
class CProcessForest {
public:
    // No row.
    CProcessForest();

    // Adds a row after the last, under nParent (-1 for none; a parent that
    // does not come before its child is taken as none); the new row's
    // number.
    int Append(int nParent);
    // Makes room for nRows rows in all.
    void Reserve(std::size_t nRows);

    int RowCount() const { return static_cast<int>(m_vecParents.size()); }
    // -1 for a row with no parent.
    int Parent(int nRow) const { return m_vecParents[static_cast<std::size_t>(nRow)]; }
    // 0 for a row with no parent.
    int Depth(int nRow) const { return m_vecDepths[static_cast<std::size_t>(nRow)]; }
    // Whether nRow has children, or with -1 whether any row has no parent.
    bool HasChildren(int nRow) const { return FirstChild(nRow) >= 0; }

    // Appends to vecShown the rows below nRow (-1: every row) in the order
    // a tree shows them, each after its parent, leaving out the rows where
    // fnShow(row) says no (and theirs) and going into a row's children only
    // where fnOpen(row) says so.
    template <typename FnShow, typename FnOpen>
    void AppendShownBelow(int nRow, FnShow fnShow, FnOpen fnOpen, std::vector<int>& vecShown) const;
    // The same, every row shown.
    template <typename FnOpen>
    void AppendShownBelow(int nRow, FnOpen fnOpen, std::vector<int>& vecShown) const {
        AppendShownBelow(
            nRow, [](int) { return true; }, fnOpen, vecShown);
    }

private:
    // The slots of -1 and of each row in the child links.
    static std::size_t Slot(int nRow) { return static_cast<std::size_t>(nRow + 1); }
    int FirstChild(int nRow) const { return m_vecFirstChild[Slot(nRow)]; }

    std::vector<int> m_vecParents;
    std::vector<int> m_vecDepths;
    // For -1 and each row, its first and last child (-1: none); for each
    // row, the next child of its parent (-1: none).
    std::vector<int> m_vecFirstChild;
    std::vector<int> m_vecLastChild;
    std::vector<int> m_vecNextSibling;
    // The walk's stack, kept from walk to walk: a tree that follows a
    // recording walks its rows at every poll.
    mutable std::vector<int> m_vecWalk;
};

template <typename FnShow, typename FnOpen>
void CProcessForest::AppendShownBelow(int nRow, FnShow fnShow, FnOpen fnOpen,
                                      std::vector<int>& vecShown) const {
    // The next child to show of each open row on the way down, in a stack of
    // our own instead of the call stack.
    std::vector<int>& vecNext = m_vecWalk;
    vecNext.clear();
    vecNext.push_back(FirstChild(nRow));
    while (!vecNext.empty()) {
        const int nChild = vecNext.back();
        if (nChild < 0) {
            vecNext.pop_back();
            continue;
        }
        vecNext.back() = m_vecNextSibling[static_cast<std::size_t>(nChild)];
        if (!fnShow(nChild)) {
            continue;
        }
        vecShown.push_back(nChild);
        if (HasChildren(nChild) && fnOpen(nChild)) {
            vecNext.push_back(FirstChild(nChild));
        }
    }
}
