#include "util/linux/PidfdExitWatcher.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/linux/ProcFile.h"
#include "util/linux/ProcfsStat.h"

namespace {

// Ready descriptors taken in one epoll_wait; a full batch asks again.
constexpr int kEventsPerWait = 256;

size_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(1) << 20
                                           : static_cast<size_t>(limit.rlim_cur);
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// What a pidfd tells of its process (the kernel's struct pidfd_info as
// first published; Linux 6.13 and later), here only how it ended (6.15 and
// later, once it is reaped).
struct SPidfdInfo {
    __u64 mask;
    __u64 cgroupid;
    __u32 pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    __s32 exit_code;
};
static_assert(sizeof(SPidfdInfo) == 64, "the first published size");
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, SPidfdInfo);
constexpr __u64 kPidfdInfoExit = 1u << 3;

bool ReadReapedStatus(int nPidfd, int& nWaitStatus) {
    SPidfdInfo info{};
    info.mask = kPidfdInfoExit;
    if (ioctl(nPidfd, kPidfdGetInfo, &info) != 0 || (info.mask & kPidfdInfoExit) == 0) {
        return false;
    }
    nWaitStatus = info.exit_code;
    return true;
}

// The wait status of a process that has ended, while it waits for its
// parent: /proc shows it to whoever may trace the process, and 0 to others,
// whose exe link is refused where a traceable ended process has none.
bool ReadZombieStatus(pid_t pid, int& nWaitStatus) {
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%d/stat", static_cast<int>(pid));
    char szText[kProcStatMaxBytes];
    const ssize_t nRead = ReadProcFile(AT_FDCWD, szPath, szText, sizeof(szText));
    SProcStat stat;
    int nStatus = 0;
    if (nRead <= 0 || !ParseProcStat(szText, static_cast<size_t>(nRead), stat) ||
        !stat.HasEnded() || !ParseProcStatExitCode(szText, static_cast<size_t>(nRead), nStatus)) {
        return false;
    }
    if (nStatus == 0) {
        std::snprintf(szPath, sizeof(szPath), "/proc/%d/exe", static_cast<int>(pid));
        char szTarget[8];
        if (readlink(szPath, szTarget, sizeof(szTarget)) >= 0 || errno != ENOENT) {
            return false;
        }
    }
    nWaitStatus = nStatus;
    return true;
}

}  // namespace

CPidfdExitWatcher::CPidfdExitWatcher(size_t nBudget) {
    const size_t nLimit = RaiseDescriptorLimit();
    const size_t nMost = nLimit > kReservedFds ? nLimit - kReservedFds : 0;
    m_nBudget = nBudget == 0 || nBudget > nMost ? nMost : nBudget;
    // pidfd_open of this very process tells whether the kernel has it at all.
    const int nProbe = OpenPidfd(getpid());
    if (nProbe < 0) {
        return;
    }
    close(nProbe);
    m_nEpollFd = epoll_create1(EPOLL_CLOEXEC);
}

CPidfdExitWatcher::~CPidfdExitWatcher() {
    for (const auto& entry : m_mapFds) {
        close(entry.second);
    }
    if (m_nEpollFd >= 0) {
        close(m_nEpollFd);
    }
}

bool CPidfdExitWatcher::Watch(pid_t pid) {
    if (m_nEpollFd < 0 || pid <= 0) {
        return false;
    }
    if (m_mapFds.count(pid) != 0) {
        return true;
    }
    if (m_mapFds.size() >= m_nBudget) {
        return false;
    }
    const int nFd = OpenPidfd(pid);
    if (nFd < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(pid);
    if (epoll_ctl(m_nEpollFd, EPOLL_CTL_ADD, nFd, &event) != 0) {
        close(nFd);
        return false;
    }
    m_mapFds.emplace(pid, nFd);
    return true;
}

void CPidfdExitWatcher::Unwatch(pid_t pid) {
    const auto it = m_mapFds.find(pid);
    if (it == m_mapFds.end()) {
        return;
    }
    // Closing the last descriptor of a file takes it out of the epoll set.
    close(it->second);
    m_mapFds.erase(it);
}

void CPidfdExitWatcher::WatchProcess(uint32_t dwProcessId) {
    const auto pid = static_cast<pid_t>(dwProcessId);
    if (!Watch(pid)) {
        m_setDeclined.insert(pid);
    }
}

void CPidfdExitWatcher::UnwatchProcess(uint32_t dwProcessId) {
    const auto pid = static_cast<pid_t>(dwProcessId);
    m_setDeclined.erase(pid);
    Unwatch(pid);
}

void CPidfdExitWatcher::ReadReady(std::vector<SProcessEvent>& vecEvents) {
    if (m_nEpollFd < 0) {
        return;
    }
    epoll_event aEvents[kEventsPerWait];
    int nReady;
    do {
        nReady = epoll_wait(m_nEpollFd, aEvents, kEventsPerWait, 0);
        for (int i = 0; i < nReady; ++i) {
            const auto pid = static_cast<pid_t>(aEvents[i].data.u64);
            SProcessEvent exited{SProcessEvent::kExited, static_cast<uint32_t>(pid)};
            const auto it = m_mapFds.find(pid);
            if (it != m_mapFds.end()) {
                // Its parent reaps it at any moment: before the look at
                // /proc, or after it.
                exited.bHasWaitStatus = ReadReapedStatus(it->second, exited.nWaitStatus) ||
                                        ReadZombieStatus(pid, exited.nWaitStatus) ||
                                        ReadReapedStatus(it->second, exited.nWaitStatus);
            }
            Unwatch(pid);
            vecEvents.push_back(exited);
        }
    } while (nReady == kEventsPerWait);
}
