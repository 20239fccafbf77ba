#pragma once

#include <time.h>

#include <cstdint>

constexpr int64_t kNsPerSecond = 1000000000;

// CLOCK_MONOTONIC in nanoseconds: the clock of every wait and time stamp
// of the event sources.
int64_t MonotonicNs();

// nNs (not negative) as the seconds and nanoseconds of a timespec.
timespec TimespecOfNs(int64_t nNs);
