// Starts the programs of a plan at their planned times and notes when each
// really started and ended, for capture_bench.py. The plan comes on stdin,
// one program a line:
//   AT_MS <tab> PATH <tab> ARG...        (tab-separated, ARG passed as is)
// When every program has ended it prints one line per program, in plan
// order, with CLOCK_MONOTONIC times in nanoseconds:
//   PID <tab> START_NS <tab> END_NS
// START is taken just before the fork, END when the process's pidfd reports
// its exit (epoll), so both are within a few microseconds of the truth.

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SPlanned {
    int64_t nAtNs = 0;
    std::vector<std::string> vecArgs;
    pid_t pid = -1;
    int nPidFd = -1;
    int64_t nStartNs = 0;
    int64_t nEndNs = 0;
};

int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool ReadPlan(std::vector<SPlanned>& vecPlan) {
    std::string strLine;
    while (std::getline(std::cin, strLine)) {
        if (strLine.empty()) {
            continue;
        }
        std::istringstream fields(strLine);
        std::string strField;
        SPlanned planned;
        if (!std::getline(fields, strField, '\t')) {
            return false;
        }
        planned.nAtNs = static_cast<int64_t>(std::atof(strField.c_str()) * 1e6);
        while (std::getline(fields, strField, '\t')) {
            planned.vecArgs.push_back(strField);
        }
        if (planned.vecArgs.empty()) {
            return false;
        }
        vecPlan.push_back(planned);
    }
    return true;
}

bool Spawn(SPlanned& planned, int nEpoll) {
    std::vector<char*> vecArgv;
    for (std::string& strArg : planned.vecArgs) {
        vecArgv.push_back(strArg.data());
    }
    vecArgv.push_back(nullptr);
    planned.nStartNs = NowNs();
    planned.pid = fork();
    if (planned.pid < 0) {
        return false;
    }
    if (planned.pid == 0) {
        execv(vecArgv[0], vecArgv.data());
        _exit(127);
    }
    planned.nPidFd = static_cast<int>(syscall(SYS_pidfd_open, planned.pid, 0));
    if (planned.nPidFd < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &planned;
    return epoll_ctl(nEpoll, EPOLL_CTL_ADD, planned.nPidFd, &event) == 0;
}

}  // namespace

int main() {
    std::vector<SPlanned> vecPlan;
    if (!ReadPlan(vecPlan)) {
        std::fprintf(stderr, "capture_spawn: bad plan line\n");
        return 2;
    }
    const int nEpoll = epoll_create1(EPOLL_CLOEXEC);
    const int64_t nBeginNs = NowNs();
    size_t nNext = 0;
    size_t nRunning = 0;
    while (nNext < vecPlan.size() || nRunning != 0) {
        int nTimeoutMs = -1;
        if (nNext < vecPlan.size()) {
            const int64_t nDueNs = nBeginNs + vecPlan[nNext].nAtNs - NowNs();
            if (nDueNs <= 0) {
                if (!Spawn(vecPlan[nNext], nEpoll)) {
                    std::perror("capture_spawn");
                    return 1;
                }
                ++nNext;
                ++nRunning;
                continue;
            }
            nTimeoutMs = static_cast<int>((nDueNs + 999999) / 1000000);
        }
        epoll_event events[64];
        const int nReady = epoll_wait(nEpoll, events, 64, nTimeoutMs);
        const int64_t nNowNs = NowNs();
        for (int i = 0; i < nReady; ++i) {
            auto* pPlanned = static_cast<SPlanned*>(events[i].data.ptr);
            pPlanned->nEndNs = nNowNs;
            waitpid(pPlanned->pid, nullptr, 0);
            epoll_ctl(nEpoll, EPOLL_CTL_DEL, pPlanned->nPidFd, nullptr);
            close(pPlanned->nPidFd);
            --nRunning;
        }
    }
    for (const SPlanned& planned : vecPlan) {
        std::printf("%d\t%lld\t%lld\n", planned.pid, static_cast<long long>(planned.nStartNs),
                    static_cast<long long>(planned.nEndNs));
    }
    return 0;
}
