#include "app/CsvAutosave.h"

#include <utility>

CCsvAutosave::CCsvAutosave(ChangeCountFn fnChangeCount, SaveFn fnSave, ErrorFn fnReportError)
    : m_fnChangeCount(std::move(fnChangeCount)),
      m_fnSave(std::move(fnSave)),
      m_fnReportError(std::move(fnReportError)) {}

bool CCsvAutosave::SaveNow(std::string& strError) {
    // Read before saving: a change made during the save must not count as
    // saved.
    const uint64_t nChangeCount = m_fnChangeCount();
    strError.clear();
    if (!m_fnSave(strError)) {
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
    std::string strError;
    if (!SaveIfChanged(strError) && strError != m_strReportedError) {
        m_strReportedError = strError;
        if (m_fnReportError) {
            m_fnReportError(strError);
        }
    }
}
