// CWinTimer on the real thread timers of Windows: events come through
// whatever message loop the thread runs, a modal dialog's included.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "util/win32/Win32ThreadTimer.h"
#include "util/WinTimer.h"
#include "Win32TestSupport.h"

namespace {

constexpr uint32_t kPeriodMs = 10;

// The hook runs after the id is recorded, so a handler that asks for Events() == 3 is answered
// during the third event itself.
class CRecordingTimer : public CWinTimer {
public:
    void OnTimer(uint32_t /*dwTime*/) override {
        // The id is read while the event is handled, not afterwards: a periodic timer shows its
        // running id here, a one-shot timer 0.
        m_vecIdsSeen.push_back(m_nTimerId);
        if (m_fnOnEvent) {
            m_fnOnEvent(*this);
        }
    }
    size_t Events() const { return m_vecIdsSeen.size(); }

    std::vector<uintptr_t> m_vecIdsSeen;  // m_nTimerId during each event
    std::function<void(CRecordingTimer&)> m_fnOnEvent;
};

class Win32ThreadTimerTest : public ::testing::Test {
protected:
    void SetUp() override { CWinTimer::UseThreadTimer(&m_backend); }
    void TearDown() override {
        // The test body's own timers are already destroyed by now; the reference outlives the body
        // and is stopped while the backend is still set.
        m_reference.Stop();
        CWinTimer::UseThreadTimer(nullptr);
    }
    // A second timer of the same period: once it has fired n times, a timer
    // that kept running would have fired about as often.
    bool PumpReferenceEvents(size_t nEvents) {
        // The target counts on from the events so far: after 4 events, a call with 10 waits for
        // the 14th.
        const size_t nTarget = m_reference.Events() + nEvents;
        return PumpUntil([&] { return m_reference.Events() >= nTarget; });
    }

    CWin32ThreadTimer m_backend;
    CRecordingTimer m_reference;
};

TEST_F(Win32ThreadTimerTest, BackendGivesIdsAndKillsOnlyRunningTimers) {
    // The backend is called directly, with no CWinTimer behind the id. No messages are dispatched
    // before the kill, so no event comes in between.
    const uintptr_t nId = m_backend.SetTimer(kPeriodMs, &CWinTimer::TimerProc);
    ASSERT_NE(nId, 0u);
    EXPECT_TRUE(m_backend.KillTimer(nId));
    EXPECT_FALSE(m_backend.KillTimer(nId)) << "a killed timer cannot be killed again";
}

TEST_F(Win32ThreadTimerTest, PeriodicEventsArriveThroughTheMessageLoop) {
    CRecordingTimer timer;
    ASSERT_TRUE(timer.Start(kPeriodMs, false));
    const uintptr_t nId = timer.m_nTimerId;
    ASSERT_TRUE(PumpUntil([&] { return timer.Events() >= 3; }));
    // The expected length is taken from Events(), as PumpUntil empties the queue before it checks
    // and may have delivered more than three.
    EXPECT_EQ(timer.m_vecIdsSeen, std::vector<uintptr_t>(timer.Events(), nId))
        << "the same id from event to event";
    EXPECT_TRUE(timer.Stop());
    EXPECT_EQ(CWinTimer::FindRunning(nId), nullptr);
}

TEST_F(Win32ThreadTimerTest, EventsArriveInsideAModalDialogLoop) {
    // An empty dialog from a template in memory; its own window timer ends
    // it after ten seconds should the thread timer never fire.
    struct {
        DLGTEMPLATE dlg;
        // These words must follow the header directly: zeros mean no menu, the standard dialog
        // class and an empty title. With no DS_SETFONT and a control count of 0, nothing else has
        // to follow.
        WORD wMenu, wClass, wTitle;
    } tmpl = {};
    tmpl.dlg.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    tmpl.dlg.cx = 100;
    tmpl.dlg.cy = 50;
    constexpr UINT_PTR kWatchdog = 1;
    // Static, because a lambda that converts to a plain dialog procedure cannot capture anything.
    static HWND s_hDialog = nullptr;
    auto pfnDialogProc = [](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (uMsg == WM_INITDIALOG) {
            s_hDialog = hWnd;
            ::SetTimer(hWnd, kWatchdog, 10000, nullptr);
            return TRUE;
        }
        // The result -2 differs from the expected 42, so a silent thread timer fails the test
        // instead of hanging it.
        if (uMsg == WM_TIMER && wParam == kWatchdog) {
            ::EndDialog(hWnd, -2);
            return TRUE;
        }
        return FALSE;
    };

    CRecordingTimer timer;
    timer.m_fnOnEvent = [](CRecordingTimer& self) {
        if (self.Events() == 3 && s_hDialog != nullptr) {
            // EndDialog only marks the dialog to close once the handler returns; stopping first
            // keeps the count at exactly 3.
            self.Stop();
            ::EndDialog(s_hDialog, 42);
        }
    };
    ASSERT_TRUE(timer.Start(kPeriodMs, false));
    const INT_PTR nResult = ::DialogBoxIndirectParamA(::GetModuleHandleA(nullptr), &tmpl.dlg,
                                                      nullptr, pfnDialogProc, 0);
    EXPECT_EQ(nResult, 42) << "the thread timer's events ended the dialog";
    EXPECT_EQ(timer.Events(), 3u);
}

TEST_F(Win32ThreadTimerTest, OneShotTimerFiresOnceAndIsStoppedDuringItsEvent) {
    CRecordingTimer oneShot;
    ASSERT_TRUE(m_reference.Start(kPeriodMs, false));
    ASSERT_TRUE(oneShot.Start(kPeriodMs, true));
    ASSERT_TRUE(PumpUntil([&] { return oneShot.Events() >= 1; }));
    ASSERT_TRUE(PumpReferenceEvents(10));
    // One element of value 0 says two things: there was a single event, and the timer had already
    // given up its id when OnTimer ran.
    EXPECT_EQ(oneShot.m_vecIdsSeen, std::vector<uintptr_t>{0});
    EXPECT_EQ(oneShot.m_nTimerId, 0u);
}

TEST_F(Win32ThreadTimerTest, StopInsideTheHandlerEndsTheEvents) {
    CRecordingTimer timer;
    timer.m_fnOnEvent = [](CRecordingTimer& self) {
        if (self.Events() == 3) {
            EXPECT_TRUE(self.Stop());
        }
    };
    // Taken before either timer starts, so the check at the end holds whatever else is running.
    const size_t nRunningBefore = CWinTimer::RunningCount();
    ASSERT_TRUE(m_reference.Start(kPeriodMs, false));
    ASSERT_TRUE(timer.Start(kPeriodMs, false));
    ASSERT_TRUE(PumpUntil([&] { return timer.Events() >= 3; }));
    // Ten more periods give a timer that ignored Stop() the time to show a fourth event.
    ASSERT_TRUE(PumpReferenceEvents(10));
    EXPECT_EQ(timer.Events(), 3u);
    EXPECT_EQ(CWinTimer::RunningCount(), nRunningBefore + 1) << "only the reference runs";
}

}  // namespace
