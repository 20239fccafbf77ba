#pragma once

#include <cstdint>

#include "util/ThreadTimer.h"

// The thread timer on Qt Core's event loop: each thread that sets a timer
// gets one hidden QObject whose timer events are handed to the timer
// procedure. Events come from the thread's event dispatcher, so they are
// delivered by every loop the thread runs, modal dialogs and nested
// QEventLoops included. Timers are set and killed on the same thread.
class CQtThreadTimer : public IThreadTimer {
public:
    static constexpr uint32_t kWmTimer = 0x0113;

    uintptr_t SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) override;
    bool KillTimer(uintptr_t nIdEvent) override;

    // The time argument of the events: a millisecond tick count of the
    // steady clock, wrapping at 32 bits like the system tick count.
    static uint32_t TickCount();
};
