/*
 * Maps rows to ids through a sorted vector of runs, each holding only its first row and first id.
 * A run's length follows from where the next one begins, or from the row count for the last.
 * Inserting and erasing first cut runs at the affected rows, then shift the first rows of all
 * later runs, so the runs stay without gaps and begin at row 0. Both lookups depend on that and
 * come down to an offset within one run.
 */
#include "app/RowIds.h"

#include <algorithm>
#include <cstddef>

std::size_t CRowIds::RunOfRow(int nRow) const {
    // upper_bound gives the first run beginning after nRow, so the one before it holds the row:
    // with runs at 0, 5 and 9, row 6 finds the run at 9 and returns index 1.
    const auto it = std::upper_bound(m_vecRuns.begin(), m_vecRuns.end(), nRow,
                                     [](int n, const SRun& run) { return n < run.nFirstRow; });
    return static_cast<std::size_t>(it - m_vecRuns.begin()) - 1;
}

int CRowIds::RunEnd(std::size_t nRun) const {
    return nRun + 1 < m_vecRuns.size() ? m_vecRuns[nRun + 1].nFirstRow : m_nCount;
}

void CRowIds::SplitAt(int nRow) {
    if (nRow >= m_nCount) {
        return;
    }
    const std::size_t nRun = RunOfRow(nRow);
    const SRun& run = m_vecRuns[nRun];
    if (run.nFirstRow != nRow) {
        // Built before the insert, which may move the vector's storage and leave run dangling.
        // Cutting {0, 10} at row 3 adds {3, 13}.
        const SRun split{nRow, run.nFirstId + static_cast<uint64_t>(nRow - run.nFirstRow)};
        m_vecRuns.insert(m_vecRuns.begin() + static_cast<std::ptrdiff_t>(nRun) + 1, split);
    }
}

void CRowIds::Insert(int nRow) {
    if (nRow < 0 || nRow > m_nCount) {
        nRow = m_nCount;
    }
    const uint64_t nId = m_nNextId++;
    if (nRow == m_nCount) {
        // Appended: it continues the last run when the ids follow.
        if (m_vecRuns.empty() ||
            m_vecRuns.back().nFirstId +
                    static_cast<uint64_t>(m_nCount - m_vecRuns.back().nFirstRow) !=
                nId) {
            m_vecRuns.push_back(SRun{nRow, nId});
        }
        ++m_nCount;
        return;
    }
    // With ids 0 to 4, inserting at row 2 leaves the runs {0, 0}, {2, 5}, {3, 2}.
    SplitAt(nRow);
    const std::size_t nRun = RunOfRow(nRow);
    m_vecRuns.insert(m_vecRuns.begin() + static_cast<std::ptrdiff_t>(nRun), SRun{nRow, nId});
    for (std::size_t i = nRun + 1; i < m_vecRuns.size(); ++i) {
        ++m_vecRuns[i].nFirstRow;
    }
    ++m_nCount;
    // The newest id now lies before older ones, so RowOf has to scan the runs from here on.
    m_bIdsInRowOrder = false;
}

void CRowIds::Erase(int nFirst, int nCount) {
    if (nFirst < 0 || nCount <= 0 || nFirst >= m_nCount) {
        return;
    }
    // Compared by subtraction so that a huge nCount cannot overflow nFirst + nCount.
    const int nEnd = nCount > m_nCount - nFirst ? m_nCount : nFirst + nCount;
    // After both cuts the erased rows are made up of whole runs; the run index is looked up only
    // afterwards, since a cut shifts indexes.
    SplitAt(nFirst);
    SplitAt(nEnd);
    const std::size_t nFirstRun = RunOfRow(nFirst);
    std::size_t nEndRun = nFirstRun;
    while (nEndRun < m_vecRuns.size() && m_vecRuns[nEndRun].nFirstRow < nEnd) {
        ++nEndRun;
    }
    m_vecRuns.erase(m_vecRuns.begin() + static_cast<std::ptrdiff_t>(nFirstRun),
                    m_vecRuns.begin() + static_cast<std::ptrdiff_t>(nEndRun));
    for (std::size_t i = nFirstRun; i < m_vecRuns.size(); ++i) {
        m_vecRuns[i].nFirstRow -= nEnd - nFirst;
    }
    m_nCount -= nEnd - nFirst;
}

uint64_t CRowIds::IdOf(int nRow) const {
    if (nRow < 0 || nRow >= m_nCount) {
        return kNoId;
    }
    const SRun& run = m_vecRuns[RunOfRow(nRow)];
    return run.nFirstId + static_cast<uint64_t>(nRow - run.nFirstRow);
}

int CRowIds::RowOf(uint64_t nId) const {
    const auto fnIn = [this, nId](std::size_t nRun) {
        const SRun& run = m_vecRuns[nRun];
        return nId >= run.nFirstId &&
               nId - run.nFirstId < static_cast<uint64_t>(RunEnd(nRun) - run.nFirstRow);
    };
    if (m_bIdsInRowOrder) {
        const auto it =
            std::upper_bound(m_vecRuns.begin(), m_vecRuns.end(), nId,
                             [](uint64_t n, const SRun& run) { return n < run.nFirstId; });
        if (it == m_vecRuns.begin()) {
            return -1;
        }
        const std::size_t nRun = static_cast<std::size_t>(it - m_vecRuns.begin()) - 1;
        // The id may fall in the gap after this run, left by deleted rows, hence the check.
        return fnIn(nRun)
                   ? m_vecRuns[nRun].nFirstRow + static_cast<int>(nId - m_vecRuns[nRun].nFirstId)
                   : -1;
    }
    for (std::size_t nRun = 0; nRun < m_vecRuns.size(); ++nRun) {
        if (fnIn(nRun)) {
            return m_vecRuns[nRun].nFirstRow + static_cast<int>(nId - m_vecRuns[nRun].nFirstId);
        }
    }
    return -1;
}
