#include "app/ProcessExitWaits.h"

#include "util/TimeStamp.h"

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
    // Rows come from polls only: every process the poll listed was made by
    // the time its first row starts, after the listing.
    if (!m_bSightTaken) {
        m_nSightUtcMs = ClockMsOf(CTimeStamp::Now()).UtcMs();
        m_bSightTaken = true;
    }
    const int64_t nSightUtcMs = m_nSightUtcMs;
    if (m_nStartsThisPoll < m_nMaxStartsPerPoll && m_mapPending.empty()) {
        StartWait(dwProcessId, nSightUtcMs);
    } else {
        m_deqPending.push_back(dwProcessId);
        m_mapPending[dwProcessId] = nSightUtcMs;
    }
}

IRunningObserver::EListing CProcessExitWaits::TakeListing() {
    m_nStartsThisPoll = 0;
    m_bSightTaken = false;
    while (!m_deqPending.empty() && m_nStartsThisPoll < m_nMaxStartsPerPoll) {
        const uint32_t dwProcessId = m_deqPending.front();
        m_deqPending.pop_front();
        // Only for a row that still runs: its end took it off the map.
        const auto it = m_mapPending.find(dwProcessId);
        if (it != m_mapPending.end()) {
            const int64_t nSightUtcMs = it->second;
            m_mapPending.erase(it);
            StartWait(dwProcessId, nSightUtcMs);
        }
    }
    // The processes of these rows have ended: the poll has its End, as for
    // any process it no longer sees, and then lists the newer process.
    if (!m_setTaken.empty()) {
        const std::set<uint32_t> setTaken = std::move(m_setTaken);
        m_setTaken.clear();
        for (const uint32_t dwProcessId : setTaken) {
            m_tracker.ProcessExited(dwProcessId);
        }
    }
    return EListing::kEveryName;
}

void CProcessExitWaits::StartWait(uint32_t dwProcessId, int64_t nSightUtcMs) {
    if (m_mapKeys.size() >= m_nMaxWaits) {
        return;
    }
    ++m_nStartsThisPoll;
    // 0 never names a wait, so a key that wrapped around is skipped.
    const uint32_t nKey = ++m_nLastKey != 0 ? m_nLastKey : ++m_nLastKey;
    int64_t nCreatedUtcMs = 0;
    if (!m_platform.Watch(dwProcessId, nKey, nCreatedUtcMs)) {
        return;
    }
    if (nCreatedUtcMs > nSightUtcMs + kClockSlackMs) {
        // Made after the row's process was seen: not the row's process, whose
        // end and exit code this one must not lend the row.
        m_platform.Unwatch(nKey);
        m_setTaken.insert(dwProcessId);
        return;
    }
    m_mapKeys.emplace(dwProcessId, nKey);
    m_mapIds.emplace(nKey, dwProcessId);
}

void CProcessExitWaits::RowEnded(uint32_t dwProcessId) {
    m_mapPending.erase(dwProcessId);
    m_setTaken.erase(dwProcessId);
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
