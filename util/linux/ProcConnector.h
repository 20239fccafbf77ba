#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/linux/ProcessEventSource.h"
#include "util/linux/ProcThreadGroup.h"

// The kernel's process connector (netlink): every fork, exec and exit of a
// process on the machine, as it happens. Listening needs CAP_NET_ADMIN in
// the initial namespaces (root, in practice); once the socket is bound the
// right is no longer needed.
//
// A fork is reported as kForked (with its parent), not as a start: nearly
// every fork is followed at once by an exec, and recording the forked copy
// under its parent's name for the moment between the two would add a row
// per program started.
//
// A process ends with its last thread. The kernel reports the end of each
// thread; when the first one (whose id is the process's) ends while others
// run on, the process is noted and ends at the end of the thread that
// leaves none running, with the wait status its parent gets.
//
// Only messages from the kernel (sender port 0) and of a valid length are
// read. The connector numbers its messages per CPU, so a gap in the numbers
// counts the events lost when the socket's buffer overflowed.
class CProcConnector : public IProcessEventSource {
public:
    CProcConnector();
    ~CProcConnector() override;
    CProcConnector(const CProcConnector&) = delete;
    CProcConnector& operator=(const CProcConnector&) = delete;

    // False when the kernel refused the socket or the subscription.
    bool IsReady() const { return m_nSocket >= 0; }
    // The socket's netlink port, where the kernel sends (tests).
    uint32_t Port() const { return m_dwPort; }

    int ReadyFd() const override { return m_nSocket; }
    // kStarted for an exec, kExited for the exit of a whole process (with
    // its last thread) with its wait status, kForked for a new process with
    // its parent (threads are left out). When the socket's buffer
    // overflowed, events are lost; the poll covers them.
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;
    // The same for one datagram already received from the kernel.
    void ReadDatagram(const char* pData, size_t nLength, std::vector<SProcessEvent>& vecEvents);

    // How many events were lost since the last call (at least 1 when the
    // socket said it overflowed without the count showing); 0 when none.
    uint64_t TakeLost() override;
    // The command name a process last set for itself (prctl or its comm
    // file), as the kernel reported it; false when it set none.
    bool CommandName(uint32_t dwProcessId, std::string& strCommand) override;
    // Past this many command names kept, they are forgotten.
    static constexpr size_t kMostCommands = 65536;

    // How the threads of a process whose first thread ended are looked at
    // (ReadThreadGroup; tests script it).
    void SetThreadGroupReader(std::function<SThreadGroup(uint32_t)> fnRead) {
        m_fnReadThreadGroup = std::move(fnRead);
    }
    // Past this many processes running on without their first thread, they
    // are forgotten and counted as lost events: a listing finds their ends.
    static constexpr size_t kMostLeadersEnded = 65536;
    // Past this many processes known to run one thread, they are forgotten
    // (their ends then ask /proc).
    static constexpr size_t kMostOneThread = 65536;

private:
    bool Subscribe(bool bListen);
    void NoteSequence(uint32_t dwCpu, uint32_t dwSequence);
    // A fork: of a process (nChild == nChildProcess) or of a thread.
    void Forked(int nChild, int nChildProcess, int nParentProcess,
                std::vector<SProcessEvent>& vecEvents);
    void NoteOneThread(uint32_t dwProcessId);
    // A thread of the process ended (bLeader: its first one).
    void ThreadExited(uint32_t dwProcessId, bool bLeader, int nWaitStatus,
                      std::vector<SProcessEvent>& vecEvents);

    int m_nSocket = -1;
    uint32_t m_dwPort = 0;
    bool m_bOverflowed = false;
    uint64_t m_nLost = 0;
    // The number expected next from each CPU; 0: none seen yet.
    std::vector<uint64_t> m_vecNextSequence;
    std::unordered_map<uint32_t, std::string> m_mapCommands;
    // Processes whose first thread ended while others ran on.
    std::unordered_set<uint32_t> m_setLeaderEnded;
    // Processes forked or exec'd since the last loss of events that made
    // no thread since.
    std::unordered_set<uint32_t> m_setOneThread;
    std::function<SThreadGroup(uint32_t)> m_fnReadThreadGroup = ReadThreadGroup;
    std::vector<char> m_vecBuffer;
};
