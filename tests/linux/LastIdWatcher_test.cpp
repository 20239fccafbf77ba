// The idle watcher against the real /proc/loadavg: a fork moves the last
// allocated id, and the watcher's descriptor tells so.

#include "util/linux/LastIdWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "util/linux/MonotonicClock.h"

namespace {

// Far longer than a sample; a watcher that missed the move never answers.
constexpr int kDeadlineMs = 5000;

constexpr CLastIdWatcher::SSchedule kSchedule{30000000, 10000000, 1000000000, 20000000};

bool Answers(const CLastIdWatcher& watcher) {
    pollfd ready{watcher.ReadyFd(), POLLIN, 0};
    return poll(&ready, 1, kDeadlineMs) == 1;
}

void ForkAndReap() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
}

class LastIdWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_nLoadAvgFd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_nLoadAvgFd, 0);
    }
    void TearDown() override { close(m_nLoadAvgFd); }

    uint32_t LastId() const {
        uint32_t dwId = 0;
        EXPECT_TRUE(CLastIdWatcher::ReadLastId(m_nLoadAvgFd, dwId));
        return dwId;
    }

    int m_nLoadAvgFd = -1;
};

TEST_F(LastIdWatcherTest, TellsWhenAForkMovesTheIdAndWaitsForTheNextWatch) {
    CLastIdWatcher watcher(m_nLoadAvgFd, kSchedule);
    ASSERT_GE(watcher.ReadyFd(), 0);
    EXPECT_FALSE(watcher.TakeMoved());
    for (int nRound = 0; nRound < 2; ++nRound) {
        ASSERT_TRUE(watcher.Watch(LastId(), 2000000, MonotonicNs()));
        ForkAndReap();
        ASSERT_TRUE(Answers(watcher)) << "round " << nRound;
        EXPECT_TRUE(watcher.TakeMoved());
        EXPECT_FALSE(watcher.TakeMoved());
    }
}

TEST_F(LastIdWatcherTest, ANewWatchStartsOverFromItsIdAndTheEndStopsASlowSampling) {
    CLastIdWatcher watcher(m_nLoadAvgFd, kSchedule);
    ASSERT_GE(watcher.ReadyFd(), 0);
    // An id long gone: the first sample of the new watch answers, though
    // the one before sampled once a minute.
    const int64_t nNowNs = MonotonicNs();
    ASSERT_TRUE(watcher.Watch(LastId(), 60000000000, nNowNs));
    ASSERT_TRUE(watcher.Watch(LastId() - 1, 1000000, nNowNs));
    EXPECT_TRUE(Answers(watcher));
    EXPECT_TRUE(watcher.TakeMoved());
    // Parked, then watching again.
    watcher.Park();
    ASSERT_TRUE(watcher.Watch(LastId() - 1, 1000000, nNowNs));
    EXPECT_TRUE(Answers(watcher));
    EXPECT_TRUE(watcher.TakeMoved());
    // Sampling once a minute as it ends: the end does not wait for it.
    ASSERT_TRUE(watcher.Watch(LastId(), 60000000000, nNowNs));
}

TEST(LastIdWatcherSchedule, ThePeriodGrowsByHalfAfterAQuietSpellUpToItsBound) {
    struct SCase {
        int64_t nPeriodNs;
        int64_t nQuietNs;
        int64_t nNextNs;
    } const aCases[] = {
        {3000000, 29000000, 3000000},      // ids handed out lately: as fast
        {3000000, 30000000, 4500000},      // quiet: by half
        {9000000, 500000000, 10000000},    // up to the slow period
        {10000000, 999000000, 10000000},   // and no more before the idle spell
        {10000000, 1000000000, 15000000},  // idle: on by half
        {20000000, 5000000000, 20000000},  // up to the idle period
    };
    for (const SCase& c : aCases) {
        EXPECT_EQ(CLastIdWatcher::NextPeriod(kSchedule, c.nPeriodNs, c.nQuietNs), c.nNextNs)
            << c.nPeriodNs << " after " << c.nQuietNs;
    }
}

TEST_F(LastIdWatcherTest, ReadsTheLastFieldOfLoadavg) {
    const uint32_t dwBefore = LastId();
    ForkAndReap();
    EXPECT_NE(LastId(), dwBefore);
    uint32_t dwId = 0;
    EXPECT_FALSE(CLastIdWatcher::ReadLastId(-1, dwId));
}

}  // namespace
