/*
 * Checks CWinTimer against a fake system timer that records each set and kill and fires when told.
 * A start asks the installed backend for a timer and registers the object under the returned id;
 * TimerProc uses that id to find the object an event belongs to. Handlers log what they see in
 * globals that the fixture clears before each test. Much of the file is about keeping the
 * registry, the object's id and the system timer in step when calls fail, when events arrive late
 * and when handlers stop or restart their own timer.
 */
#include "util/WinTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeThreadTimer.h"

namespace {

// What the handlers saw, in order: "cb:<user value>" for the callback,
// "on:<time>" for OnTimer, each with the timer id seen inside the handler.
struct SEvent {
    std::string strWhat;
    // 0 means that the timer was already stopped when the handler ran.
    uintptr_t nIdInside;
};

// Global because the callback is a plain function that receives just a 32-bit value and has no
// object to write to.
std::vector<SEvent> g_vecEvents;
class CRecordingTimer;
// The timer whose id RecordCallback reads. It points at a test's local object, so it must not
// outlive that test.
CRecordingTimer* g_pCallbackOwner = nullptr;

class CRecordingTimer : public CWinTimer {
public:
    // Logs and counts before running the hook, so a hook that looks at m_nEvents finds the current
    // event already included.
    void OnTimer(uint32_t dwTime) override {
        g_vecEvents.push_back({"on:" + std::to_string(dwTime), m_nTimerId});
        ++m_nEvents;
        if (m_fnOnTimer) {
            m_fnOnTimer(*this);
        }
    }

    int m_nEvents = 0;
    // Optional action run inside the handler; it receives the timer itself so that it can stop or
    // start it from there.
    std::function<void(CRecordingTimer&)> m_fnOnTimer;
};

void RecordCallback(uint32_t dwUserData) {
    g_vecEvents.push_back({"cb:" + std::to_string(dwUserData),
                           g_pCallbackOwner != nullptr ? g_pCallbackOwner->m_nTimerId : 0});
}

// Does nothing; its address alone tells whether a start replaced the stored callback.
void OtherCallback(uint32_t /*dwUserData*/) {}

class WinTimerTest : public testing::Test {
protected:
    // The globals live on between tests, so the log and the pointer to the last test's timer are
    // cleared before the fake is installed.
    void SetUp() override {
        g_vecEvents.clear();
        g_pCallbackOwner = nullptr;
        CWinTimer::UseThreadTimer(&m_fake);
    }
    // A test's local timers are destroyed before this runs, so a count above 0 means that a
    // destructor left its entry behind. The backend is taken out here because m_fake dies with the
    // fixture.
    void TearDown() override {
        EXPECT_EQ(CWinTimer::RunningCount(), 0u) << "a test left a timer registered";
        CWinTimer::UseThreadTimer(nullptr);
    }

    size_t CountCalls(CFakeThreadTimer::SCall::EKind eKind) const {
        size_t n = 0;
        for (const auto& call : m_fake.m_vecCalls) {
            n += call.eKind == eKind ? 1 : 0;
        }
        return n;
    }

    // GoogleTest builds a new fixture for each test, so the recorded calls and failure switches
    // start afresh.
    CFakeThreadTimer m_fake;
};

TEST_F(WinTimerTest, NewTimerIsStoppedAndStopCallsNothing) {
    CRecordingTimer timer;
    EXPECT_EQ(timer.m_pfnCallback, nullptr);
    EXPECT_EQ(timer.m_dwUserData, 0u);
    EXPECT_FALSE(timer.m_bOneShot);
    EXPECT_EQ(timer.m_nTimerId, 0u);

    // Stopping a stopped timer counts as success and does not reach the backend.
    EXPECT_TRUE(timer.Stop());
    EXPECT_TRUE(timer.Stop());
    EXPECT_TRUE(m_fake.m_vecCalls.empty());
}

TEST_F(WinTimerTest, StartRegistersTheSystemTimerId) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(250, false));

    ASSERT_EQ(m_fake.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_fake.m_vecCalls[0].eKind, CFakeThreadTimer::SCall::kSet);
    EXPECT_EQ(m_fake.m_vecCalls[0].nPeriodMs, 250u);
    EXPECT_NE(timer.m_nTimerId, 0u);
    EXPECT_EQ(timer.m_nTimerId, m_fake.m_vecCalls[0].nId);
    EXPECT_EQ(CWinTimer::FindRunning(timer.m_nTimerId), &timer);
    EXPECT_EQ(CWinTimer::RunningCount(), 1u);

    EXPECT_TRUE(timer.Stop());
    EXPECT_EQ(timer.m_nTimerId, 0u);
    EXPECT_FALSE(m_fake.IsActive(m_fake.m_vecCalls[0].nId));
}

