#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/ProcessForest.h"

// The lines a process tree shows: the rows of a CProcessForest in tree
// order, each after its parent, with the children of the open rows only.
// The lines are one flat list, opened and closed in loops over it: nothing
// recurses, so a chain of processes tens of thousands deep costs no stack.
class CProcessTreeLines {
public:
    // Takes the forest of these parents (ParentRows), every row open.
    void Build(const std::vector<int>& vecParents);

    int LineCount() const { return static_cast<int>(m_vecLines.size()); }
    // The row a line stands for, or -1 for no line.
    int RowOfLine(int nLine) const;
    int Depth(int nLine) const;
    bool HasChildren(int nLine) const;
    bool IsOpen(int nLine) const;
    // Open, OpenAll and Close return how many lines they put after nLine,
    // or took away from there.
    int Open(int nLine);
    // Opens the line's row and every row below it.
    int OpenAll(int nLine);
    int Close(int nLine);
    // The line of the parent of the line's row, or -1 for a row with none.
    int ParentLine(int nLine) const;

private:
    bool IsLine(int nLine) const { return nLine >= 0 && nLine < LineCount(); }
    int Row(int nLine) const { return m_vecLines[static_cast<std::size_t>(nLine)]; }
    // Puts the lines below an open row after its line; how many.
    int ShowBelow(int nLine);

    CProcessForest m_forest;
    std::vector<uint8_t> m_vecOpen;
    std::vector<int> m_vecLines;
};
