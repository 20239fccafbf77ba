#include "app/ProgramRate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Polls every 250 ms from t = 1000 ms on; nPerPoll programs each.
void Poll(CProgramRate& rate, uint64_t& nTimeMs, uint64_t& nPrograms, int nPolls,
          uint64_t nPerPoll) {
    for (int i = 0; i < nPolls; ++i) {
        nTimeMs += 250;
        nPrograms += nPerPoll;
        rate.Sample(nTimeMs, nPrograms);
    }
}

TEST(ProgramRateTest, CountsOverTheLastTenSecondsOfPolls) {
    CProgramRate rate;
    EXPECT_EQ(rate.PerSecond(), 0.0);
    uint64_t nTimeMs = 1000;
    // The first poll's rows (what ran before) are where the count starts.
    uint64_t nPrograms = 300;
    rate.Sample(nTimeMs, nPrograms);
    EXPECT_EQ(rate.PerSecond(), 0.0);

    // 50 programs a poll, 200 a second, for 2 s: so far, over those 2 s.
    Poll(rate, nTimeMs, nPrograms, 8, 50);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 200.0);
    // Then quiet: after 8 s the last 10 s still hold the 2 busy ones, after
    // 10 s nothing.
    Poll(rate, nTimeMs, nPrograms, 32, 0);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 40.0);
    Poll(rate, nTimeMs, nPrograms, 8, 0);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 0.0);
    // 3 a poll: 12 a second once the window holds nothing else.
    Poll(rate, nTimeMs, nPrograms, 4, 3);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 1.2);
    Poll(rate, nTimeMs, nPrograms, 40, 3);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 12.0);
}

TEST(ProgramRateTest, AWindowStartBetweenTwoSparsePollsTakesItsShare) {
    CProgramRate rate;
    rate.Sample(0, 0);
    // A stopped recording: one poll 20 s later with 100 programs, then one
    // 5 s after it with 50: over the last 10 s, half of the first 100 (taken
    // as even over its 20 s) and the 50.
    rate.Sample(20000, 100);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 5.0);
    rate.Sample(25000, 150);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 7.5);
}

TEST(ProgramRateTest, AClockThatStandsStillOrGoesBackGivesNoRate) {
    CProgramRate rate;
    rate.Sample(5000, 10);
    rate.Sample(5000, 20);
    EXPECT_EQ(rate.PerSecond(), 0.0);
    rate.Sample(4000, 30);
    EXPECT_EQ(rate.PerSecond(), 0.0);
    rate.Sample(6000, 40);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 30.0);
}

}  // namespace
