/*
 * Turns CLOCK_MONOTONIC readings into one count of nanoseconds, and such counts into a timespec.
 */
#include "util/linux/MonotonicClock.h"

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// 1500000000 becomes 1 second and 500000000 nanoseconds.
timespec TimespecOfNs(int64_t nNs) {
    return timespec{static_cast<time_t>(nNs / kNsPerSecond), static_cast<long>(nNs % kNsPerSecond)};
}
