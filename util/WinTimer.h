#pragma once

#include <cstddef>
#include <cstdint>

#include "util/ThreadTimer.h"

// Turns a window-less thread timer into calls of the virtual OnTimer (and of
// an optional plain callback). Every object is started, stopped and
// destroyed on the thread whose event loop delivers its events.
class CWinTimer {
public:
    using CallbackFn = void (*)(uint32_t dwUserData);

    // The thread timer every CWinTimer uses; set once at start-up (the
    // applications install their platform's backend, tests a fake). With
    // none set, Start fails.
    static void UseThreadTimer(IThreadTimer* pThreadTimer);

    CWinTimer();
    CWinTimer(const CWinTimer&) = delete;
    CWinTimer& operator=(const CWinTimer&) = delete;
    virtual ~CWinTimer();

    bool Start(uint32_t nPeriodMs, CallbackFn pfnCallback, uint32_t dwUserData, bool bOneShot);
    bool Start(uint32_t nPeriodMs, bool bOneShot);
    bool Stop();

    virtual void OnTimer(uint32_t dwTime);

    // The timer procedure given to the thread timer.
    static void TimerProc(void* hWnd, uint32_t uMsg, uintptr_t nIdEvent, uint32_t dwTime);

    // The registry of running timers, read-only: the object that owns the
    // timer id (null for none), and how many timers are registered.
    static CWinTimer* FindRunning(uintptr_t nIdEvent);
    static std::size_t RunningCount();

    CallbackFn m_pfnCallback;
    uint32_t m_dwUserData;
    bool m_bOneShot;
    uintptr_t m_nTimerId;  // non-zero while the timer runs
};
