#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/ProcessEvent.h"

// A kernel source of process events, read from the program's event loop:
// when ReadyFd becomes readable, ReadReady appends what happened since the
// last call. ReadReady never blocks and may append nothing.
//
// Beside its events, a source answers what the capture asks of its kind:
// the defaults are those of a source that knows nothing more.
class IProcessEventSource {
public:
    virtual ~IProcessEventSource() = default;

    virtual int ReadyFd() const = 0;
    virtual void ReadReady(std::vector<SProcessEvent>& vecEvents) = 0;

    // A source of every exec of the machine: true once after some of its
    // events were lost. The others cannot tell, and say so.
    virtual bool TakeLost() { return true; }
    // A source of exec paths: the program path the last exec of that
    // process ran, taken (so asked once); false when none was noted.
    virtual bool TakeExecPath(uint32_t dwProcessId, std::string& strPath) {
        (void)dwProcessId;
        (void)strPath;
        return false;
    }
    // A source that watches single processes: the history holds that
    // process as running from now on, or no longer.
    virtual void WatchProcess(uint32_t dwProcessId) { (void)dwProcessId; }
    virtual void UnwatchProcess(uint32_t dwProcessId) { (void)dwProcessId; }
    // That process ended: a source that would look at it again drops it.
    virtual void ForgetProcess(uint32_t dwProcessId) { (void)dwProcessId; }
};
