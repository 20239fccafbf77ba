#pragma once

#include <cstdint>

// One thing an event source saw happen to a process: it started or replaced
// its program (the tracker looks its name up), it ended, or it was forked
// (a copy of its parent, which most often replaces its program at once).
struct SProcessEvent {
    enum EKind { kStarted, kExited, kForked };

    EKind eKind;
    uint32_t dwProcessId;

    bool operator==(const SProcessEvent& other) const {
        return eKind == other.eKind && dwProcessId == other.dwProcessId;
    }
};
