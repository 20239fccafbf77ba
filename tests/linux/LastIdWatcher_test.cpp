// The idle watcher against the real /proc/loadavg: a fork moves the last
// allocated id, and the watcher's descriptor tells so.

#include "util/linux/LastIdWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Far longer than a sample; a watcher that missed the move never answers.
constexpr int kDeadlineMs = 5000;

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
    CLastIdWatcher watcher(m_nLoadAvgFd);
    ASSERT_GE(watcher.ReadyFd(), 0);
    EXPECT_FALSE(watcher.TakeMoved());
    for (int nRound = 0; nRound < 2; ++nRound) {
        ASSERT_TRUE(watcher.Watch(LastId(), 2000000));
        ForkAndReap();
        ASSERT_TRUE(Answers(watcher)) << "round " << nRound;
        EXPECT_TRUE(watcher.TakeMoved());
        EXPECT_FALSE(watcher.TakeMoved());
    }
}

TEST_F(LastIdWatcherTest, ANewWatchStartsOverFromItsIdAndTheEndStopsASlowSampling) {
    CLastIdWatcher watcher(m_nLoadAvgFd);
    ASSERT_GE(watcher.ReadyFd(), 0);
    // An id long gone: the first sample of the new watch answers, though
    // the one before sampled once a minute.
    ASSERT_TRUE(watcher.Watch(LastId(), 60000000000));
    ASSERT_TRUE(watcher.Watch(LastId() - 1, 1000000));
    EXPECT_TRUE(Answers(watcher));
    EXPECT_TRUE(watcher.TakeMoved());
    // Sampling once a minute as it ends: the end does not wait for it.
    ASSERT_TRUE(watcher.Watch(LastId(), 60000000000));
}

TEST_F(LastIdWatcherTest, ReadsTheLastFieldOfLoadavg) {
    const uint32_t dwBefore = LastId();
    ForkAndReap();
    EXPECT_NE(LastId(), dwBefore);
    uint32_t dwId = 0;
    EXPECT_FALSE(CLastIdWatcher::ReadLastId(-1, dwId));
}

}  // namespace
