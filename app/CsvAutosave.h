#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/WinTimer.h"

// Keeps the CSV file in step with the history: once started (normally with
// kPeriodMs), each timer event saves when the history changed
// since the last successful save, so the file is rewritten at most once per
// period and a killed program loses at most the last period. A failure is
// reported once, and the save is tried again at the next event.
class CCsvAutosave : public CWinTimer {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    // Saves the whole history; on failure puts a short reason in strError.
    using SaveFn = std::function<bool(std::string& strError)>;
    // The current change count of the history.
    using ChangeCountFn = std::function<uint64_t()>;
    using ErrorFn = std::function<void(const std::string& strError)>;

    CCsvAutosave(ChangeCountFn fnChangeCount, SaveFn fnSave, ErrorFn fnReportError);

    // Saves now, whether or not anything changed.
    bool SaveNow(std::string& strError);
    // Saves when the history changed since the last successful save; true
    // when the file is up to date afterwards.
    bool SaveIfChanged(std::string& strError);

    void OnTimer(uint32_t dwTime) override;

private:
    ChangeCountFn m_fnChangeCount;
    SaveFn m_fnSave;
    ErrorFn m_fnReportError;
    bool m_bSavedOnce = false;
    uint64_t m_nSavedChangeCount = 0;
    std::string m_strReportedError;
};
