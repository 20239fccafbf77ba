#pragma once

#include <cstdint>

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

    bool operator==(const SProcessEvent& other) const {
        return eKind == other.eKind && dwProcessId == other.dwProcessId;
    }
};
