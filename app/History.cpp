/*
 * Keeps the recorded processes as rows under one index shared by three stores: PID and name here,
 * the lasting ids in m_rowIds, everything else in m_details. AddRow, EndRow and DropRows change
 * the stores they touch first, then move the change count and then tell the observers, so a
 * callback reads a history that already agrees with itself; DropRows also tells them beforehand.
 * Names are shared between rows and counted by NameIndex and ReleaseName, and CellText makes text
 * only when asked.
 */
#include "app/History.h"

#include <algorithm>
#include <climits>
#include <cstdio>

int CHistory::AddRow(uint32_t dwProcessId, std::string_view strName, const SProcessDetails& details,
                     const SClockMs& start, bool bPreexisting, bool bStartKnown) {
    if (m_deqRows.size() >= static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    // The count before the push is the new row's index. All three stores must grow together here,
    // or the same index would mean different rows in them.
    const int nRow = Count();
    m_deqRows.push_back(SRow{dwProcessId, NameIndex(strName)});
    m_rowIds.Insert(nRow);
    m_details.RowStarted(nRow, details, start, bPreexisting, bStartKnown);
    ++m_nChanges;
    for (IHistoryObserver* pObserver : m_vecObservers) {
        pObserver->RowAdded(nRow);
    }
    return nRow;
}

bool CHistory::EndRow(int nRow, const SClockMs& end, const SExitStatus& exit) {
    // Every row has its details: the store knows whether it ended.
    if (!IsRow(nRow) || !m_details.RowEnded(nRow, end, exit)) {
        return false;
    }
    ++m_nChanges;
    for (IHistoryObserver* pObserver : m_vecObservers) {
        pObserver->RowEnded(nRow);
    }
    return true;
}

void CHistory::DropRows(int nFirst, int nCount) {
    if (nFirst < 0 || nCount <= 0 || nFirst >= Count()) {
        return;
    }
    // Compared with the rows left, because the sum nFirst + nCount could overflow. With 10 rows,
    // DropRows(8, 5) drops 2.
    nCount = std::min(nCount, Count() - nFirst);
    for (IHistoryObserver* pObserver : m_vecObservers) {
        pObserver->RowsDropping(nFirst, nCount);
    }
    const auto itFirst = m_deqRows.begin() + nFirst;
    // The names are released while the rows still hold their indexes; after the erase nothing
    // would say which names to count down.
    for (auto it = itFirst; it != itFirst + nCount; ++it) {
        ReleaseName(it->nName);
    }
    m_deqRows.erase(itFirst, itFirst + nCount);
    m_rowIds.Erase(nFirst, nCount);
    m_details.EraseRows(nFirst, nCount);
    ++m_nChanges;
    for (IHistoryObserver* pObserver : m_vecObservers) {
        pObserver->RowsDropped(nFirst, nCount);
    }
}

uint32_t CHistory::ProcessId(int nRow) const {
    return IsRow(nRow) ? m_deqRows[static_cast<size_t>(nRow)].dwProcessId : 0;
}

std::string_view CHistory::Name(int nRow) const {
    return IsRow(nRow) ? std::string_view(m_deqNames[m_deqRows[static_cast<size_t>(nRow)].nName])
                       : std::string_view();
}

std::string_view CHistory::CellText(int nRow, int nColumn, CellBuffer& buffer) const {
    if (!IsRow(nRow)) {
        return {};
    }
    switch (nColumn) {
        case kColumnPid: {
            const int nLength =
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(ProcessId(nRow)));
            // A failed snprintf returns a negative length, which gives an empty cell.
            return std::string_view(buffer, nLength > 0 ? static_cast<size_t>(nLength) : 0);
        }
        case kColumnProcess:
            return Name(nRow);
        case kColumnStart:
        case kColumnEnd: {
            SRowDetails details;
            m_details.RowWithoutTexts(nRow, details);
            if (nColumn == kColumnStart) {
                return details.bStartKnown ? FormatHistoryTime(details.nStartMs, buffer)
                                           : std::string_view();
            }
            return details.bEnded ? FormatHistoryTime(details.nEndMs, buffer) : std::string_view();
        }
        default:
            return {};
    }
}

// The pointer is not owned: a view must stay alive until RemoveObserver, and must not add or
// remove observers from within a callback, because the caller is walking this vector.
void CHistory::AddObserver(IHistoryObserver* pObserver) {
    if (pObserver != nullptr && std::find(m_vecObservers.begin(), m_vecObservers.end(),
                                          pObserver) == m_vecObservers.end()) {
        m_vecObservers.push_back(pObserver);
    }
}

void CHistory::RemoveObserver(IHistoryObserver* pObserver) {
    m_vecObservers.erase(std::remove(m_vecObservers.begin(), m_vecObservers.end(), pObserver),
                         m_vecObservers.end());
}

size_t CHistory::MemoryBytes() const {
    size_t nBytes = m_deqRows.size() * sizeof(SRow) + m_details.MemoryBytes();
    for (const std::string& strName : m_deqNames) {
        nBytes += sizeof(std::string) + strName.capacity();
    }
    nBytes += m_vecNameUses.capacity() * sizeof(uint32_t) +
              m_vecFreeNames.capacity() * sizeof(uint32_t) +
              m_mapNameIndex.size() * (sizeof(std::string_view) + sizeof(uint32_t) + 16) +
              m_mapNameIndex.bucket_count() * sizeof(void*);
    return nBytes;
}

uint32_t CHistory::NameIndex(std::string_view strName) {
    const auto it = m_mapNameIndex.find(strName);
    if (it != m_mapNameIndex.end()) {
        ++m_vecNameUses[it->second];
        return it->second;
    }
    uint32_t nName = 0;
    if (!m_vecFreeNames.empty()) {
        nName = m_vecFreeNames.back();
        m_vecFreeNames.pop_back();
        m_deqNames[nName].assign(strName.data(), strName.size());
        m_vecNameUses[nName] = 1;
    } else {
        nName = static_cast<uint32_t>(m_deqNames.size());
        m_deqNames.emplace_back(strName);
        m_vecNameUses.push_back(1);
    }
    // The key has to view the stored string and not strName, whose bytes belong to the caller and
    // may be gone after this call.
    m_mapNameIndex.emplace(std::string_view(m_deqNames[nName]), nName);
    return nName;
}

void CHistory::ReleaseName(uint32_t nName) {
    if (--m_vecNameUses[nName] != 0) {
        return;
    }
    // Erased before the string is emptied: the key is a view of that string, so finding the entry
    // needs the old text.
    m_mapNameIndex.erase(std::string_view(m_deqNames[nName]));
    // Its memory goes too: a history of many names keeps only those held.
    std::string().swap(m_deqNames[nName]);
    m_vecFreeNames.push_back(nName);
}
