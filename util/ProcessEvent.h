#pragma once

#include <cstdint>
#include <string>

#include "util/ProcessDetails.h"

// What the kernel told of an exec as it happened: the program's path (the
// file the exec opened) and the process's parent, user and arguments, so
// that nothing of it need be read from /proc afterwards.
struct SExecFacts {
    std::string strPath;
    SProcessDetails details;
};

// One thing an event source saw happen to a process: it started or replaced
// its program (the tracker looks its name up), it ended, or it was forked
// (a copy of its parent, dwParentId, which most often replaces its program
// at once).
struct SProcessEvent {
    enum EKind { kStarted, kExited, kForked };

    EKind eKind;
    uint32_t dwProcessId;
    // kExited: the kernel's wait status, where the source knows it.
    bool bHasWaitStatus = false;
    int nWaitStatus = 0;
    // kForked: the process it was copied from.
    uint32_t dwParentId = 0;
    // kStarted: what the exec told, where the source took it in the
    // kernel; held by the source until its next ReadReady.
    const SExecFacts* pExec = nullptr;

    bool operator==(const SProcessEvent& other) const {
        return eKind == other.eKind && dwProcessId == other.dwProcessId;
    }
};
