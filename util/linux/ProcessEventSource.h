#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/linux/ExecWitness.h"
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

    // A source of every exec of the machine (or of exec paths): how many of
    // its events were lost since the last call, 0 when none. The others
    // cannot tell, and say so (kLossUnknown).
    static constexpr uint64_t kLossUnknown = ~static_cast<uint64_t>(0);
    virtual uint64_t TakeLost() { return kLossUnknown; }
    // A source of every exec: the command name the process set for itself
    // last (prctl or its comm file), when the source heard of it.
    virtual bool CommandName(uint32_t dwProcessId, std::string& strCommand) {
        (void)dwProcessId;
        (void)strCommand;
        return false;
    }
    // A source of exec paths: the program path the last exec of that
    // process ran, when it agrees with what the kernel witnessed of that
    // program; what was noted for the process is taken (so asked once).
    // False when no noted path agrees.
    virtual bool TakeExecPath(uint32_t dwProcessId, const SExecWitness& witness,
                              std::string& strPath) {
        (void)dwProcessId;
        (void)witness;
        (void)strPath;
        return false;
    }
    // A source of ends: what the kernel said of the program an ended
    // process ran (its command name and program file as it ended), taken;
    // false when it said nothing of that process (yet).
    virtual bool TakeEndedProgram(uint32_t dwProcessId, SExecWitness& witness) {
        (void)dwProcessId;
        (void)witness;
        return false;
    }
    // A source that watches single processes: the history holds that
    // process as running from now on, or no longer.
    virtual void WatchProcess(uint32_t dwProcessId) { (void)dwProcessId; }
    virtual void UnwatchProcess(uint32_t dwProcessId) { (void)dwProcessId; }
    // That process ended, or its exec was handled: a source that would look
    // at it again, or keeps something of it, drops it.
    virtual void ForgetProcess(uint32_t dwProcessId) { (void)dwProcessId; }
    // Once per poll: a source that follows the system (new mounts) looks.
    virtual void OnPoll() {}

    // A source that looks at every new id (the start probe): true when each
    // id allocated since the last call was, or is about to be, looked at;
    // false when some were passed over (too many at once, a look cut short).
    // The others cannot tell, and say false.
    virtual bool TakeEveryIdSeen() { return false; }
    // A source that watches single processes: true when every process it
    // was asked to watch, and not since told to unwatch, is watched; false
    // when one was declined (gone already, past a budget), whose end only a
    // listing can then see. The others watch nothing, and say false.
    virtual bool WatchesEveryOne() const { return false; }

    // A source whose kernel wakes the reader only when the reader had taken
    // everything: once a read found events, the reader reads it again every
    // DrainPeriodMs while events flow, and tells it so (SetDraining), which
    // spares a wake-up per event; a read that finds nothing goes back to
    // wake-ups. 0: a source read at each wake-up.
    virtual int DrainPeriodMs() const { return 0; }
    virtual void SetDraining(bool bDraining) { (void)bDraining; }
};
