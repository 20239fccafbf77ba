#include "app/HistoryTracker.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "util/ProcessInfo.h"
#include "util/TimeStamp.h"

namespace {

// Forked processes that neither exec nor exit (as far as the events tell)
// are forgotten past this many.
constexpr size_t kMostForkParents = 65536;

}  // namespace

CHistoryTracker::CHistoryTracker(CHistory& history, IProcessSource& source)
    : m_history(history), m_source(source) {}

void CHistoryTracker::Poll() {
    // Where every exec since the last poll has reached the tracker, a
    // running process still has the name of its row, and only new ids need
    // their name read; where the events told everything, no listing at all.
    using EListing = IRunningObserver::EListing;
    const EListing eListing =
        m_pObserver != nullptr ? m_pObserver->TakeListing() : EListing::kEveryName;
    if (eListing == EListing::kNone) {
        return;
    }
    // Taken once, before the snapshot: every row this poll writes carries
    // the identical time.
    const SClockMs time = Now();
    const bool bListed = eListing == EListing::kNewIdsOnly
                             ? m_source.TakeSnapshotKnowing(m_snapshot, m_runningNames)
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
    const size_t nChangesBefore = m_nChanges;
    for (const CProcessInfo& info : m_snapshot) {
        vecSeen.push_back(info.m_dwProcessId);
        auto it = m_mapRunning.find(info.m_dwProcessId);
        if (it != m_mapRunning.end()) {
            // Compared byte for byte: another name under a known id is
            // another program, run by the same process since its exec or by
            // another process that the system gave the reused id.
            if (it->second.second == info.m_strName) {
                continue;
            }
            if (m_bKeepDetails) {
                // The process a listing caught before its exec, now running
                // its new program, or another process under the reused id.
                m_source.ReadDetails(info.m_dwProcessId, info.m_strName,
                                     SDetailsRequest{/*bStartedAt=*/true}, m_renamed);
                if (StartedByRow(it->second.first, m_renamed)) {
                    KeepParentAcrossExec(it);
                }
                m_renamed.bHasStartedAt = false;
                EndRow(it, time);
                StartRow(info.m_dwProcessId, info.m_strName, time, &m_renamed);
                continue;
            }
            EndRow(it, time);
        }
        StartRow(info.m_dwProcessId, info.m_strName, time, nullptr, m_bFirstListing);
    }
    m_bFirstListing = false;

    std::sort(vecSeen.begin(), vecSeen.end());
    auto itSeen = vecSeen.cbegin();
    for (auto it = m_mapRunning.begin(); it != m_mapRunning.end();) {
        itSeen = std::lower_bound(itSeen, vecSeen.cend(), it->first);
        if (itSeen == vecSeen.cend() || *itSeen != it->first) {
            it = EndRow(it, time);
        } else {
            ++it;
        }
    }
    if (eListing == EListing::kNewIdsOnly || eListing == EListing::kEveryNameChecking) {
        m_nMissedByEvents += m_nChanges - nChangesBefore;
    }
    if (m_nMaxRows > 0 && m_history.Count() > m_nMaxRows) {
        DropOldestEnded(m_nMaxRows);
    }
}

void CHistoryTracker::LimitRows(int nMaxRows, std::function<void()> fnFirstDrop) {
    m_nMaxRows = nMaxRows > 0 ? nMaxRows : 0;
    m_nDropBatch = std::max(1, std::min(m_nMaxRows / 100, 10000));
    m_fnFirstDrop = std::move(fnFirstDrop);
}

void CHistoryTracker::LimitArgsBytes(size_t nMaxBytes, std::function<void()> fnFirstDrop) {
    m_history.Details().LimitArgsBytes(nMaxBytes, std::move(fnFirstDrop));
}

std::string CHistoryTracker::ArgsLimitNote(size_t nMaxBytes) {
    return "the command lines kept have reached --max-args-bytes " + std::to_string(nMaxBytes) +
           ": from now on the oldest ended rows lose theirs";
}

std::string CHistoryTracker::RowLimitNote(int nMaxRows) {
    return "the history has reached --max-rows " + std::to_string(nMaxRows) +
           ": from now on its oldest ended rows leave it, in memory and in the CSV file";
}

