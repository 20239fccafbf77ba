// A program of known lifetime for capture_bench.py: sleeps MS milliseconds
// from its own start and exits, or then replaces itself with NEXT (which
// gets NEXT_MS) under the same process id, or exits with CODE. Built
// dynamically and statically linked; it uses only the C library so that the
// static build stays small.
//   capture_child MS [NEXT NEXT_MS | CODE]

#include <time.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        return 2;
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long nMs = std::atol(argv[1]);
    until.tv_sec += nMs / 1000;
    until.tv_nsec += (nMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    // Absolute, so that a signal does not lengthen the life.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    if (argc == 4) {
        char* argvNext[] = {argv[2], argv[3], nullptr};
        execv(argv[2], argvNext);
        return 3;
    }
    return argc == 3 ? std::atoi(argv[2]) : 0;
}
