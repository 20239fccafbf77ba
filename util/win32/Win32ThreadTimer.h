#pragma once

#include "util/ThreadTimer.h"

// Thread timers of Windows: SetTimer/KillTimer with no window. Their events
// are WM_TIMER messages of the calling thread's queue, which whatever message
// loop the thread runs (a modal dialog's, a message box's) dispatches to the
// timer procedure.
class CWin32ThreadTimer final : public IThreadTimer {
public:
    uintptr_t SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) override;
    bool KillTimer(uintptr_t nIdEvent) override;
};
