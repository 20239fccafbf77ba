#include "util/WinTimer.h"

#include <map>

namespace {

IThreadTimer* g_pThreadTimer = nullptr;

using TimerRegistry = std::map<uintptr_t, CWinTimer*>;

// Timer id -> the object that started the timer, one entry per running
// timer. Allocated once and never freed, so that a CWinTimer with static
// storage duration can still stop itself while the program exits, whatever
// the order in which static objects are destroyed.
TimerRegistry& Registry() {
    static TimerRegistry* const s_pRegistry = new TimerRegistry;
    return *s_pRegistry;
}

}  // namespace

void CWinTimer::UseThreadTimer(IThreadTimer* pThreadTimer) {
    g_pThreadTimer = pThreadTimer;
}

CWinTimer::CWinTimer()
    : m_pfnCallback(nullptr), m_dwUserData(0), m_bOneShot(false), m_nTimerId(0) {}

// If the system timer cannot be killed, the registry entry goes anyway: the
// timer's later events then find no object and are ignored, instead of
// reaching this object after it is gone.
CWinTimer::~CWinTimer() {
    if (m_nTimerId != 0 && !Stop()) {
        Registry().erase(m_nTimerId);
        m_nTimerId = 0;
    }
}

// Starting a running timer first stops it, so that one object never owns two
// system timers; if that stop fails, the start fails and the running timer
// keeps its id, period, callback and flags.
bool CWinTimer::Start(uint32_t nPeriodMs, CallbackFn pfnCallback, uint32_t dwUserData,
                      bool bOneShot) {
    if (m_nTimerId != 0 && !Stop()) {
        return false;
    }
    m_bOneShot = bOneShot;
    m_pfnCallback = pfnCallback;
    m_dwUserData = dwUserData;
    if (g_pThreadTimer == nullptr) {
        return false;
    }
    m_nTimerId = g_pThreadTimer->SetTimer(nPeriodMs, &CWinTimer::TimerProc);
    if (m_nTimerId == 0) {
        return false;
    }
    Registry()[m_nTimerId] = this;
    return true;
}

bool CWinTimer::Start(uint32_t nPeriodMs, bool bOneShot) {
    return Start(nPeriodMs, nullptr, 0, bOneShot);
}

bool CWinTimer::Stop() {
    if (m_nTimerId == 0) {
        return true;
    }
    // A running timer was set through the installed backend; with none
    // installed any more it cannot be killed, and counts as still running.
    if (g_pThreadTimer == nullptr || !g_pThreadTimer->KillTimer(m_nTimerId)) {
        return false;
    }
    Registry().erase(m_nTimerId);
    m_nTimerId = 0;
    return true;
}

void CWinTimer::OnTimer(uint32_t /*dwTime*/) {}

void CWinTimer::TimerProc(void* /*hWnd*/, uint32_t /*uMsg*/, uintptr_t nIdEvent, uint32_t dwTime) {
    // An event that was already on its way when its timer stopped finds no
    // entry and is dropped.
    CWinTimer* pTimer = FindRunning(nIdEvent);
    if (pTimer == nullptr) {
        return;
    }
    // Stopped before any handler runs, so a handler sees the timer stopped and
    // may arm it again.
    if (pTimer->m_bOneShot) {
        pTimer->Stop();
    }
    if (pTimer->m_pfnCallback != nullptr) {
        pTimer->m_pfnCallback(pTimer->m_dwUserData);
    }
    pTimer->OnTimer(dwTime);
}

CWinTimer* CWinTimer::FindRunning(uintptr_t nIdEvent) {
    const TimerRegistry& registry = Registry();
    const auto it = registry.find(nIdEvent);
    return it == registry.end() ? nullptr : it->second;
}

std::size_t CWinTimer::RunningCount() {
    return Registry().size();
}
