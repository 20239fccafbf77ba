#include "app/qt/TrellowApp.h"

#include <cstdio>
#include <QFile>
#include <string>

#include "app/CsvAutosave.h"
#include "app/CsvExport.h"
#include "app/qt/AppIcon.h"
#include "app/qt/TrellowDlg.h"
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

bool CTrellowApp::ParseArguments(const QStringList& listArgs, SDesktopOptions& options,
                                 QString& strError) {
    const QString strCsv = QStringLiteral("--csv");
    for (qsizetype i = 0; i < listArgs.size(); ++i) {
        const QString& strArg = listArgs[i];
        if (strArg == strCsv) {
            if (i + 1 >= listArgs.size() || listArgs[i + 1].isEmpty()) {
                strError = QStringLiteral("--csv needs a file name");
                return false;
            }
            options.strCsvPath = listArgs[++i];
        } else if (strArg == QStringLiteral("--poll-only")) {
            options.bPollOnly = true;
        } else if (strArg.startsWith(strCsv + QLatin1Char('=')) &&
                   strArg.size() > strCsv.size() + 1) {
            options.strCsvPath = strArg.mid(strCsv.size() + 1);
        } else {
            strError = QStringLiteral("unknown argument '%1'").arg(strArg);
            return false;
        }
    }
    return true;
}

bool CTrellowApp::InitInstance() {
    SDesktopOptions options;
    QString strArgError;
    if (!ParseArguments(QCoreApplication::arguments().mid(1), options, strArgError)) {
        PrintError(strArgError.toLocal8Bit().toStdString());
        m_nExitCode = kExitUsage;
        return false;
    }

    STrellowDlgSeams seams;
    seams.bPollOnly = options.bPollOnly;
    CTrellowDlg dlg(seams);
    // With --csv the file follows the history as trellow-cli's does, so a
    // crash or a hasty Close loses at most the last period.
    const std::string strCsvPath = QFile::encodeName(options.strCsvPath).toStdString();
    const auto csvError = [&strCsvPath](const std::string& strReason) {
        return "--csv: cannot write '" + strCsvPath + "': " + strReason;
    };
    CCsvAutosave autosave(
        [&dlg] { return dlg.History().ChangeCount(); },
        [&dlg, &strCsvPath](std::string& strReason) {
            return ExportHistoryCsv(dlg.History(), strCsvPath.c_str(), &strReason);
        },
        [&dlg, &strCsvPath, &csvError](const std::string& strReason) {
            PrintError(csvError(strReason));
            dlg.SaveUi().ShowError(
                "Trellow", "The history could not be saved to\n" + strCsvPath + "\n\n" + strReason);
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