void CHistoryTracker::DropOldestEnded(int nTarget) {
    int nExcess = m_history.Count() - nTarget;
    if (nExcess <= 0) {
        return;
    }
    // The ended rows are those between the running ones: the oldest runs of
    // them go, front first.
    std::vector<int>& vecRunning = m_vecRunningRows;
    vecRunning.clear();
    for (const auto& entry : m_mapRunning) {
        if (entry.second.first >= 0) {
            vecRunning.push_back(entry.second.first);
        }
    }
    std::sort(vecRunning.begin(), vecRunning.end());
    vecRunning.push_back(m_history.Count());
    std::vector<std::pair<int, int>>& vecRanges = m_vecDropRanges;
    vecRanges.clear();
    int nNext = 0;
    for (const int nRunningRow : vecRunning) {
        const int nCount = std::min(nRunningRow - nNext, nExcess);
        if (nCount > 0) {
            vecRanges.emplace_back(nNext, nCount);
            nExcess -= nCount;
        }
        if (nExcess == 0) {
            break;
        }
        nNext = nRunningRow + 1;
    }
    if (vecRanges.empty()) {
        return;  // nothing but running rows
    }
    // Last range first: the ones before it keep their indexes.
    for (auto it = vecRanges.rbegin(); it != vecRanges.rend(); ++it) {
        m_history.DropRows(it->first, it->second);
    }
    for (auto& entry : m_mapRunning) {
        int& nRow = entry.second.first;
        int nDeletedBefore = 0;
        for (const auto& range : vecRanges) {
            if (range.first > nRow) {
                break;
            }
            nDeletedBefore += range.second;
        }
        nRow -= nDeletedBefore;
    }
    if (!m_bDropped) {
        m_bDropped = true;
        if (m_fnFirstDrop) {
            m_fnFirstDrop();
        }
    }
}

void CHistoryTracker::ProcessStarted(uint32_t dwProcessId, const char* pszSeenName) {
    StartFromEvent(dwProcessId, pszSeenName, false);
}

void CHistoryTracker::ProcessExecedAfterFork(uint32_t dwProcessId) {
    StartFromEvent(dwProcessId, nullptr, true);
}

void CHistoryTracker::StartFromEvent(uint32_t dwProcessId, const char* pszSeenName,
                                     bool bNewProgram) {
    // The name a poll would read now; the one the source saw when the
    // process has gone already.
    const bool bLookedUp = m_source.LookUp(dwProcessId, m_strLookedUp);
    if (!bLookedUp) {
        if (pszSeenName != nullptr) {
            m_strLookedUp = pszSeenName;
        } else if (m_pObserver == nullptr ||
                   !m_pObserver->NameWhenGone(dwProcessId, m_strLookedUp)) {
            return;
        }
    }
    const auto it = m_mapRunning.find(dwProcessId);
    const SProcessDetails* pKnown = nullptr;
    if (it != m_mapRunning.end() && it->second.second == m_strLookedUp) {
        // Under the same name a new program shows in its command line
        // alone; a copy that a poll caught once its exec was done has the
        // row's already.
        if (!bNewProgram || !bLookedUp || !m_bKeepDetails) {
            return;
        }
        m_source.ReadDetails(dwProcessId, m_strLookedUp, SDetailsRequest{}, m_renamed);
        if (!m_history.RowWithoutTexts(it->second.first, m_rowDetails) ||
            m_history.Details().SameArgs(it->second.first, m_renamed)) {
            return;
        }
        pKnown = &m_renamed;
    }
    const SClockMs time = Now();
    // A process gone before its look-up: what is known is its name, from
    // the file the kernel opened for its exec or, in brackets, the command
    // name it had, and a parent it still had.
    SProcessDetails gone;
    if (!bLookedUp) {
        gone.eNameSource = !m_strLookedUp.empty() && m_strLookedUp.front() == '['
                               ? ENameSource::kCommand
                               : ENameSource::kExe;
    }
    if (it != m_mapRunning.end()) {
        KeepParentAcrossExec(it);
        EndRow(it, time);
    }
    StartRow(dwProcessId, m_strLookedUp, time, bLookedUp ? pKnown : &gone);
}

void CHistoryTracker::ProcessExecRecorded(uint32_t dwProcessId, const SExecFacts& exec,
                                          bool bAfterForkCopy) {
    m_recorded = exec.details;
    if (m_recorded.strArgs.size() > SProcessDetails::kMaxArgsBytes) {
        m_recorded.strArgs.resize(SProcessDetails::kMaxArgsBytes);
        m_recorded.bArgsCut = true;
    }
    const auto it = m_mapRunning.find(dwProcessId);
    if (it != m_mapRunning.end() && it->second.second == exec.strPath) {
        // Under the same name a new program shows in its command line
        // alone, as in StartFromEvent; the store tells it also where it
        // keeps no command lines.
        if (!bAfterForkCopy || !m_bKeepDetails ||
            m_history.Details().SameArgs(it->second.first, m_recorded)) {
            return;
        }
    }
    const SClockMs time = Now();
    if (it != m_mapRunning.end()) {
        KeepParentAcrossExec(it);
        EndRow(it, time);
    }
    StartRow(dwProcessId, exec.strPath, time, &m_recorded);
}

