#pragma once

#include <functional>
#include <utility>

#include "app/HistoryTracker.h"
#include "util/WinTimer.h"

// Runs one poll of the history tracker at every timer event, and tells
// fnFirstPollDone (when given) once the first poll is over.
class CCliPoller : public CWinTimer {
public:
    explicit CCliPoller(CHistoryTracker& tracker, std::function<void()> fnFirstPollDone = nullptr)
        : m_tracker(tracker), m_fnFirstPollDone(std::move(fnFirstPollDone)) {}

    void OnTimer(uint32_t dwTime) override {
        CWinTimer::OnTimer(dwTime);
        m_tracker.Poll();
        if (m_fnFirstPollDone) {
            std::function<void()> fnOnce = std::move(m_fnFirstPollDone);
            m_fnFirstPollDone = nullptr;
            fnOnce();
        }
    }

private:
    CHistoryTracker& m_tracker;
    std::function<void()> m_fnFirstPollDone;
};
