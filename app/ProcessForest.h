#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// The history's rows as a forest, each row under the row of its parent
// (ParentRows), built once in a pass over the rows and kept in flat arrays
// of ints: each row's parent and depth, and every row's children side by
// side in the order recorded. Nothing here recurses, so a chain of any
// depth (a process that forks and ends in a loop leaves one as long as the
// history) costs the same as a wide tree.
class CProcessForest {
public:
    // No row.
    CProcessForest() : CProcessForest(std::vector<int>()) {}
    // vecParents: the row of each row's parent, or -1; a parent that does
    // not come before its child is taken as none.
    explicit CProcessForest(const std::vector<int>& vecParents);

    int RowCount() const { return static_cast<int>(m_vecParents.size()); }
    // -1 for a row with no parent.
    int Parent(int nRow) const { return m_vecParents[static_cast<std::size_t>(nRow)]; }
    // 0 for a row with no parent.
    int Depth(int nRow) const { return m_vecDepths[static_cast<std::size_t>(nRow)]; }
    // How many children nRow has, or with -1 how many rows have no parent.
    int ChildCount(int nRow) const;

    // Appends to vecShown the rows below nRow (-1: every row) in the order
    // a tree shows them, each after its parent, going into a row's children
    // only where fnOpen(row) says so.
    template <typename FnOpen>
    void AppendShownBelow(int nRow, FnOpen fnOpen, std::vector<int>& vecShown) const;

private:
    // Where the children of nRow begin in m_vecChildren (-1 first).
    std::size_t FirstChild(int nRow) const {
        return static_cast<std::size_t>(m_vecFirstChild[static_cast<std::size_t>(nRow + 1)]);
    }
    std::size_t EndChild(int nRow) const {
        return static_cast<std::size_t>(m_vecFirstChild[static_cast<std::size_t>(nRow + 2)]);
    }

    std::vector<int> m_vecParents;
    std::vector<int> m_vecDepths;
    // For -1 and each row, where its children begin; one more at the end.
    std::vector<int> m_vecFirstChild;
    std::vector<int> m_vecChildren;
};

template <typename FnOpen>
void CProcessForest::AppendShownBelow(int nRow, FnOpen fnOpen, std::vector<int>& vecShown) const {
    // The children still to show of each open row on the way down, in a
    // stack of our own instead of the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> vecOpen;
    vecOpen.emplace_back(FirstChild(nRow), EndChild(nRow));
    while (!vecOpen.empty()) {
        std::pair<std::size_t, std::size_t>& next = vecOpen.back();
        if (next.first == next.second) {
            vecOpen.pop_back();
            continue;
        }
        const int nChild = m_vecChildren[next.first++];
        vecShown.push_back(nChild);
        if (FirstChild(nChild) != EndChild(nChild) && fnOpen(nChild)) {
            vecOpen.emplace_back(FirstChild(nChild), EndChild(nChild));
        }
    }
}
