#pragma once

#include <cstdint>
#include <string>

#include "util/ProcessDetails.h"
#include "util/ProcessEvent.h"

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
    // A process recorded as a copy of its parent (it had not exec'd by a
    // poll) has run a program of its own since: a new row, even when the
    // program is the same file, where its command line tells them apart.
    virtual void ProcessExecedAfterFork(uint32_t dwProcessId) {
        ProcessStarted(dwProcessId, nullptr);
    }
    // A process started or replaced its program, as the kernel told at the
    // exec: the program's path and the details, so nothing need be looked
    // up. bAfterForkCopy: a copy of its parent recorded at a poll, whose
    // exec is a new row even under the same name.
    virtual void ProcessExecRecorded(uint32_t dwProcessId, const SExecFacts& exec,
                                     bool bAfterForkCopy) {
        if (bAfterForkCopy) {
            ProcessExecedAfterFork(dwProcessId);
        } else {
            ProcessStarted(dwProcessId, exec.strPath.c_str());
        }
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
// End), and asked at each poll which listing of the processes it needs.
class IRunningObserver {
public:
    enum class EListing {
        // Every process with its name read: events may have been missed.
        kEveryName,
        // Every process with its name read, though the events are believed
        // to have told everything: a check of sources that cannot vouch for
        // the names of running processes (an exec under an old id). What
        // such a listing changes is what the events missed.
        kEveryNameChecking,
        // Every process, the names of running rows taken as they are:
        // every exec reached the tracker, so only new ids need a name. What
        // such a listing still changes is what the events missed.
        kNewIdsOnly,
        // None: the events told everything since the last listing.
        kNone,
    };

    virtual ~IRunningObserver() = default;
    virtual void RowStarted(uint32_t dwProcessId) = 0;
    virtual void RowEnded(uint32_t dwProcessId) = 0;
    virtual EListing TakeListing() = 0;
    // The row just started names the program its parent's running row
    // names: most likely a fork that has not exec'd yet, whose exec under
    // the same id may come later (told after RowStarted, by a tracker with
    // details, which name the parent; never for the rows of processes
    // running before the recording).
    virtual void RowIsCopyOfParent(uint32_t dwProcessId) { (void)dwProcessId; }
    // A name for a started process that has gone before the tracker could
    // look it up, when the sink was given none; false when there is none.
    virtual bool NameWhenGone(uint32_t /*dwProcessId*/, std::string& /*strName*/) { return false; }
};
