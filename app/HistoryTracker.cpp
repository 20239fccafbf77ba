#include "app/HistoryTracker.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/PlainStr.h"
#include "util/ProcessInfo.h"
#include "util/TimeStamp.h"

CHistoryTracker::CHistoryTracker(IHistoryList& list, IProcessSource& source)
    : m_list(list), m_source(source) {}

void CHistoryTracker::Poll() {
    // Taken once, before the snapshot: every cell this poll writes carries
    // the identical text.
    const CPlainStr strTime = CTimeStamp::Now().Format(kHistoryTimePattern);

    // Where every exec since the last poll has reached the tracker, a
    // running process still has the name of its row, and only new ids need
    // their name read.
    const bool bNamesCurrent = m_pObserver != nullptr && m_pObserver->TakeExecsComplete();
    const bool bListed = bNamesCurrent ? m_source.TakeSnapshotKnowing(m_snapshot, m_runningNames)
                                       : m_source.TakeSnapshot(m_snapshot);
    // The tracker itself always runs, so a snapshot without a single entry
    // means that enumeration failed, not that every process ended: ending
    // every row now would record a stop and a restart of everything.
    if (!bListed || m_snapshot.Empty()) {
        return;
    }

    // The ids seen, sorted after the walk: the sweep then goes through them
    // and the running table side by side, both in ascending id order.
    std::vector<uint32_t>& vecSeen = m_vecSeen;
    vecSeen.clear();
    for (const CProcessInfo& info : m_snapshot) {
        vecSeen.push_back(info.m_dwProcessId);
        auto it = m_mapRunning.find(info.m_dwProcessId);
        if (it != m_mapRunning.end()) {
            // Compared byte for byte: another name under a known id is
            // another program that the system gave the reused id.
            if (it->second.second == info.m_strName) {
                continue;
            }
            EndRow(it, strTime.m_pszText);
        }
        StartRow(info.m_dwProcessId, info.m_strName, strTime.m_pszText);
    }

    std::sort(vecSeen.begin(), vecSeen.end());
    auto itSeen = vecSeen.cbegin();
    for (auto it = m_mapRunning.begin(); it != m_mapRunning.end();) {
        itSeen = std::lower_bound(itSeen, vecSeen.cend(), it->first);
        if (itSeen == vecSeen.cend() || *itSeen != it->first) {
            it = EndRow(it, strTime.m_pszText);
        } else {
            ++it;
        }
    }
}

void CHistoryTracker::ProcessStarted(uint32_t dwProcessId, const char* pszSeenName) {
    // The name a poll would read now; the one the source saw when the
    // process has gone already.
    if (!m_source.LookUp(dwProcessId, m_strLookedUp)) {
        if (pszSeenName == nullptr) {
            return;
        }
        m_strLookedUp = pszSeenName;
    }
    const auto it = m_mapRunning.find(dwProcessId);
    if (it != m_mapRunning.end() && it->second.second == m_strLookedUp) {
        return;
    }
    const CPlainStr strTime = CTimeStamp::Now().Format(kHistoryTimePattern);
    if (it != m_mapRunning.end()) {
        EndRow(it, strTime.m_pszText);
    }
    StartRow(dwProcessId, m_strLookedUp, strTime.m_pszText);
}

void CHistoryTracker::ProcessExited(uint32_t dwProcessId) {
    const auto it = m_mapRunning.find(dwProcessId);
    if (it == m_mapRunning.end()) {
        return;
    }
    EndRow(it, CTimeStamp::Now().Format(kHistoryTimePattern).m_pszText);
}

void CHistoryTracker::StartRow(uint32_t dwProcessId, const std::string& strName,
                               const char* pszTime) {
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%u", static_cast<unsigned>(dwProcessId));
    const int nRow = m_list.InsertItem(m_list.GetItemCount(), szId);
    m_list.SetItemText(nRow, IHistoryList::kColumnProcess, strName.c_str());
    m_list.SetItemText(nRow, IHistoryList::kColumnStart, pszTime);
    // Kept even when the insertion failed (-1): the list ignores writes to a
    // row that does not exist.
    m_mapRunning.emplace(dwProcessId, std::make_pair(nRow, strName));
    if (m_pObserver != nullptr) {
        m_pObserver->RowStarted(dwProcessId);
    }
}

CHistoryTracker::RunningTable::iterator CHistoryTracker::EndRow(RunningTable::iterator it,
                                                                const char* pszTime) {
    m_list.SetItemText(it->second.first, IHistoryList::kColumnEnd, pszTime);
    const uint32_t dwProcessId = it->first;
    it = m_mapRunning.erase(it);
    if (m_pObserver != nullptr) {
        m_pObserver->RowEnded(dwProcessId);
    }
    return it;
}

const std::string* CHistoryTracker::CRunningNames::KnownName(uint32_t dwProcessId) const {
    const auto it = m_running.find(dwProcessId);
    return it != m_running.end() ? &it->second.second : nullptr;
}
