#include "app/ProcessExitWaits.h"

CProcessExitWaits::CProcessExitWaits(CHistoryTracker& tracker, IProcessWaitPlatform& platform,
                                     size_t nMaxWaits, size_t nMaxStartsPerPoll)
    : m_tracker(tracker),
      m_platform(platform),
      m_nMaxWaits(nMaxWaits),
      m_nMaxStartsPerPoll(nMaxStartsPerPoll) {
    m_platform.SetSink(this);
    m_tracker.SetRunningObserver(this);
}

CProcessExitWaits::~CProcessExitWaits() {
    m_tracker.SetRunningObserver(nullptr);
    for (const auto& entry : m_mapIds) {
        m_platform.Unwatch(entry.first);
    }
    m_platform.SetSink(nullptr);
}

void CProcessExitWaits::RowStarted(uint32_t dwProcessId) {
    // A row that starts under an id still watched replaced the id's row
    // (another program under a reused id): the old wait goes first.
    RowEnded(dwProcessId);
    if (m_nStartsThisPoll < m_nMaxStartsPerPoll && m_deqPending.empty()) {
        StartWait(dwProcessId);
    } else {
        m_deqPending.push_back(dwProcessId);
    }
}

IRunningObserver::EListing CProcessExitWaits::TakeListing() {
    m_nStartsThisPoll = 0;
    while (!m_deqPending.empty() && m_nStartsThisPoll < m_nMaxStartsPerPoll) {
        const uint32_t dwProcessId = m_deqPending.front();
        m_deqPending.pop_front();
        // Only for a row that still runs and has no wait yet.
        if (m_tracker.Running().count(dwProcessId) != 0 && !IsWatching(dwProcessId)) {
            StartWait(dwProcessId);
        }
    }
    return EListing::kEveryName;
}

void CProcessExitWaits::StartWait(uint32_t dwProcessId) {
    if (m_mapKeys.size() >= m_nMaxWaits) {
        return;
    }
    ++m_nStartsThisPoll;
    // 0 never names a wait, so a key that wrapped around is skipped.
    const uint32_t nKey = ++m_nLastKey != 0 ? m_nLastKey : ++m_nLastKey;
    if (m_platform.Watch(dwProcessId, nKey)) {
        m_mapKeys.emplace(dwProcessId, nKey);
        m_mapIds.emplace(nKey, dwProcessId);
    }
}

void CProcessExitWaits::RowEnded(uint32_t dwProcessId) {
    const auto it = m_mapKeys.find(dwProcessId);
    if (it == m_mapKeys.end()) {
        return;
    }
    m_platform.Unwatch(it->second);
    m_mapIds.erase(it->second);
    m_mapKeys.erase(it);
}

void CProcessExitWaits::WatchedProcessExited(uint32_t nKey) {
    // An end that was already on its way when its row ended names a key
    // that is gone.
    const auto it = m_mapIds.find(nKey);
    if (it == m_mapIds.end() || !m_bWritingEnds) {
        return;
    }
    const uint32_t dwProcessId = it->second;
    // The code goes with the End into the row's details.
    SExitStatus exit;
    uint32_t dwExitCode = 0;
    if (m_platform.ExitCode(nKey, dwExitCode)) {
        exit.eKind = SExitStatus::kCode;
        exit.nValue = static_cast<int32_t>(dwExitCode);
    }
    // Ends the row, whose RowEnded gives the handle back; a wait whose row
    // has gone already is given back here.
    const bool bRunning = m_tracker.Running().count(dwProcessId) != 0;
    m_tracker.ProcessExitedWith(dwProcessId, exit);
    RowEnded(dwProcessId);
    if (bRunning && m_fnOnEndWritten) {
        m_fnOnEndWritten();
    }
}
