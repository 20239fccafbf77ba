#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/HistoryTracker.h"
#include "app/ProcessEventSink.h"
#include "app/RecordingSession.h"
#include "util/winproc/ProcessWaitPlatform.h"

// Exact ends on Windows, the recording session's event feed there: every
// row the tracker starts gets a wait on its process, up to kMaxWaits at a
// time; the process's end writes End at once and keeps its exit code. Rows
// whose process could not be opened, or past the bound, end at the poll
// that no longer sees them, as before, with no exit status. A row that ends
// (by the wait or by a poll) gives its handle back. The exit code reaches
// the tracker with the End (ProcessExitedWith), which keeps it in the row's
// details.
//
// A process is followed only when the system made it before the listing
// that found its row was done: a later one took the id of the row's
// process, which has ended since. That row ends at the next poll, whose
// listing then gives the newer process a row (and a wait) of its own. Rows
// come from polls alone (Windows tells of no process events): the clock
// read at the first row a poll starts, after its listing, is the sight of
// all its rows.
class CProcessExitWaits : public IEventFeed, public IRunningObserver, private IProcessExitSink {
public:
    // Handles held at most: each costs a kernel handle and a share of a
    // wait thread (the system's pool waits on up to 63 handles per thread).
    static constexpr size_t kMaxWaits = 2048;
    // Waits started in one step of the GUI thread at most: opening and
    // registering one costs some 0.65 ms under Wine, so a first poll that
    // finds 2,000 processes starts theirs over eight polls rather than
    // holding the window for over a second. The rest wait their turn in
    // the order they started, and end by the poll until then.
    static constexpr size_t kMaxStartsPerPoll = 256;
    // How far a creation time may lie past the sight of its row and still
    // be the row's process: the system's clock moves in ticks of 15.6 ms,
    // and the two readings may come from either side of one.
    static constexpr int64_t kClockSlackMs = 32;

    CProcessExitWaits(CHistoryTracker& tracker, IProcessWaitPlatform& platform,
                      size_t nMaxWaits = kMaxWaits, size_t nMaxStartsPerPoll = kMaxStartsPerPoll);
    ~CProcessExitWaits() override;
    CProcessExitWaits(const CProcessExitWaits&) = delete;
    CProcessExitWaits& operator=(const CProcessExitWaits&) = delete;

    // IRunningObserver
    void RowStarted(uint32_t dwProcessId) override;
    void RowEnded(uint32_t dwProcessId) override;
    // Called at the start of each poll: starts the waits that had to wait
    // their turn and ends the rows whose id went to a newer process.
    // Nothing replaces a Windows process's program, but names are read at
    // every poll as without waits: always every name.
    EListing TakeListing() override;

    // IEventFeed: while polling is stopped the list must not change: ends
    // that arrive then are dropped, and the first poll after the restart
    // ends those rows.
    void SetActive(bool bActive) override { m_bWritingEnds = bActive; }
    std::string Description() const override { return "exit waits"; }
    ECaptureMode CaptureMode() const override { return ECaptureMode::kExitWaits; }
    // Called after a wait has written an End (the window's title counts
    // change then, between polls).
    void SetOnEndWritten(std::function<void()> fnOnEndWritten) {
        m_fnOnEndWritten = std::move(fnOnEndWritten);
    }

    size_t WaitCount() const { return m_mapKeys.size(); }
    size_t PendingCount() const { return m_mapPending.size(); }
    bool IsWatching(uint32_t dwProcessId) const { return m_mapKeys.count(dwProcessId) != 0; }

private:
    // IProcessExitSink
    void WatchedProcessExited(uint32_t nKey) override;
    // nSightUtcMs: when the row's process was last known to run.
    void StartWait(uint32_t dwProcessId, int64_t nSightUtcMs);

    CHistoryTracker& m_tracker;
    IProcessWaitPlatform& m_platform;
    const size_t m_nMaxWaits;
    const size_t m_nMaxStartsPerPoll;
    size_t m_nStartsThisPoll = 0;
    // The clock after this poll's listing, in milliseconds since 1970 UTC.
    int64_t m_nSightUtcMs = 0;
    bool m_bSightTaken = false;
    // Rows still to be watched, in the order they started (an id may be
    // there twice; the map holds its current row): id -> sight.
    std::deque<uint32_t> m_deqPending;
    std::map<uint32_t, int64_t> m_mapPending;
    // Running rows whose id went to a newer process.
    std::set<uint32_t> m_setTaken;
    uint32_t m_nLastKey = 0;
    bool m_bWritingEnds = true;
    std::function<void()> m_fnOnEndWritten;
    std::map<uint32_t, uint32_t> m_mapKeys;  // process id -> key
    std::map<uint32_t, uint32_t> m_mapIds;   // key -> process id
};
