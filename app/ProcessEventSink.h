#pragma once

#include <cstdint>

// What the history tracker takes from event sources between its polls: a
// process that started or replaced its program (the tracker looks its name
// up), and a process that ended.
class IProcessEventSink {
public:
    virtual ~IProcessEventSink() = default;
    virtual void ProcessStarted(uint32_t dwProcessId) = 0;
    virtual void ProcessExited(uint32_t dwProcessId) = 0;
};

// Told by the history tracker whenever an id enters or leaves its running
// table (a row gets its Start, a row gets its End).
class IRunningObserver {
public:
    virtual ~IRunningObserver() = default;
    virtual void RowStarted(uint32_t dwProcessId) = 0;
    virtual void RowEnded(uint32_t dwProcessId) = 0;
};
