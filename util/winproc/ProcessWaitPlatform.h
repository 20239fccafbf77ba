#pragma once

#include <cstdint>

// Told, on the GUI thread, that a watched process has ended.
class IProcessExitSink {
public:
    virtual ~IProcessExitSink() = default;
    virtual void WatchedProcessExited(uint32_t nKey) = 0;
};

// What the system offers for waiting on single processes: Windows opens a
// process (synchronise and limited query rights only, which a user has over
// most processes it can see) and waits on the handle off the GUI thread,
// the end coming back to the GUI thread through the sink. A handle also
// pins the process id, so the id cannot go to another process while it is
// watched; before it was opened, the id may have gone to another process
// already, which its creation time tells.
class IProcessWaitPlatform {
public:
    virtual ~IProcessWaitPlatform() = default;
    // Where ends are reported; set once before the first Watch.
    virtual void SetSink(IProcessExitSink* pSink) = 0;
    // Opens the process and waits for its end, reported with nKey; false
    // when it cannot be opened, its creation time read (nCreatedUtcMs, in
    // milliseconds since 1970 UTC) or it cannot be waited on.
    virtual bool Watch(uint32_t dwProcessId, uint32_t nKey, int64_t& nCreatedUtcMs) = 0;
    // Stops waiting and closes the handle; an end already on its way to
    // the sink may still arrive.
    virtual void Unwatch(uint32_t nKey) = 0;
    // The exit code of a watched process that has ended: whatever code it
    // ended with, STILL_ACTIVE's 259 included.
    virtual bool ExitCode(uint32_t nKey, uint32_t& dwExitCode) = 0;
};
