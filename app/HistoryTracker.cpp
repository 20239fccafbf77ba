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

    // The tracker itself always runs, so a snapshot without a single entry
    // means that enumeration failed, not that every process ended: ending
    // every row now would record a stop and a restart of everything.
    if (!m_source.TakeSnapshot(m_snapshot) || m_snapshot.Empty()) {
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
            m_list.SetItemText(it->second.first, IHistoryList::kColumnEnd, strTime.m_pszText);
            m_mapRunning.erase(it);
        }
        char szId[16];
        std::snprintf(szId, sizeof(szId), "%u", static_cast<unsigned>(info.m_dwProcessId));
        const int nRow = m_list.InsertItem(m_list.GetItemCount(), szId);
        m_list.SetItemText(nRow, IHistoryList::kColumnProcess, info.m_strName.c_str());
        m_list.SetItemText(nRow, IHistoryList::kColumnStart, strTime.m_pszText);
        // Kept even when the insertion failed (-1): the list ignores writes
        // to a row that does not exist.
        m_mapRunning.emplace(info.m_dwProcessId, std::make_pair(nRow, info.m_strName));
    }

    std::sort(vecSeen.begin(), vecSeen.end());
    auto itSeen = vecSeen.cbegin();
    for (auto it = m_mapRunning.begin(); it != m_mapRunning.end();) {
        itSeen = std::lower_bound(itSeen, vecSeen.cend(), it->first);
        if (itSeen == vecSeen.cend() || *itSeen != it->first) {
            m_list.SetItemText(it->second.first, IHistoryList::kColumnEnd, strTime.m_pszText);
            it = m_mapRunning.erase(it);
        } else {
            ++it;
        }
    }
}
