/*
 * Runs the Qt timer backend on a real event loop and watches it through CWinTimer. The fixture
 * installs one backend for the CWinTimer class as a whole, the tests start counting timers, and
 * ProcessEventsUntil turns the loop until enough events have come. Where a test must show that a
 * timer stays quiet, a second timer of the same period measures the time, so no fixed sleep is
 * needed. Each timer that still runs has to be stopped before its test ends, because TearDown
 * checks the running count.
 */
#include "util/qt/QtThreadTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "util/WinTimer.h"

namespace {

// An upper bound only: a wait that succeeds ends as soon as its condition holds.
constexpr int kDeadlineMs = 5000;

// Runs the event loop until the condition holds or the deadline passes;
// returns the condition.
bool ProcessEventsUntil(const std::function<bool()>& fnCondition) {
    QDeadlineTimer deadline(kDeadlineMs);
    while (!fnCondition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // Asked once more, so that an event handled in the last pass before the deadline still counts.
    return fnCondition();
}

class CCountingTimer : public CWinTimer {
public:
    void OnTimer(uint32_t dwTime) override {
        // Recorded before the handler runs, so Events() inside the handler includes the current
        // event: it is 3 during the third one.
        m_vecTimes.push_back(dwTime);
        if (m_fnOnTimer) {
            m_fnOnTimer(*this);
        }
    }
    int Events() const { return static_cast<int>(m_vecTimes.size()); }

    std::vector<uint32_t> m_vecTimes;
    std::function<void(CCountingTimer&)> m_fnOnTimer;
};

class QtThreadTimerTest : public testing::Test {
protected:
    void SetUp() override { CWinTimer::UseThreadTimer(&m_backend); }
    // The backend is a member of the fixture, so CWinTimer must let go of it before the fixture is
    // destroyed.
    void TearDown() override {
        EXPECT_EQ(CWinTimer::RunningCount(), 0u);
        CWinTimer::UseThreadTimer(nullptr);
    }

    CQtThreadTimer m_backend;
};

TEST_F(QtThreadTimerTest, PeriodicTimerDeliversEventsWithATickThatMovesForward) {
    CCountingTimer timer;
    ASSERT_TRUE(timer.Start(5, false));
    const uintptr_t nId = timer.m_nTimerId;
    ASSERT_NE(nId, 0u);

    ASSERT_TRUE(ProcessEventsUntil([&] { return timer.Events() >= 4; }));
    EXPECT_EQ(timer.m_nTimerId, nId);
    for (size_t i = 1; i < timer.m_vecTimes.size(); ++i) {
        // The signed difference also holds when the 32-bit tick wraps: from 0xFFFFFFFE to 3 it is
        // 5. Equal ticks pass.
        EXPECT_GE(static_cast<int32_t>(timer.m_vecTimes[i] - timer.m_vecTimes[i - 1]), 0);
    }
    EXPECT_TRUE(timer.Stop());
}

TEST_F(QtThreadTimerTest, OneShotFiresOnceWhileAnotherTimerKeepsRunning) {
    CCountingTimer oneShot;
    CCountingTimer reference;
    ASSERT_TRUE(oneShot.Start(5, true));
    ASSERT_TRUE(reference.Start(5, false));

    // Ten events of the same period leave ample time for a second shot, if there were one.
    ASSERT_TRUE(ProcessEventsUntil([&] { return reference.Events() >= 10; }));
    EXPECT_EQ(oneShot.Events(), 1);
    EXPECT_EQ(oneShot.m_nTimerId, 0u);
    EXPECT_TRUE(reference.Stop());
}

TEST_F(QtThreadTimerTest, StopFromTheHandlerEndsTheEvents) {
    CCountingTimer timer;
    timer.m_fnOnTimer = [](CCountingTimer& self) {
        if (self.Events() == 3) {
            EXPECT_TRUE(self.Stop());
        }
    };
    CCountingTimer reference;
    ASSERT_TRUE(timer.Start(5, false));
    const uintptr_t nId = timer.m_nTimerId;
    ASSERT_TRUE(reference.Start(5, false));

    ASSERT_TRUE(ProcessEventsUntil([&] { return timer.Events() >= 3; }));
    // Counted from the stop, so that ten further periods pass in which the stopped timer could
    // still fire.
    const int nReferenceAtStop = reference.Events();
    ASSERT_TRUE(ProcessEventsUntil([&] { return reference.Events() >= nReferenceAtStop + 10; }));
    EXPECT_EQ(timer.Events(), 3);
    EXPECT_FALSE(m_backend.KillTimer(nId));  // already gone
    EXPECT_TRUE(reference.Stop());
}

TEST_F(QtThreadTimerTest, EventsAreDeliveredInsideANestedLoop) {
    CCountingTimer timer;
    QEventLoop outer;
    QEventLoop inner;  // stands in for a modal dialog's loop
    bool bInnerReturned = false;
    int nEventsInInner = 0;
    timer.m_fnOnTimer = [&](CCountingTimer&) {
        // The count goes up only while the inner loop runs; events that reach the outer loop alone
        // are left out.
        if (inner.isRunning() && ++nEventsInInner == 3) {
            inner.quit();
        }
    };
    // Runs once outer.exec() has started, so inner.exec() is nested in it and blocks this handler
    // until the third event.
    QTimer::singleShot(0, &outer, [&] {
        inner.exec();
        bInnerReturned = true;
        outer.quit();
    });
    // Ends both loops if the events stay away; the test then fails on the count instead of
    // hanging.
    QTimer::singleShot(kDeadlineMs, &outer, [&] {
        inner.quit();
        outer.quit();
    });
    ASSERT_TRUE(timer.Start(5, false));

    outer.exec();

    EXPECT_TRUE(bInnerReturned);
    EXPECT_EQ(nEventsInInner, 3);
    EXPECT_TRUE(timer.Stop());
}

TEST_F(QtThreadTimerTest, BackendHandsOutDistinctIdsAndRefusesUnknownOnes) {
    // Set on the backend directly, without a CWinTimer. The loop is not run here, so neither timer
    // gets to fire.
    const uintptr_t nFirst = m_backend.SetTimer(1000, &CWinTimer::TimerProc);
    const uintptr_t nSecond = m_backend.SetTimer(1000, &CWinTimer::TimerProc);
    EXPECT_NE(nFirst, 0u);
    EXPECT_NE(nSecond, 0u);
    EXPECT_NE(nFirst, nSecond);
    // The sum is larger than either id, so it can be neither of them.
    EXPECT_FALSE(m_backend.KillTimer(nFirst + nSecond + 1000));
    EXPECT_TRUE(m_backend.KillTimer(nFirst));
    EXPECT_FALSE(m_backend.KillTimer(nFirst));
    EXPECT_TRUE(m_backend.KillTimer(nSecond));
}

}  // namespace