TEST_F(WinTimerTest, FailedStartKeepsArgumentsAndRegistersNothing) {
    struct SCase {
        const char* pszName;
        bool bBackendInstalled;
    };
    for (const SCase& c : {SCase{"backend refuses", true}, SCase{"no backend", false}}) {
        SCOPED_TRACE(c.pszName);
        CRecordingTimer bystander;
        // Started while the backend still works, so that the failure below can be seen to leave
        // another timer's entry alone.
        ASSERT_TRUE(bystander.Start(100, false));
        m_fake.m_bFailSetTimer = c.bBackendInstalled;
        CWinTimer::UseThreadTimer(c.bBackendInstalled ? &m_fake : nullptr);

        CRecordingTimer timer;
        // The arguments are stored although no system timer comes of it; the id stays 0 and the
        // registry still holds the bystander alone.
        EXPECT_FALSE(timer.Start(40, &RecordCallback, 0xDEADBEEF, true));
        EXPECT_EQ(timer.m_nTimerId, 0u);
        EXPECT_EQ(timer.m_pfnCallback, &RecordCallback);
        EXPECT_EQ(timer.m_dwUserData, 0xDEADBEEFu);
        EXPECT_TRUE(timer.m_bOneShot);
        EXPECT_EQ(CWinTimer::RunningCount(), 1u);
        EXPECT_EQ(CWinTimer::FindRunning(bystander.m_nTimerId), &bystander);

        // Restored before the end of the loop body, where the bystander's destructor needs the
        // backend to kill its system timer.
        m_fake.m_bFailSetTimer = false;
        CWinTimer::UseThreadTimer(&m_fake);
    }
}

TEST_F(WinTimerTest, PeriodicTimerCallsCallbackThenOnTimerWithTheSameId) {
    CRecordingTimer timer;
    g_pCallbackOwner = &timer;
    ASSERT_TRUE(timer.Start(250, &RecordCallback, 7, false));
    const uintptr_t nId = timer.m_nTimerId;

    for (int i = 0; i < 3; ++i) {
        m_fake.FireAll();
    }

    // Three firings with two handlers each: even places hold the callback, odd places OnTimer. The
    // fake's time goes up by one per firing, from 5001 to 5003.
    ASSERT_EQ(g_vecEvents.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_vecEvents[2 * i].strWhat, "cb:7");
        EXPECT_EQ(g_vecEvents[2 * i + 1].strWhat, "on:" + std::to_string(5001 + i));
        EXPECT_EQ(g_vecEvents[2 * i].nIdInside, nId);
        EXPECT_EQ(g_vecEvents[2 * i + 1].nIdInside, nId);
    }
    EXPECT_EQ(timer.m_nTimerId, nId);
    EXPECT_EQ(CountCalls(CFakeThreadTimer::SCall::kSet), 1u);
    EXPECT_EQ(CountCalls(CFakeThreadTimer::SCall::kKill), 0u);
}

TEST_F(WinTimerTest, OneShotDeliversOneEventAndIsStoppedInsideItsHandlers) {
    CRecordingTimer timer;
    g_pCallbackOwner = &timer;
    // Starts as true, so the check for false further down also proves that the hook ran.
    bool bSystemTimerActiveInHandler = true;
    // A one-shot is killed and unregistered before its handlers run, so both the fake and the
    // registry have let go of the id by now.
    timer.m_fnOnTimer = [&](CRecordingTimer& self) {
        bSystemTimerActiveInHandler = m_fake.IsActive(m_fake.m_vecCalls[0].nId);
        EXPECT_EQ(CWinTimer::FindRunning(m_fake.m_vecCalls[0].nId), nullptr);
        EXPECT_EQ(self.m_nTimerId, 0u);
    };
    ASSERT_TRUE(timer.Start(10, &RecordCallback, 3, true));
    const uintptr_t nId = timer.m_nTimerId;

    m_fake.FireAll();
    m_fake.FireAll();
    // Killing a timer does not take back an event already under way, so an event with the old id
    // must find no object.
    m_fake.Fire(nId);  // an event that was already queued

    ASSERT_EQ(g_vecEvents.size(), 2u);
    EXPECT_EQ(g_vecEvents[0].strWhat, "cb:3");
    EXPECT_EQ(g_vecEvents[0].nIdInside, 0u);
    EXPECT_EQ(g_vecEvents[1].nIdInside, 0u);
    EXPECT_FALSE(bSystemTimerActiveInHandler);
    EXPECT_EQ(timer.m_nTimerId, 0u);

    // Each start gives exactly one more event.
    ASSERT_TRUE(timer.Start(10, &RecordCallback, 3, true));
    m_fake.FireAll();
    m_fake.FireAll();
    EXPECT_EQ(timer.m_nEvents, 2);
}