bool CHistoryTracker::StartedByRow(int nRow, const SProcessDetails& details) {
    // The row was written once the process had started; a process the
    // system started later is another one. The kernel counts start times in
    // clock ticks from boot: kStartSlackMs allows for both.
    constexpr int64_t kStartSlackMs = 50;
    return details.bHasStartedAt && m_history.RowWithoutTexts(nRow, m_rowDetails) &&
           details.nStartedAtMs <= m_rowDetails.StartUtcMs() + kStartSlackMs;
}

void CHistoryTracker::KeepParentAcrossExec(RunningTable::iterator it) {
    // A fork the events reported since is newer than the row.
    if (m_bKeepDetails && m_mapForkParents.count(it->first) == 0 &&
        m_history.RowWithoutTexts(it->second.first, m_rowDetails) && m_rowDetails.bHasParent) {
        m_mapForkParents[it->first] = m_rowDetails.dwParentId;
    }
}

void CHistoryTracker::ProcessExited(uint32_t dwProcessId) {
    EndRunning(dwProcessId, SExitStatus());
}

void CHistoryTracker::ProcessExitedWith(uint32_t dwProcessId, const SExitStatus& status) {
    EndRunning(dwProcessId, status);
}

void CHistoryTracker::ProcessForked(uint32_t dwProcessId, uint32_t dwParentId) {
    if (m_mapForkParents.size() >= kMostForkParents) {
        m_mapForkParents.clear();
    }
    m_mapForkParents[dwProcessId] = dwParentId;
}

void CHistoryTracker::EndRunning(uint32_t dwProcessId, const SExitStatus& exit) {
    m_mapForkParents.erase(dwProcessId);
    const auto it = m_mapRunning.find(dwProcessId);
    if (it == m_mapRunning.end()) {
        return;
    }
    EndRow(it, Now(), exit);
}

SClockMs CHistoryTracker::Now() {
    return ClockMsOf(CTimeStamp::Now());
}

void CHistoryTracker::StartRow(uint32_t dwProcessId, const std::string& strName,
                               const SClockMs& time, const SProcessDetails* pKnown,
                               bool bPreexisting) {
    // The fork's parent is the one that made it; /proc may already say
    // another (a parent that ended hands its children on).
    const auto itFork = m_mapForkParents.find(dwProcessId);
    if (!m_bKeepDetails) {
        m_details = SProcessDetails();
    } else if (pKnown != nullptr) {
        m_details = *pKnown;
    } else {
        SDetailsRequest request;
        request.bStartedAt = bPreexisting;
        request.bParentKnown = itFork != m_mapForkParents.end();
        m_source.ReadDetails(dwProcessId, strName, request, m_details);
    }
    if (m_bKeepDetails && itFork != m_mapForkParents.end()) {
        m_details.bHasParent = true;
        m_details.dwParentId = itFork->second;
        m_mapForkParents.erase(itFork);
    }
    const int nRow = m_history.AddRow(dwProcessId, strName, m_details, time, bPreexisting);
    // Kept even when the row could not be added (-1): ending it changes
    // nothing.
    m_mapRunning.emplace(dwProcessId, std::make_pair(nRow, strName));
    ++m_nChanges;
    if (m_pObserver != nullptr) {
        m_pObserver->RowStarted(dwProcessId);
        // The details name the parent; its running row tells what it runs.
        if (m_bKeepDetails && !bPreexisting && m_details.bHasParent) {
            const auto itParent = m_mapRunning.find(m_details.dwParentId);
            if (itParent != m_mapRunning.end() && itParent->first != dwProcessId &&
                itParent->second.second == strName) {
                m_pObserver->RowIsCopyOfParent(dwProcessId);
            }
        }
    }
    if (m_nMaxRows > 0 && m_history.Count() - m_nMaxRows >= m_nDropBatch) {
        DropOldestEnded(m_nMaxRows);
    }
}

CHistoryTracker::RunningTable::iterator CHistoryTracker::EndRow(RunningTable::iterator it,
                                                                const SClockMs& time,
                                                                const SExitStatus& exit) {
    m_history.EndRow(it->second.first, time, exit);
    const uint32_t dwProcessId = it->first;
    it = m_mapRunning.erase(it);
    ++m_nChanges;
    if (m_pObserver != nullptr) {
        m_pObserver->RowEnded(dwProcessId);
    }
    return it;
}

const std::string* CHistoryTracker::CRunningNames::KnownName(uint32_t dwProcessId) const {
    const auto it = m_running.find(dwProcessId);
    return it != m_running.end() ? &it->second.second : nullptr;
}
