#include "app/CsvAutosave.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CCsvAutosave::CCsvAutosave(ChangeCountFn fnChangeCount, SaveFn fnSave, ErrorFn fnReportError,
                           NowFn fnNowMs)
    : m_fnChangeCount(std::move(fnChangeCount)),
      m_fnSave(std::move(fnSave)),
      m_fnReportError(std::move(fnReportError)),
      m_fnNowMs(fnNowMs ? std::move(fnNowMs) : NowFn(&SteadyNowMs)) {}

bool CCsvAutosave::Start() {
    m_nArmedMs = 0;
    Arm(std::max<uint32_t>(kMinGapMs, m_nGapMs), true);
    return m_nTimerId != 0;
}

bool CCsvAutosave::SaveNow(std::string& strError) {
    // Read before saving: a change made during the save must not count as
    // saved.
    const uint64_t nChangeCount = m_fnChangeCount();
    strError.clear();
    if (m_fnBeforeFirstSave) {
        if (!m_fnBeforeFirstSave(strError)) {
            if (strError.empty()) {
                strError = "not written";
            }
            return false;
        }
        m_fnBeforeFirstSave = nullptr;
    }
    const int64_t nStartMs = m_fnNowMs();
    const bool bSaved = m_fnSave(strError);
    const int64_t nEndMs = m_fnNowMs();
    // A failed save costs its time as well.
    const int64_t nGapMs = std::max<int64_t>(
        kMinGapMs, std::min<int64_t>((nEndMs - nStartMs) * kGapPerSaveTime, INT32_MAX));
    m_nGapMs = static_cast<uint32_t>(nGapMs);
    m_nEarliestMs = nEndMs + nGapMs;
    if (!bSaved) {
        if (strError.empty()) {
            strError = "not written";
        }
        return false;
    }
    m_bSavedOnce = true;
    m_nSavedChangeCount = nChangeCount;
    m_strReportedError.clear();
    return true;
}

bool CCsvAutosave::SaveIfChanged(std::string& strError) {
    strError.clear();
    if (m_bSavedOnce && m_fnChangeCount() == m_nSavedChangeCount) {
        return true;
    }
    return SaveNow(strError);
}

// The same failure at every event would flood the terminal: it is reported
// once, and again only when the reason changes or after a success.
void CCsvAutosave::OnTimer(uint32_t dwTime) {
    CWinTimer::OnTimer(dwTime);
    const int64_t nNowMs = m_fnNowMs();
    if (nNowMs < m_nEarliestMs) {
        // Early (a timer may fire a little before its time): wait the rest.
        Arm(static_cast<uint32_t>(m_nEarliestMs - nNowMs), true);
        return;
    }
    if (m_bSavedOnce && m_fnChangeCount() == m_nSavedChangeCount) {
        Arm(kMinGapMs, false);
        return;
    }
    std::string strError;
    if (!SaveNow(strError) && strError != m_strReportedError) {
        m_strReportedError = strError;
        if (m_fnReportError) {
            m_fnReportError(strError);
        }
    }
    // From the end of this save on.
    Arm(m_nGapMs, true);
}

void CCsvAutosave::Arm(uint32_t nPeriodMs, bool bRestart) {
    if (!bRestart && m_nTimerId != 0 && nPeriodMs == m_nArmedMs) {
        return;
    }
    m_nArmedMs = CWinTimer::Start(nPeriodMs, false) ? nPeriodMs : 0;
}
