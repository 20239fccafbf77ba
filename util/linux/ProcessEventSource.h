#pragma once

#include <vector>

#include "util/ProcessEvent.h"

// A kernel source of process events, read from the program's event loop:
// when ReadyFd becomes readable, ReadReady appends what happened since the
// last call. ReadReady never blocks and may append nothing.
class IProcessEventSource {
public:
    virtual ~IProcessEventSource() = default;

    virtual int ReadyFd() const = 0;
    virtual void ReadReady(std::vector<SProcessEvent>& vecEvents) = 0;
};