TEST_F(WinTimerTest, StopInsideOnTimerEndsTheEvents) {
    CRecordingTimer timer;
    timer.m_fnOnTimer = [](CRecordingTimer& self) {
        // The current event is already counted, so the stop comes during the second one and the
        // three later firings add nothing.
        if (self.m_nEvents == 2) {
            EXPECT_TRUE(self.Stop());
        }
    };
    ASSERT_TRUE(timer.Start(250, false));
    const uintptr_t nId = timer.m_nTimerId;

    for (int i = 0; i < 5; ++i) {
        m_fake.FireAll();
    }
    m_fake.Fire(nId);

    EXPECT_EQ(timer.m_nEvents, 2);
    EXPECT_EQ(timer.m_nTimerId, 0u);
    EXPECT_FALSE(m_fake.IsActive(nId));
}

TEST_F(WinTimerTest, FailedKillKeepsTheTimerRunning) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(250, false));
    const uintptr_t nId = timer.m_nTimerId;

    m_fake.m_bFailKillTimer = true;
    // While the system timer lives on, the object keeps its id and its entry. Forgetting them
    // would leave a timer firing that could no longer be stopped.
    EXPECT_FALSE(timer.Stop());
    EXPECT_EQ(timer.m_nTimerId, nId);
    EXPECT_EQ(CWinTimer::FindRunning(nId), &timer);
    m_fake.FireAll();
    EXPECT_EQ(timer.m_nEvents, 1);

    m_fake.m_bFailKillTimer = false;
    EXPECT_TRUE(timer.Stop());
    EXPECT_EQ(CWinTimer::FindRunning(nId), nullptr);
}

TEST_F(WinTimerTest, DestructionStopsAndUnregisters) {
    uintptr_t nId = 0;
    {
        // The inner scope destroys the timer while the fake and its call list can still be
        // examined.
        CRecordingTimer timer;
        ASSERT_TRUE(timer.Start(250, false));
        nId = timer.m_nTimerId;
    }
    ASSERT_FALSE(m_fake.m_vecCalls.empty());
    EXPECT_EQ(m_fake.m_vecCalls.back().eKind, CFakeThreadTimer::SCall::kKill);
    EXPECT_EQ(m_fake.m_vecCalls.back().nId, nId);
    EXPECT_FALSE(m_fake.IsActive(nId));
    EXPECT_EQ(CWinTimer::FindRunning(nId), nullptr);
    EXPECT_TRUE(m_fake.Fire(nId));  // a late event reaches nothing
}

TEST_F(WinTimerTest, DestructionWithFailingKillStillUnregisters) {
    auto pTimer = std::make_unique<CRecordingTimer>();
    ASSERT_TRUE(pTimer->Start(250, false));
    // Saved now because the object is gone when the id is needed.
    const uintptr_t nId = pTimer->m_nTimerId;

    m_fake.m_bFailKillTimer = true;
    // A destructor cannot report the failed kill or keep the object, so the entry has to go in any
    // case.
    pTimer.reset();

    EXPECT_EQ(CWinTimer::FindRunning(nId), nullptr);
    EXPECT_EQ(CWinTimer::RunningCount(), 0u);
    // The system timer could not be killed and keeps firing; its events must
    // not reach the destroyed object (the sanitizer build would report it).
    ASSERT_TRUE(m_fake.IsActive(nId));
    m_fake.FireAll();
    EXPECT_TRUE(g_vecEvents.empty());
}

TEST_F(WinTimerTest, TwoTimersReceiveOnlyTheirOwnEvents) {
    CRecordingTimer first;
    CRecordingTimer second;
    ASSERT_TRUE(first.Start(100, false));
    ASSERT_TRUE(second.Start(300, false));
    ASSERT_NE(first.m_nTimerId, second.m_nTimerId);

    m_fake.Fire(first.m_nTimerId);
    m_fake.Fire(first.m_nTimerId);
    m_fake.Fire(second.m_nTimerId);
    EXPECT_EQ(first.m_nEvents, 2);
    EXPECT_EQ(second.m_nEvents, 1);

    EXPECT_TRUE(first.Stop());
    // The first timer is stopped, so this reaches the second alone and both counts end at 2.
    m_fake.FireAll();
    EXPECT_EQ(first.m_nEvents, 2);
    EXPECT_EQ(second.m_nEvents, 2);
    EXPECT_EQ(CWinTimer::FindRunning(second.m_nTimerId), &second);
}

