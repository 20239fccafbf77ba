#pragma once

#include <cstdint>
#include <vector>

#include "util/linux/ProcessEventSource.h"

// The kernel's process connector (netlink): every exec and every exit of a
// process on the machine, as it happens. Listening needs CAP_NET_ADMIN in
// the initial namespaces (root, in practice).
//
// A fork is not reported as a start: nearly every fork is followed at once
// by an exec, and recording the forked copy under its parent's name for the
// moment between the two would add a row per program started. A process
// that forks and never execs is left to the poll, as before. The fork is
// reported as such (kForked), for the parent it names.
class CProcConnector : public IProcessEventSource {
public:
    CProcConnector();
    ~CProcConnector() override;
    CProcConnector(const CProcConnector&) = delete;
    CProcConnector& operator=(const CProcConnector&) = delete;

    // False when the kernel refused the socket or the subscription.
    bool IsReady() const { return m_nSocket >= 0; }

    int ReadyFd() const override { return m_nSocket; }
    // kStarted for an exec, kExited for the exit of a whole process with
    // its wait status (the exits of its other threads are left out),
    // kForked for a new process (not a new thread). When the socket's buffer
    // overflowed, events are lost; the poll covers them.
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;
    // True once after events were lost (the socket's buffer overflowed).
    bool TakeLost() override {
        const bool bLost = m_bLost;
        m_bLost = false;
        return bLost;
    }

private:
    bool Subscribe(bool bListen);

    int m_nSocket = -1;
    bool m_bLost = false;
    std::vector<char> m_vecBuffer;
};
