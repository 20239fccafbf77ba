#pragma once

#include <sys/types.h>

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/linux/ProcessEventSource.h"

// Reports the exit of chosen processes within about a millisecond, without
// any privilege: one pidfd per watched process, all in one epoll set. Each
// costs a file descriptor, so the watcher raises the soft descriptor limit
// to the hard one and declines processes past a budget that leaves room for
// the rest of the program; those are left to the poll.
class CPidfdExitWatcher : public IProcessEventSource {
public:
    // nBudget 0: the raised limit less kReservedFds.
    explicit CPidfdExitWatcher(size_t nBudget = 0);
    ~CPidfdExitWatcher() override;
    CPidfdExitWatcher(const CPidfdExitWatcher&) = delete;
    CPidfdExitWatcher& operator=(const CPidfdExitWatcher&) = delete;

    // False when the kernel has no pidfd_open (older than 5.3) or no epoll.
    bool IsReady() const { return m_nEpollFd >= 0; }

    // Starts watching pid. False when it is gone already, when the budget is
    // spent, or when the kernel refuses a descriptor; watching a watched pid
    // again is true and changes nothing.
    bool Watch(pid_t pid);
    void Unwatch(pid_t pid);
    bool IsWatched(pid_t pid) const { return m_mapFds.count(pid) != 0; }
    // As Watch; a process declined is remembered until it is unwatched.
    void WatchProcess(uint32_t dwProcessId) override;
    void UnwatchProcess(uint32_t dwProcessId) override;
    bool WatchesEveryOne() const override { return m_setDeclined.empty(); }

    int ReadyFd() const override { return m_nEpollFd; }
    // An exit for every watched process that ended (with its last thread);
    // it is no longer watched. Its wait status comes with it where this
    // process may read it: while the process waits for its parent, when this
    // user may trace it; once reaped, from the pidfd (Linux 6.15 and later).
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;

    static constexpr size_t kReservedFds = 256;

private:
    int m_nEpollFd = -1;
    size_t m_nBudget = 0;
    std::unordered_map<pid_t, int> m_mapFds;
    // Asked for through WatchProcess and not watched.
    std::unordered_set<pid_t> m_setDeclined;
};
