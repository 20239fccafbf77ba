#include "util/qt/QtThreadTimer.h"

#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <QObject>
#include <QTimerEvent>

namespace {

// Receives the timer events of the timers set on its thread. Needs no
// signals or slots, so no meta-object code either.
class CTimerHost : public QObject {
public:
    uintptr_t Set(uint32_t nElapseMs, TimerProcFn pfnTimerProc) {
        // startTimer takes an int; a longer period is refused rather than
        // silently shortened.
        if (pfnTimerProc == nullptr || nElapseMs > static_cast<uint32_t>(INT_MAX)) {
            return 0;
        }
        const int nId = startTimer(static_cast<int>(nElapseMs), Qt::PreciseTimer);
        if (nId <= 0) {
            return 0;
        }
        m_mapProcs[nId] = pfnTimerProc;
        return static_cast<uintptr_t>(nId);
    }

    bool Kill(uintptr_t nIdEvent) {
        if (nIdEvent > static_cast<uintptr_t>(INT_MAX)) {
            return false;
        }
        const auto it = m_mapProcs.find(static_cast<int>(nIdEvent));
        if (it == m_mapProcs.end()) {
            return false;
        }
        killTimer(it->first);
        m_mapProcs.erase(it);
        return true;
    }

protected:
    void timerEvent(QTimerEvent* pEvent) override {
        const auto it = m_mapProcs.find(pEvent->timerId());
        if (it == m_mapProcs.end()) {
            return;
        }
        // The procedure may kill this very timer (or others), so nothing of
        // the map is used after the call.
        const TimerProcFn pfnProc = it->second;
        pfnProc(nullptr, CQtThreadTimer::kWmTimer, static_cast<uintptr_t>(pEvent->timerId()),
                CQtThreadTimer::TickCount());
    }

private:
    std::map<int, TimerProcFn> m_mapProcs;
};

// One host per thread, made when the thread sets its first timer; it lives in
// (and is destroyed by) that thread.
CTimerHost& ThisThreadHost() {
    thread_local std::unique_ptr<CTimerHost> t_pHost;
    if (!t_pHost) {
        t_pHost = std::make_unique<CTimerHost>();
    }
    return *t_pHost;
}

}  // namespace

uintptr_t CQtThreadTimer::SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) {
    return ThisThreadHost().Set(nElapseMs, pfnTimerProc);
}

bool CQtThreadTimer::KillTimer(uintptr_t nIdEvent) {
    return ThisThreadHost().Kill(nIdEvent);
}

uint32_t CQtThreadTimer::TickCount() {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
