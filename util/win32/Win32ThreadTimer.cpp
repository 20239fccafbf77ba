#include "util/win32/Win32ThreadTimer.h"

#include <windows.h>

#include <map>

namespace {

// The system calls a TIMERPROC with Windows types; the portable procedure
// takes fixed-width ones. Each running timer's procedure is kept by id, per
// thread, since thread timers belong to the thread that set them.
using ProcTable = std::map<UINT_PTR, TimerProcFn>;

ProcTable& Procs() {
    thread_local ProcTable s_procs;
    return s_procs;
}

VOID CALLBACK Trampoline(HWND hWnd, UINT uMsg, UINT_PTR nIdEvent, DWORD dwTime) {
    const ProcTable& procs = Procs();
    const auto it = procs.find(nIdEvent);
    if (it == procs.end()) {
        return;  // killed while its message was already queued
    }
    // Copied first: the procedure may kill its own timer.
    const TimerProcFn pfnProc = it->second;
    pfnProc(hWnd, uMsg, nIdEvent, dwTime);
}

}  // namespace

uintptr_t CWin32ThreadTimer::SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) {
    const UINT_PTR nId = ::SetTimer(nullptr, 0, nElapseMs, &Trampoline);
    if (nId != 0) {
        Procs()[nId] = pfnTimerProc;
    }
    return nId;
}

bool CWin32ThreadTimer::KillTimer(uintptr_t nIdEvent) {
    if (!::KillTimer(nullptr, nIdEvent)) {
        return false;
    }
    Procs().erase(nIdEvent);
    return true;
}
