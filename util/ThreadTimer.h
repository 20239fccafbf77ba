#pragma once

#include <cstdint>

// The system's per-thread timer, as CWinTimer needs it: a periodic timer with
// no window, identified by a non-zero id, whose events the event loop of the
// thread that set it delivers to a timer procedure. Backends: Qt's event loop
// (util/qt), SetTimer/KillTimer (util/win32); tests drive a fake.
using TimerProcFn = void (*)(void* hWnd, uint32_t uMsg, uintptr_t nIdEvent, uint32_t dwTime);

class IThreadTimer {
public:
    virtual ~IThreadTimer() = default;
    // A new periodic timer on the calling thread; its id, or 0 on failure.
    virtual uintptr_t SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) = 0;
    // Cancels the timer; true on success, after which no further event for
    // the id is delivered.
    virtual bool KillTimer(uintptr_t nIdEvent) = 0;
};
