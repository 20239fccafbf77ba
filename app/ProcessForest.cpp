#include "app/ProcessForest.h"

CProcessForest::CProcessForest(const std::vector<int>& vecParents)
    : m_vecParents(vecParents), m_vecDepths(vecParents.size(), 0) {
    const std::size_t nCount = m_vecParents.size();
    // Counted, then placed: the children of each row side by side, in the
    // order recorded, -1's first.
    m_vecFirstChild.assign(nCount + 2, 0);
    for (std::size_t i = 0; i < nCount; ++i) {
        int& nParent = m_vecParents[i];
        if (nParent < 0 || static_cast<std::size_t>(nParent) >= i) {
            nParent = -1;
        } else {
            // A parent comes first, so its depth is known.
            m_vecDepths[i] = m_vecDepths[static_cast<std::size_t>(nParent)] + 1;
        }
        ++m_vecFirstChild[static_cast<std::size_t>(nParent + 2)];
    }
    for (std::size_t i = 1; i < m_vecFirstChild.size(); ++i) {
        m_vecFirstChild[i] += m_vecFirstChild[i - 1];
    }
    m_vecChildren.resize(nCount);
    std::vector<int> vecNext(m_vecFirstChild.begin(), m_vecFirstChild.end() - 1);
    for (std::size_t i = 0; i < nCount; ++i) {
        const std::size_t nSlot = static_cast<std::size_t>(m_vecParents[i] + 1);
        m_vecChildren[static_cast<std::size_t>(vecNext[nSlot]++)] = static_cast<int>(i);
    }
}

int CProcessForest::ChildCount(int nRow) const {
    return static_cast<int>(EndChild(nRow) - FirstChild(nRow));
}
