/*
 * Carries out the main window's commands and builds its texts, leaving polling to the session base
 * class and dialogs to the save UI. Rows are read from the session's history, and the title's
 * counts combine that history with the tracker's running set. Saving by hand, keeping on close and
 * autosave failures all report through the save UI, with the last two worded by the caller or by
 * the shared error text. Title, counts and copied text are computed afresh at each call, so
 * nothing here needs invalidating.
 */
#include "app/TrellowController.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/CsvExport.h"
#include "app/DetailsText.h"
#include "app/JsonLines.h"

namespace {

// nNumber * nNumerator / nDenominator, rounded to nearest (positive values).
int ScaleRounded(int nNumber, int nNumerator, int nDenominator) {
    // The product is taken in 64 bits, as two large ints could overflow. Adding half the
    // denominator turns truncation into rounding: 7 * 3 / 2 gives (21 + 1) / 2 = 11.
    const int64_t nProduct = static_cast<int64_t>(nNumber) * nNumerator;
    return static_cast<int>((nProduct + nDenominator / 2) / nDenominator);
}

void AppendCell(std::string& strText, std::string_view strCell) {
    for (const char ch : strCell) {
        // Replaced one for one, so a "\r\n" inside a cell becomes two spaces.
        strText += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
}

}  // namespace

// saveUi is held by pointer so that SetSaveUi can swap it; it must stay alive until then or as
// long as the controller is used.
CTrellowController::CTrellowController(CHistory& history, IProcessSource& source, ISaveUi& saveUi,
                                       ITrellowView& view, SRecordingOptions options)
    : CRecordingSession(history, source, view, std::move(options)), m_pSaveUi(&saveUi) {}

void CTrellowController::OnStartStop() {
    // The result is not looked at: the caption follows the timer's real
    // state, so a failed start shows "Start" and the next press tries again.
    if (IsPolling()) {
        StopPolling();
    } else {
        StartPolling();
    }
}

void CTrellowController::OnSave() {
    // Polls go on while the file dialog is open; nothing below runs the
    // event loop, so the rows written are those present when it closed.
    std::string strPath;
    ESaveFileType eType = ESaveFileType::kCsv;
    // False ends the command with nothing written and no message.
    if (!m_pSaveUi->AskSavePathAndType(strPath, eType)) {
        return;
    }
    std::string strError;
    // Stays false unless an export reports success, so a type that matches no case ends in the
    // error message.
    bool bSaved = false;
    switch (eType) {
        case ESaveFileType::kCsv:
            bSaved = ExportHistoryCsv(History(), strPath.c_str(), &strError);
            break;
        case ESaveFileType::kCsvDetails:
            bSaved = ExportHistoryDetailsCsv(History(), strPath.c_str(), &strError);
            break;
        case ESaveFileType::kJsonLines:
            bSaved = ExportHistoryJsonLines(History(), strPath.c_str(), &strError);
            break;
    }
    if (!bSaved) {
        // Said aloud, so that nobody closes the program believing the
        // history is safe on disk.
        m_pSaveUi->ShowError(kAppName, SaveErrorText(strPath, strError));
    }
}

bool CTrellowController::KeepOnClose(const CKeptHistories& kept, std::string& strError) const {
    // An empty history counts as kept: no path is asked for and the caller has no error to show.
    if (History().Count() <= 0) {
        return true;
    }
    std::string strPath;
    // Without a path nothing is written, and strError is what NewPath left in it.
    if (!kept.NewPath(CTimeStamp::Now(), strPath, strError)) {
        return false;
    }
    // Always with the details columns and owner-only, whatever the user
    // saves by hand.
    const bool bKept = ExportHistoryDetailsCsv(History(), strPath.c_str(), &strError);
    // Runs after the write whether or not that worked; the result returned is the export's alone.
    kept.Prune();
    return bKept;
}

void CTrellowController::ShowKeepError(const std::string& strFolder, const std::string& strReason) {
    m_pSaveUi->ShowError(kAppName,
                         "The history could not be kept in\n" + strFolder + "\n\n" + strReason);
}

void CTrellowController::OnAutosaveFailed(const std::string& strReason) {
    m_pSaveUi->ShowError(kAppName, SaveErrorText(CsvPath(), strReason));
}

std::string CTrellowController::SaveErrorText(const std::string& strPath,
                                              const std::string& strReason) {
    return "The history could not be saved to\n" + strPath + "\n\n" + strReason;
}

size_t CTrellowController::RunningCount() const {
    return Tracker().Running().size();
}

size_t CTrellowController::EndedCount() const {
    // A negative count is taken as 0 before the cast, which would otherwise make it a huge size_t.
    // The min below keeps the unsigned subtraction from wrapping: 3 rows with 5 running give 0,
    // not a number near the maximum.
    const size_t nRows = static_cast<size_t>(std::max(History().Count(), 0));
    return nRows - std::min(nRows, RunningCount());
}

std::string CTrellowController::Title() const {
    std::string strTitle = kAppName;
    if (HasPolled()) {
        strTitle += " - " + std::to_string(RunningCount()) + " running, " +
                    std::to_string(EndedCount()) + " ended";
    }
    // HasStarted keeps a window whose polling was never asked for from being called paused.
    if (HasStarted() && !IsPolling()) {
        strTitle += " (paused)";
    }
    if (!HidingHidepid().empty()) {
        strTitle += " - only your own processes (/proc hidepid=" + HidingHidepid() + ")";
    }
    return strTitle;
}

// No rows still give the header line. Rows are neither sorted nor made unique, so an index given
// twice is written twice.
std::string CTrellowController::CopyText(const std::vector<int>& vecRows,
                                         const char* pszLineEnd) const {
    std::string strText;
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        strText += nColumn == 0 ? "" : "\t";
        strText += kHistoryColumns[nColumn].pszHeading;
    }
    strText += pszLineEnd;
    CHistory::CellBuffer buffer;
    for (const int nRow : vecRows) {
        for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
            strText += nColumn == 0 ? "" : "\t";
            // The cell is copied into the text at once, because the next call is handed the same
            // buffer.
            AppendCell(strText, History().CellText(nRow, nColumn, buffer));
        }
        strText += pszLineEnd;
    }
    return strText;
}

std::string CTrellowController::CommandLineText(int nRow) const {
    SRowDetails details;
    // Row fills details only as far as its result says, so they are read only after it returned
    // true.
    return History().Row(nRow, details) ? ShellCommandLine(details) : std::string();
}

int CTrellowController::ColumnWidth(int nColumn, int nBaseX, int nTimeCellWidth) {
    // An index outside the table gives width 0 instead of reading past kHistoryColumns.
    if (nColumn < 0 || nColumn >= kHistoryColumnCount) {
        return 0;
    }
    const int nScaled =
        ScaleRounded(kHistoryColumns[nColumn].nWidth, nBaseX, kHistoryReferenceBaseX);
    const bool bTime = nColumn == CHistory::kColumnStart || nColumn == CHistory::kColumnEnd;
    // The time text may need more room than the scaled reference: scaled 90 with a time cell of
    // 110 gives 110, while any other column stays at 90.
    return bTime ? std::max(nScaled, nTimeCellWidth) : nScaled;
}
