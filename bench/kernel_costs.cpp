// What the kernel's share of the capture costs on this machine, the floor
// under the recorder's own figures:
//   reads   the reads of a process's details on processes that have just
//           exec'd (as the recorder meets them) and on the same ones again
//   wakes   a thread that sleeps 20 ms and reads /proc/loadavg, as the idle
//           sampling of the last id does: its CPU per wake-up (schedstat)
//   kernel_costs reads|wakes [COUNT]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double MedianUs(std::vector<int64_t> vecNs) {
    std::sort(vecNs.begin(), vecNs.end());
    return vecNs.empty() ? 0 : static_cast<double>(vecNs[vecNs.size() / 2]) / 1000;
}

// A child that has run its exec and waits: this program again, which tells
// through fd 3 that it runs. Started by posix_spawn, which shares the memory
// until the exec: a fork would leave every page of this program to fault
// once at its next write, which the timings would count.
pid_t StartExeced(const char* pszSelf) {
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], 3);
    char szChild[] = "child";
    char szWith[] = "--with";
    char szSome[] = "some arguments";
    std::string strSelf = pszSelf;
    char* aArgv[] = {strSelf.data(), szChild, szWith, szSome, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, pszSelf, &actions, nullptr, aArgv, environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(aPipe[1]);
    char c = 0;
    const bool bRuns = pid > 0 && read(aPipe[0], &c, 1) == 1;
    close(aPipe[0]);
    return bRuns ? pid : -1;
}

int Reads(const char* pszSelf, int nCount) {
    const int nProcFd = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const char* aNames[] = {"exe link (the name)", "cmdline", "owner of /proc/PID",
                            "exe link again",      "stat",    "cmdline again"};
    std::vector<std::vector<int64_t>> vecNs(6);
    char aBuffer[4200];
    char szPath[64];
    for (int i = 0; i < nCount; ++i) {
        const pid_t pid = StartExeced(pszSelf);
        if (pid < 0) {
            std::fprintf(stderr, "kernel_costs: cannot start a child\n");
            return 1;
        }
        const auto Leaf = [&](const char* pszLeaf) {
            std::snprintf(szPath, sizeof szPath, "%d/%s", static_cast<int>(pid), pszLeaf);
            const int fd = openat(nProcFd, szPath, O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && read(fd, aBuffer, sizeof aBuffer) < 0) {
                std::perror("read");
            }
            close(fd);
        };
        const auto Link = [&] {
            std::snprintf(szPath, sizeof szPath, "%d/exe", static_cast<int>(pid));
            if (readlinkat(nProcFd, szPath, aBuffer, sizeof aBuffer) < 0) {
                std::perror("readlinkat");
            }
        };
        int64_t nAt = NowNs();
        const auto Lap = [&](int nStep) {
            const int64_t nNow = NowNs();
            vecNs[nStep].push_back(nNow - nAt);
            nAt = nNow;
        };
        Link();
        Lap(0);
        Leaf("cmdline");
        Lap(1);
        struct stat folder {};
        std::snprintf(szPath, sizeof szPath, "%d", static_cast<int>(pid));
        fstatat(nProcFd, szPath, &folder, 0);
        Lap(2);
        Link();
        Lap(3);
        Leaf("stat");
        Lap(4);
        Leaf("cmdline");
        Lap(5);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::printf("Reads of %d processes just exec'd, in this order, median wall time:\n\n", nCount);
    std::printf("| Read | us |\n|---|---|\n");
    for (int i = 0; i < 6; ++i) {
        std::printf("| %s | %.1f |\n", aNames[i], MedianUs(vecNs[i]));
    }
    close(nProcFd);
    return 0;
}

// The CPU time this thread has had, from schedstat (it counts the work of
// waking up and going to sleep, which the thread's CPU clock leaves out).
bool SchedStat(int64_t& nCpuNs, int64_t& nSlices) {
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/self/task/%d/schedstat",
                  static_cast<int>(gettid()));
    FILE* pFile = std::fopen(szPath, "r");
    long long nCpu = 0;
    long long nWait = 0;
    long long nCount = 0;
    const bool bRead =
        pFile != nullptr && std::fscanf(pFile, "%lld %lld %lld", &nCpu, &nWait, &nCount) == 3;
    if (pFile != nullptr) {
        std::fclose(pFile);
    }
    nCpuNs = nCpu;
    nSlices = nCount;
    return bRead;
}

int Wakes(int nCount) {
    const int nLoadAvgFd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    char szText[128];
    int64_t nCpuBefore = 0;
    int64_t nSlicesBefore = 0;
    if (nLoadAvgFd < 0 || !SchedStat(nCpuBefore, nSlicesBefore)) {
        std::fprintf(stderr, "kernel_costs: no /proc/loadavg or schedstat\n");
        return 1;
    }
    for (int i = 0; i < nCount; ++i) {
        const timespec pause{0, 20000000};
        nanosleep(&pause, nullptr);
        if (pread(nLoadAvgFd, szText, sizeof szText, 0) <= 0) {
            std::perror("pread");
        }
    }
    int64_t nCpuAfter = 0;
    int64_t nSlicesAfter = 0;
    SchedStat(nCpuAfter, nSlicesAfter);
    const double dUs = static_cast<double>(nCpuAfter - nCpuBefore) / 1000 /
                       static_cast<double>(std::max<int64_t>(nSlicesAfter - nSlicesBefore, 1));
    std::printf(
        "%d wake-ups every 20 ms, each reading /proc/loadavg: %.1f us of CPU each "
        "(%.2f%% of a core at 50 a second)\n",
        nCount, dUs, dUs * 50 / 10000);
    close(nLoadAvgFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "child") == 0) {
        if (write(3, "x", 1) != 1) {
            return 1;
        }
        pause();
        return 0;
    }
    const int nCount = argc >= 3 ? std::atoi(argv[2]) : 2000;
    if (argc >= 2 && std::strcmp(argv[1], "reads") == 0 && nCount > 0) {
        return Reads("/proc/self/exe", nCount);
    }
    if (argc >= 2 && std::strcmp(argv[1], "wakes") == 0 && nCount > 0) {
        return Wakes(nCount);
    }
    std::fprintf(stderr, "usage: kernel_costs reads|wakes [COUNT]\n");
    return 2;
}
