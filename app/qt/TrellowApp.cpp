#include "app/qt/TrellowApp.h"

#include <cstdio>
#include <string>

#include "app/KeptHistories.h"
#include "app/qt/AppIcon.h"
#include "app/qt/OpenHistory.h"
#include "app/qt/TrellowDlg.h"
#include "app/RecordingSession.h"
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
    seams.bNoEbpf = options.bNoEbpf;
    // With --csv the file follows the history as trellow-cli's does, so a
    // crash or a hasty Close loses at most the last period.
    seams.strCsvPath = options.strCsvPath;
    seams.nMaxRows = options.nMaxRows;
    seams.nMaxArgsBytes = options.nMaxArgsBytes;
    seams.fnPrintError = &PrintError;
    seams.strKeptFolder = CKeptHistories::DefaultFolder();
    if (options.bLast || !options.strOpenPath.empty()) {
        // Only the history asked for, and the others opened from it.
        std::string strError;
        if (!COpenHistory::OpenFromCommandLine(options, seams, strError)) {
            PrintError(strError);
            m_nExitCode = kExitFailure;
            return false;
        }
        COpenHistory::WaitForOpenWindows();
        return false;
    }
    CTrellowDlg dlg(seams);
    CRecordingSession& session = dlg.Controller();
    // A bad path is said before any window opens.
    if (!session.CheckCsv() || !session.StartAutosave()) {
        m_nExitCode = kExitFailure;
        return false;
    }

    dlg.exec();

    if (!session.FinishCsv()) {
        m_nExitCode = kExitFailure;
    }
    // Histories opened from the recording's window stay until closed.
    COpenHistory::WaitForOpenWindows();
    return false;
}
