#pragma once

#include <cstdint>
#include <string>

#include "util/ProcessDetails.h"
#include "util/ProcessSnapshot.h"

// Names a caller already holds: for a process id it knows, the name that
// process had when last seen and still has (it has not replaced its
// program since); null for any other id.
class IKnownNames {
public:
    virtual ~IKnownNames() = default;
    virtual const std::string* KnownName(uint32_t dwProcessId) const = 0;
};

// Where the history tracker learns which processes run: one source per
// operating system (util/linux: /proc; util/win32: CProcessList over PSAPI
// and Toolhelp); tests serve their own.
class IProcessSource {
public:
    virtual ~IProcessSource() = default;

    // Replaces the snapshot's entries with the processes running now, each
    // with its id and name (the executable's full path where it can be read),
    // in the source's order. False, with the snapshot empty, when the source
    // could not list the processes at all.
    virtual bool TakeSnapshot(CProcessSnapshot& snapshot) = 0;

    // The same, except that a listed process with a known name keeps it
    // instead of having it read again. A source that cannot list without
    // reading names takes a plain snapshot.
    virtual bool TakeSnapshotKnowing(CProcessSnapshot& snapshot, const IKnownNames& known) {
        (void)known;
        return TakeSnapshot(snapshot);
    }

    // The name of one process now, as a snapshot would give it. False when
    // it does not exist (any more), has no program, or when the source
    // cannot look at one process on its own.
    virtual bool LookUp(uint32_t dwProcessId, std::string& strName) {
        (void)dwProcessId;
        (void)strName;
        return false;
    }

    // What the source can tell now of one process besides its name, for a
    // row just started under strName: where that name came from is judged
    // against it, and a process that no longer runs strName gets no command
    // line; request says what else is asked for. Facts that cannot be
    // read stay unknown; a source that reads none leaves the details empty.
    virtual void ReadDetails(uint32_t dwProcessId, const std::string& strName,
                             const SDetailsRequest& request, SProcessDetails& details) {
        (void)dwProcessId;
        (void)strName;
        (void)request;
        details.Clear();
    }
};

// The source of this build's operating system, for the program's life.
// Used from one thread at a time.
IProcessSource& DefaultProcessSource();
