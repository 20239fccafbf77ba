#pragma once

#include <cstdint>

#include "util/ProcessDetails.h"

// What the history tracker takes from event sources between its polls: a
// process that started or replaced its program (the tracker looks its name
// up; pszSeenName, when not null, is the program a source saw it start, the
// name to use when the process has already gone), and a process that ended.
class IProcessEventSink {
public:
    virtual ~IProcessEventSink() = default;
    virtual void ProcessStarted(uint32_t dwProcessId, const char* pszSeenName) = 0;
    virtual void ProcessExited(uint32_t dwProcessId) = 0;
    // A process ended, and how (sources that know it).
    virtual void ProcessExitedWith(uint32_t dwProcessId, const SExitStatus& status) {
        (void)status;
        ProcessExited(dwProcessId);
    }
    // A new process was made as a copy of its parent; its program and its
    // row come with its exec, if any.
    virtual void ProcessForked(uint32_t dwProcessId, uint32_t dwParentId) {
        (void)dwProcessId;
        (void)dwParentId;
    }
};

// The event capture as the history tracker sees it: told whenever an id
// enters or leaves the running table (a row gets its Start, a row gets its
// End), and asked at each poll whether the names of that table are current.
class IRunningObserver {
public:
    virtual ~IRunningObserver() = default;
    virtual void RowStarted(uint32_t dwProcessId) = 0;
    virtual void RowEnded(uint32_t dwProcessId) = 0;
    // True when every exec since the previous call has reached the tracker,
    // so that a running process still has the name in its row and the poll
    // need not read it again.
    virtual bool TakeExecsComplete() = 0;
};