TEST_F(WinTimerTest, EventForAnUnknownIdChangesNothing) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(250, &RecordCallback, 1, true));
    // Only one timer has been started in this test, so the next number belongs to nobody.
    const uintptr_t nUnknown = timer.m_nTimerId + 1;

    CWinTimer::TimerProc(nullptr, CFakeThreadTimer::kWmTimer, nUnknown, 1);
    // 0 is the id that stopped timers carry, so it must not match any object.
    CWinTimer::TimerProc(nullptr, CFakeThreadTimer::kWmTimer, 0, 1);

    EXPECT_TRUE(g_vecEvents.empty());
    EXPECT_EQ(CWinTimer::FindRunning(nUnknown), nullptr);
    EXPECT_EQ(CWinTimer::RunningCount(), 1u);
    EXPECT_NE(timer.m_nTimerId, 0u);  // the one-shot was not touched
    // An event that reached the one-shot would have killed it, so no kill means that neither call
    // got through.
    EXPECT_EQ(CountCalls(CFakeThreadTimer::SCall::kKill), 0u);
}

TEST_F(WinTimerTest, OneShotHandlerCanArmTheTimerAgain) {
    CRecordingTimer timer;
    timer.m_fnOnTimer = [](CRecordingTimer& self) {
        if (self.m_nEvents < 3) {
            // Works because the one-shot was stopped before this handler ran. Clearing the id
            // after the handler instead would wipe out the new one.
            EXPECT_TRUE(self.Start(10, true));
        }
    };
    ASSERT_TRUE(timer.Start(10, true));
    const uintptr_t nFirstId = timer.m_nTimerId;

    for (int i = 0; i < 5; ++i) {
        m_fake.FireAll();
    }
    // The first id was given up when its event came, so firing it must not reach the timer under
    // its later ids.
    m_fake.Fire(nFirstId);

    EXPECT_EQ(timer.m_nEvents, 3);
    EXPECT_EQ(timer.m_nTimerId, 0u);
    EXPECT_TRUE(m_fake.ActiveIds().empty());
    // One start comes from the test and two from the handler, at events 1 and 2. The third event
    // starts nothing, so the last two firings find no timer.
    EXPECT_EQ(CountCalls(CFakeThreadTimer::SCall::kSet), 3u);
}

TEST_F(WinTimerTest, StartOnARunningTimerReplacesItsSystemTimer) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(100, false));
    const uintptr_t nOldId = timer.m_nTimerId;

    ASSERT_TRUE(timer.Start(200, &RecordCallback, 9, true));

    // Set, kill, set: the old system timer goes before the new one is requested, so the object
    // never owns two.
    ASSERT_EQ(m_fake.m_vecCalls.size(), 3u);
    EXPECT_EQ(m_fake.m_vecCalls[1].eKind, CFakeThreadTimer::SCall::kKill);
    EXPECT_EQ(m_fake.m_vecCalls[1].nId, nOldId);
    EXPECT_EQ(m_fake.m_vecCalls[2].eKind, CFakeThreadTimer::SCall::kSet);
    EXPECT_EQ(m_fake.m_vecCalls[2].nPeriodMs, 200u);
    EXPECT_NE(timer.m_nTimerId, nOldId);
    EXPECT_EQ(CWinTimer::FindRunning(nOldId), nullptr);
    EXPECT_EQ(CWinTimer::FindRunning(timer.m_nTimerId), &timer);
    EXPECT_EQ(CWinTimer::RunningCount(), 1u);
    EXPECT_EQ(m_fake.ActiveIds(), std::vector<uintptr_t>{timer.m_nTimerId});
}

TEST_F(WinTimerTest, StartOnARunningTimerThatCannotBeStoppedChangesNothing) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(100, &RecordCallback, 1, false));
    const uintptr_t nId = timer.m_nTimerId;

    m_fake.m_bFailKillTimer = true;
    // The running timer is stopped before the new arguments are stored, so a refused stop leaves
    // callback, value and one-shot flag as they were. This differs from a start refused by the
    // backend, which does keep its arguments.
    EXPECT_FALSE(timer.Start(200, &OtherCallback, 2, true));

    EXPECT_EQ(CountCalls(CFakeThreadTimer::SCall::kSet), 1u);
    EXPECT_EQ(timer.m_nTimerId, nId);
    EXPECT_EQ(timer.m_pfnCallback, &RecordCallback);
    EXPECT_EQ(timer.m_dwUserData, 1u);
    EXPECT_FALSE(timer.m_bOneShot);
    EXPECT_EQ(CWinTimer::FindRunning(nId), &timer);
    EXPECT_EQ(m_fake.ActiveIds(), std::vector<uintptr_t>{nId});

    // Lets the destructor kill the system timer when the test ends.
    m_fake.m_bFailKillTimer = false;
}

}  // namespace
