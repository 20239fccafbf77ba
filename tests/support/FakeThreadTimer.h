#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "util/ThreadTimer.h"

// A thread timer driven by hand: the test plays the event loop. It hands out
// ids (from 1000 up, in steps of 7, so an id is never mistaken for a count),
// can be told to fail SetTimer or KillTimer, and records every call.
class CFakeThreadTimer : public IThreadTimer {
public:
    static constexpr uint32_t kWmTimer = 0x0113;

    struct SCall {
        enum EKind { kSet, kKill } eKind;
        uintptr_t nId;       // the id returned (kSet, 0 when failed) or asked for (kKill)
        uint32_t nPeriodMs;  // kSet only
    };

    uintptr_t SetTimer(uint32_t nElapseMs, TimerProcFn pfnTimerProc) override {
        if (m_bFailSetTimer) {
            m_vecCalls.push_back({SCall::kSet, 0, nElapseMs});
            return 0;
        }
        const uintptr_t nId = m_nNextId;
        m_nNextId += 7;
        m_mapTimers[nId] = {pfnTimerProc, true};
        m_vecCalls.push_back({SCall::kSet, nId, nElapseMs});
        return nId;
    }

    bool KillTimer(uintptr_t nIdEvent) override {
        const auto it = m_mapTimers.find(nIdEvent);
        const bool bKilled = !m_bFailKillTimer && it != m_mapTimers.end() && it->second.bActive;
        if (bKilled) {
            it->second.bActive = false;
        }
        m_vecCalls.push_back({SCall::kKill, nIdEvent, 0});
        return bKilled;
    }

    // Delivers one event for the id as the event loop would, even when the
    // timer was killed meanwhile (an event already waiting in the queue).
    // False when the id was never handed out.
    bool Fire(uintptr_t nId) {
        const auto it = m_mapTimers.find(nId);
        if (it == m_mapTimers.end()) {
            return false;
        }
        ++m_dwTick;
        it->second.pfnProc(nullptr, kWmTimer, nId, m_dwTick);
        return true;
    }

    // One round of the event loop: one event for every timer active at the
    // start of the round and still active when its turn comes.
    void FireAll() {
        for (const uintptr_t nId : ActiveIds()) {
            if (IsActive(nId)) {
                Fire(nId);
            }
        }
    }

    bool IsActive(uintptr_t nId) const {
        const auto it = m_mapTimers.find(nId);
        return it != m_mapTimers.end() && it->second.bActive;
    }

    std::vector<uintptr_t> ActiveIds() const {
        std::vector<uintptr_t> vecIds;
        for (const auto& [nId, timer] : m_mapTimers) {
            if (timer.bActive) {
                vecIds.push_back(nId);
            }
        }
        return vecIds;
    }

    bool m_bFailSetTimer = false;
    bool m_bFailKillTimer = false;
    uint32_t m_dwTick = 5000;  // the time of the last event; each event adds 1
    std::vector<SCall> m_vecCalls;

private:
    struct STimer {
        TimerProcFn pfnProc;
        bool bActive;
    };

    uintptr_t m_nNextId = 1000;
    std::map<uintptr_t, STimer> m_mapTimers;
};
