#pragma once

#include "util/ProcessSnapshot.h"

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
};

// The source of this build's operating system, for the program's life.
// Used from one thread at a time.
IProcessSource& DefaultProcessSource();
