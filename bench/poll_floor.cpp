// The least a monitor polling the process table can cost as a whole program:
// the floor loop every PERIOD_MS for SECONDS, nothing else. monitor_cost.py
// measures its CPU time beside trellow-cli's.
//   poll_floor SECONDS [PERIOD_MS]

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "bench/FloorLoop.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: poll_floor SECONDS [PERIOD_MS]\n");
        return 2;
    }
    const double dSeconds = std::atof(argv[1]);
    const long nPeriodNs = (argc == 3 ? std::atol(argv[2]) : 250) * 1000000L;
    if (dSeconds <= 0 || nPeriodNs <= 0) {
        std::fprintf(stderr, "poll_floor: SECONDS and PERIOD_MS must be positive\n");
        return 2;
    }
    const long nPolls = static_cast<long>(dSeconds * 1e9 / static_cast<double>(nPeriodNs));
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    std::size_t nPaths = 0;
    for (long i = 0; i < nPolls; ++i) {
        next.tv_nsec += nPeriodNs;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        nPaths += RunFloorLoop();
    }
    std::printf("%ld polls, %zu paths\n", nPolls, nPaths);
    return 0;
}
