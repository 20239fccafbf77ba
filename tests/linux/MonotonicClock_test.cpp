/*
 * Checks how a nanosecond count splits into a timespec, and holds the monotonic clock's readings
 * against the system's own CLOCK_MONOTONIC.
 */
#include "util/linux/MonotonicClock.h"

#include <gtest/gtest.h>

namespace {

TEST(MonotonicClockTest, NanosecondsSplitIntoSecondsAndTheirRest) {
    struct SCase {
        int64_t nNs;
        time_t nSeconds;
        long nRestNs;
    };
    // The rest stays within 0 to 999999999, the range a timespec takes: 2500000000 gives 2 seconds
    // and 500000000.
    const SCase cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {999999999, 0, 999999999},
        {1000000000, 1, 0},
        {2500000000, 2, 500000000},
        {int64_t{1} << 62, static_cast<time_t>((int64_t{1} << 62) / 1000000000),
         static_cast<long>((int64_t{1} << 62) % 1000000000)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.nNs);
        const timespec time = TimespecOfNs(c.nNs);
        EXPECT_EQ(time.tv_sec, c.nSeconds);
        EXPECT_EQ(time.tv_nsec, c.nRestNs);
    }
}

TEST(MonotonicClockTest, NeverGoesBackAndFollowsTheSystemClock) {
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    // Taken between two direct readings of the same clock, so the bounds below hold however long
    // the thread is held up.
    const int64_t nFirstNs = MonotonicNs();
    const int64_t nSecondNs = MonotonicNs();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_LE(nFirstNs, nSecondNs);
    EXPECT_GE(nFirstNs, static_cast<int64_t>(before.tv_sec) * 1000000000 + before.tv_nsec);
    EXPECT_LE(nSecondNs, static_cast<int64_t>(after.tv_sec) * 1000000000 + after.tv_nsec);
}

}  // namespace
