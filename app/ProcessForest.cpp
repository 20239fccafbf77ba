/*
 * Keeps the child links one slot past the row number, so slot 0 lists the rows with no parent and
 * Append links a root just as it links a child.
 */
#include "app/ProcessForest.h"

CProcessForest::CProcessForest() : m_vecFirstChild(1, -1), m_vecLastChild(1, -1) {}

void CProcessForest::Reserve(std::size_t nRows) {
    m_vecParents.reserve(nRows);
    m_vecDepths.reserve(nRows);
    m_vecFirstChild.reserve(nRows + 1);
    m_vecLastChild.reserve(nRows + 1);
    m_vecNextSibling.reserve(nRows);
}

int CProcessForest::Append(int nParent) {
    const int nRow = RowCount();
    if (nParent < 0 || nParent >= nRow) {
        nParent = -1;
    }
    m_vecParents.push_back(nParent);
    // A parent comes first, so its depth is known.
    m_vecDepths.push_back(nParent < 0 ? 0 : Depth(nParent) + 1);
    m_vecFirstChild.push_back(-1);
    m_vecLastChild.push_back(-1);
    m_vecNextSibling.push_back(-1);
    // Two rows added with parent -1 leave slot 0 with first 0 and last 1, and row 0 with next
    // sibling 1.
    const int nLast = m_vecLastChild[Slot(nParent)];
    if (nLast < 0) {
        m_vecFirstChild[Slot(nParent)] = nRow;
    } else {
        m_vecNextSibling[static_cast<std::size_t>(nLast)] = nRow;
    }
    m_vecLastChild[Slot(nParent)] = nRow;
    return nRow;
}
