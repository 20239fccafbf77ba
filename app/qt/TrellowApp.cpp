#include "app/qt/TrellowApp.h"

#include <cstdio>
#include <string>

#include "app/cli/TerminalText.h"
#include "app/CsvAutosave.h"
#include "app/CsvExport.h"
#include "app/qt/AppIcon.h"
#include "app/qt/TrellowDlg.h"
#include "app/TrellowController.h"
#include "TrellowVersion.h"
#include "util/WinTimer.h"

namespace {

void PrintError(const std::string& strMessage) {
    std::fprintf(stderr, "trellow: %s\n", strMessage.c_str());
    std::fflush(stderr);
}

}  // namespace

CTrellowApp::CTrellowApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("Trellow"));
    QApplication::setApplicationVersion(QStringLiteral(TRELLOW_VERSION));
    // Matches the installed desktop entry, so desktops group the window
    // under it.
    QGuiApplication::setDesktopFileName(QStringLiteral("trellow"));
    QApplication::setWindowIcon(TrellowIcon());
    CWinTimer::UseThreadTimer(&m_threadTimer);
}

CTrellowApp::~CTrellowApp() {
    CWinTimer::UseThreadTimer(nullptr);
}

bool CTrellowApp::InitInstance(const SDesktopOptions& options) {
    STrellowDlgSeams seams;
    seams.bPollOnly = options.bPollOnly;
    CTrellowDlg dlg(seams);
    // With --csv the file follows the history as trellow-cli's does, so a
    // crash or a hasty Close loses at most the last period.
    const std::string& strCsvPath = options.strCsvPath;
    const auto csvError = [&strCsvPath](const std::string& strReason) {
        return "--csv: cannot write '" + EscapeForTerminal(strCsvPath) + "': " + strReason;
    };
    CCsvAutosave autosave(
        [&dlg] { return dlg.History().ChangeCount(); },
        [&dlg, &strCsvPath](std::string& strReason) {
            return ExportHistoryCsv(dlg.History(), strCsvPath.c_str(), &strReason);
        },
        [&dlg, &strCsvPath, &csvError](const std::string& strReason) {
            PrintError(csvError(strReason));
            dlg.SaveUi().ShowError(CTrellowController::kAppName,
                                   CTrellowController::SaveErrorText(strCsvPath, strReason));
        });
    const bool bCsv = !strCsvPath.empty();
    std::string strError;
    // Writing the still empty table now is the surest test that the file
    // can be written later, and a bad path is said before any window opens.
    if (bCsv && !autosave.SaveNow(strError)) {
        PrintError(csvError(strError));
        m_nExitCode = kExitFailure;
        return false;
    }
    if (bCsv && !autosave.Start()) {
        PrintError("cannot start the save timer");
        m_nExitCode = kExitFailure;
        return false;
    }

    dlg.exec();

    autosave.Stop();
    if (bCsv && !autosave.SaveIfChanged(strError)) {
        PrintError(csvError(strError));
        m_nExitCode = kExitFailure;
    }
    return false;
}
