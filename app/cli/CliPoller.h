#pragma once

#include "app/HistoryTracker.h"
#include "util/WinTimer.h"

// Runs one poll of the history tracker at every timer event.
class CCliPoller : public CWinTimer {
public:
    explicit CCliPoller(CHistoryTracker& tracker) : m_tracker(tracker) {}

    void OnTimer(uint32_t dwTime) override {
        CWinTimer::OnTimer(dwTime);
        m_tracker.Poll();
    }

private:
    CHistoryTracker& m_tracker;
};
