#include "app/TrellowController.h"

#include <algorithm>
#include <cstdint>

#include "app/CsvExport.h"

namespace {

// nNumber * nNumerator / nDenominator, rounded to nearest (positive values).
int ScaleRounded(int nNumber, int nNumerator, int nDenominator) {
    const int64_t nProduct = static_cast<int64_t>(nNumber) * nNumerator;
    return static_cast<int>((nProduct + nDenominator / 2) / nDenominator);
}

void AppendCell(std::string& strText, const std::string& strCell) {
    for (const char ch : strCell) {
        strText += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
}

}  // namespace

CTrellowController::CTrellowController(const IHistoryList& list, CHistoryTracker& tracker,
                                       ISaveUi& saveUi, ITrellowView& view)
    : m_list(list), m_tracker(tracker), m_pSaveUi(&saveUi), m_view(view) {}

CTrellowController::~CTrellowController() {
    Stop();
}

void CTrellowController::StartPolling() {
    m_bStarted = true;
    Start(CHistoryTracker::kPollPeriodMs, false);
    m_view.StateChanged();
}

void CTrellowController::OnStartStop() {
    // The results are not looked at: the caption follows the timer's real
    // state, so a failed start shows "Start" and the next press tries again.
    if (IsPolling()) {
        Stop();
    } else {
        Start(CHistoryTracker::kPollPeriodMs, false);
    }
    m_view.StateChanged();
}

void CTrellowController::OnTimer(uint32_t dwTime) {
    CWinTimer::OnTimer(dwTime);
    m_view.BeforePoll();
    m_tracker.Poll();
    m_bPolled = true;
    m_view.AfterPoll();
    m_view.StateChanged();
}

void CTrellowController::OnSave() {
    // Polls go on while the file dialog is open; nothing below runs the
    // event loop, so the rows written are those present when it closed.
    std::string strPath;
    if (!m_pSaveUi->AskSavePath(strPath)) {
        return;
    }
    std::string strError;
    if (!ExportHistoryCsv(m_list, strPath.c_str(), &strError)) {
        // Said aloud, so that nobody closes the program believing the
        // history is safe on disk.
        m_pSaveUi->ShowError(kAppName, SaveErrorText(strPath, strError));
    }
}

std::string CTrellowController::SaveErrorText(const std::string& strPath,
                                              const std::string& strReason) {
    return "The history could not be saved to\n" + strPath + "\n\n" + strReason;
}

size_t CTrellowController::RunningCount() const {
    return m_tracker.Running().size();
}

size_t CTrellowController::EndedCount() const {
    const size_t nRows = static_cast<size_t>(std::max(m_list.GetItemCount(), 0));
    return nRows - std::min(nRows, RunningCount());
}

std::string CTrellowController::Title() const {
    std::string strTitle = kAppName;
    if (m_bPolled) {
        strTitle += " - " + std::to_string(RunningCount()) + " running, " +
                    std::to_string(EndedCount()) + " ended";
    }
    if (m_bStarted && !IsPolling()) {
        strTitle += " (paused)";
    }
    if (!m_strHidingHidepid.empty()) {
        strTitle += " - only your own processes (/proc hidepid=" + m_strHidingHidepid + ")";
    }
    return strTitle;
}

void CTrellowController::SetHidingHidepid(const std::string& strHidepid) {
    m_strHidingHidepid = strHidepid;
    m_view.StateChanged();
}

std::string CTrellowController::CopyText(const std::vector<int>& vecRows,
                                         const char* pszLineEnd) const {
    std::string strText;
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        strText += nColumn == 0 ? "" : "\t";
        strText += kHistoryColumns[nColumn].pszHeading;
    }
    strText += pszLineEnd;
    for (const int nRow : vecRows) {
        for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
            strText += nColumn == 0 ? "" : "\t";
            AppendCell(strText, m_list.GetItemText(nRow, nColumn));
        }
        strText += pszLineEnd;
    }
    return strText;
}

int CTrellowController::ColumnWidth(int nColumn, int nBaseX, int nTimeCellWidth) {
    if (nColumn < 0 || nColumn >= kHistoryColumnCount) {
        return 0;
    }
    const int nScaled =
        ScaleRounded(kHistoryColumns[nColumn].nWidth, nBaseX, kHistoryReferenceBaseX);
    const bool bTime = nColumn == IHistoryList::kColumnStart || nColumn == IHistoryList::kColumnEnd;
    return bTime ? std::max(nScaled, nTimeCellWidth) : nScaled;
}
