#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "util/WinTimer.h"

// Keeps the CSV file in step with the history: once started, each timer
// event saves when the history changed since the last successful save, so a
// killed program loses at most the time since then. The cost is bounded:
// after a save that took d, the next waits at least max(kMinGapMs,
// kGapPerSaveTime x d), so saving takes at most about 1/51 (2%) of the time
// however long the history grows. A failure is reported once, and the save
// is tried again at a later event.
class CCsvAutosave : public CWinTimer {
public:
    static constexpr uint32_t kMinGapMs = 1000;
    static constexpr uint32_t kGapPerSaveTime = 50;

    // Saves the whole history; on failure puts a short reason in strError.
    using SaveFn = std::function<bool(std::string& strError)>;
    // The current change count of the history.
    using ChangeCountFn = std::function<uint64_t()>;
    using ErrorFn = std::function<void(const std::string& strError)>;
    // A steady clock in milliseconds (the real one unless a test gives one).
    using NowFn = std::function<int64_t()>;

    CCsvAutosave(ChangeCountFn fnChangeCount, SaveFn fnSave, ErrorFn fnReportError,
                 NowFn fnNowMs = nullptr);

    // Runs once, before the first save (which then waits for its success):
    // what the file held before this run is kept there (see
    // KeepPreviousHistoryCsv). False with a reason fails that save.
    void SetBeforeFirstSave(SaveFn fnBeforeFirstSave) {
        m_fnBeforeFirstSave = std::move(fnBeforeFirstSave);
    }

    // Starts the timer; its period then follows the saves' durations.
    bool Start();

    // Saves now, whether or not anything changed.
    bool SaveNow(std::string& strError);
    // Saves when the history changed since the last successful save; true
    // when the file is up to date afterwards.
    bool SaveIfChanged(std::string& strError);

    // The least time from the end of the last save to the next one.
    uint32_t GapMs() const { return m_nGapMs; }

    void OnTimer(uint32_t dwTime) override;

private:
    // Sets the timer's period; a running timer with that period already is
    // left alone unless bRestart.
    void Arm(uint32_t nPeriodMs, bool bRestart);

    ChangeCountFn m_fnChangeCount;
    SaveFn m_fnSave;
    ErrorFn m_fnReportError;
    NowFn m_fnNowMs;
    SaveFn m_fnBeforeFirstSave;
    bool m_bSavedOnce = false;
    uint64_t m_nSavedChangeCount = 0;
    std::string m_strReportedError;
    uint32_t m_nGapMs = kMinGapMs;
    int64_t m_nEarliestMs = 0;  // no autosave before this time
    uint32_t m_nArmedMs = 0;    // the running timer's period
};
