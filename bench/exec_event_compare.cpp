// Which kernel source names short-lived programs better, as root: the
// process connector (its exec event, then the exe link read at once) or
// fanotify FAN_OPEN_EXEC (the path its event carries, and the exe link read
// at once). Spawns COUNT programs of each linking kind living 1 ms, one
// every 5 ms, and reports for each source the share it saw and named right.
//   exec_event_compare CHILD_DYNAMIC CHILD_STATIC [COUNT]

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/linux/ProcConnector.h"

namespace {

// What both sources reported about one spawned program. The flags start false and are only ever
// raised, so several events for the same program still count once in the totals.
struct SSeen {
    // The path as given on the command line. It is compared byte for byte with link targets, which
    // are absolute and resolved, so a relative path or a symlink would never count as named right.
    std::string strPath;
    bool bConnectorEvent = false;
    bool bConnectorNamed = false;
    bool bFanotifyEvent = false;
    bool bFanotifyPath = false;
    bool bFanotifyNamed = false;
};

// Returns an empty string when the link cannot be read, for example because the process has
// already exited; that matches no program's path. readlink writes no terminator, so the length
// comes from its return value.
std::string ExeOf(pid_t pid) {
    char szLink[64];
    char szTarget[4096];
    std::snprintf(szLink, sizeof(szLink), "/proc/%d/exe", pid);
    const ssize_t n = readlink(szLink, szTarget, sizeof(szTarget));
    return n > 0 ? std::string(szTarget, static_cast<size_t>(n)) : std::string();
}

// Marks every mounted filesystem that accepts it and returns the descriptor, which the caller then
// owns. Returns -1 if fanotify is refused or not a single mark succeeds. Non-blocking mode
// matters: main reads until nothing is left, and a blocking read would stall the spawning there.
int OpenFanotify() {
    const int nFd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK,
                                  O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (nFd < 0) {
        return -1;
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string strLine;
    int nMarked = 0;
    while (std::getline(mounts, strLine)) {
        std::istringstream fields(strLine);
        std::string strDevice, strMount;
        fields >> strDevice >> strMount;
        // Some mounts, such as certain pseudo filesystems, may refuse the mark; they are passed
        // over.
        if (fanotify_mark(nFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC, AT_FDCWD,
                          strMount.c_str()) == 0) {
            ++nMarked;
        }
    }
    if (nMarked == 0) {
        close(nFd);
        return -1;
    }
    return nFd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: exec_event_compare CHILD_DYNAMIC CHILD_STATIC [COUNT]\n");
        return 2;
    }
    const int nCount = argc > 3 ? std::atoi(argv[3]) : 200;
    CProcConnector connector;
    const int nFanotify = OpenFanotify();
    if (!connector.IsReady() || nFanotify < 0) {
        std::fprintf(stderr, "exec_event_compare: needs root (connector %s, fanotify %s)\n",
                     connector.IsReady() ? "ready" : "refused",
                     nFanotify >= 0 ? "ready" : "refused");
        return 1;
    }
    const int nEpoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = connector.ReadyFd();
    epoll_ctl(nEpoll, EPOLL_CTL_ADD, connector.ReadyFd(), &event);
    event.data.fd = nFanotify;
    epoll_ctl(nEpoll, EPOLL_CTL_ADD, nFanotify, &event);

    std::map<pid_t, SSeen> mapSeen;
    std::vector<SProcessEvent> vecEvents;
    // Aligned because the raw bytes are read in place as event headers.
    alignas(fanotify_event_metadata) char buffer[64 * 1024];
    int nSpawned = 0;
    int nRunning = 0;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    // COUNT applies to each kind, so 200 means 400 spawns. The loop then goes on until the last
    // child is reaped.
    while (nSpawned < 2 * nCount || nRunning > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (nSpawned < 2 * nCount && (now.tv_sec > next.tv_sec ||
                                      (now.tv_sec == next.tv_sec && now.tv_nsec >= next.tv_nsec))) {
            // Even spawns take CHILD_DYNAMIC, odd ones CHILD_STATIC, so both kinds run under the
            // same load.
            const char* pszChild = argv[1 + nSpawned % 2];
            const pid_t pid = fork();
            if (pid == 0) {
                execl(pszChild, pszChild, "1", static_cast<char*>(nullptr));
                // Leaves a child whose exec failed without running the parent's exit handlers or
                // flushing its copied stdio buffers.
                _exit(127);
            }
            // Entered before this pass reads any events, so the child's own events find their
            // entry.
            mapSeen[pid].strPath = pszChild;
            ++nSpawned;
            ++nRunning;
            // Counted from the last due time, not from now, so a late pass does not shift the
            // schedule. From 998,000,000 ns the sum is 1,003,000,000, which carries to the next
            // second and 3,000,000 ns.
            next.tv_nsec += 5000000;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
        }
        epoll_event ready[4];
        // The 1 ms limit keeps spawning and reaping going when no event arrives.
        const int nReady = epoll_wait(nEpoll, ready, 4, 1);
        // Alternate which source is served first, so neither always waits.
        for (int k = 0; k < nReady; ++k) {
            // With two ready and an odd spawn count, k = 0 gives index 1 and k = 1 gives index 0.
            const int i = (nSpawned % 2 == 0) ? k : nReady - 1 - k;
            if (ready[i].data.fd == connector.ReadyFd()) {
                vecEvents.clear();
                connector.ReadReady(vecEvents);
                for (const SProcessEvent& processEvent : vecEvents) {
                    const auto pid = static_cast<pid_t>(processEvent.dwProcessId);
                    auto it = mapSeen.find(pid);
                    // Events of processes not spawned here are dropped.
                    if (processEvent.eKind != SProcessEvent::kStarted || it == mapSeen.end()) {
                        continue;
                    }
                    it->second.bConnectorEvent = true;
                    it->second.bConnectorNamed |= ExeOf(pid) == it->second.strPath;
                }
            } else {
                ssize_t nRead;
                while ((nRead = read(nFanotify, buffer, sizeof(buffer))) > 0) {
                    auto* pMeta = reinterpret_cast<fanotify_event_metadata*>(buffer);
                    for (; FAN_EVENT_OK(pMeta, nRead); pMeta = FAN_EVENT_NEXT(pMeta, nRead)) {
                        // An event without a descriptor, such as a queue overflow notice, names no
                        // file and leaves nothing to close.
                        if (pMeta->fd < 0) {
                            continue;
                        }
                        char szLink[64];
                        char szPath[4096];
                        std::snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", pMeta->fd);
                        const ssize_t nPath = readlink(szLink, szPath, sizeof(szPath));
                        // Closed before any further check, since every event brings its own open
                        // descriptor, including those of unrelated programs.
                        close(pMeta->fd);
                        auto it = mapSeen.find(pMeta->pid);
                        if (it == mapSeen.end() || nPath <= 0) {
                            continue;
                        }
                        const std::string strPath(szPath, static_cast<size_t>(nPath));
                        it->second.bFanotifyEvent = true;
                        // One exec can bring several events, as a dynamic program's loader is also
                        // opened for execution; the OR keeps an earlier match.
                        it->second.bFanotifyPath |= strPath == it->second.strPath;
                        // The event is raised when the file is opened, before the exec completes,
                        // so the link may still show this benchmark's own executable.
                        it->second.bFanotifyNamed |= ExeOf(pMeta->pid) == it->second.strPath;
                    }
                }
            }
        }
        // Reaps all children that have exited; WNOHANG ends the loop while others still run.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
            --nRunning;
        }
    }
    for (int nKind = 0; nKind < 2; ++nKind) {
        int nConnectorEvent = 0, nConnectorNamed = 0, nFanEvent = 0, nFanPath = 0, nFanNamed = 0;
        for (const auto& entry : mapSeen) {
            if (entry.second.strPath != argv[1 + nKind]) {
                continue;
            }
            nConnectorEvent += entry.second.bConnectorEvent;
            nConnectorNamed += entry.second.bConnectorNamed;
            nFanEvent += entry.second.bFanotifyEvent;
            nFanPath += entry.second.bFanotifyPath;
            nFanNamed += entry.second.bFanotifyNamed;
        }
        std::printf(
            "%s, %d programs of 1 ms: connector event %d, exe link at it %d; "
            "fanotify event %d, its path %d, exe link at it %d\n",
            nKind == 0 ? "dynamic" : "static", nCount, nConnectorEvent, nConnectorNamed, nFanEvent,
            nFanPath, nFanNamed);
    }
    return 0;
}
