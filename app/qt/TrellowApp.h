#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include "util/qt/QtThreadTimer.h"

// What the desktop application is asked to do from its command line.
struct SDesktopOptions {
    // Kept up to date with the whole history while the window is open
    // (--csv FILE); empty for none.
    QString strCsvPath;
    // Polls alone, without the kernel's process events (--poll-only).
    bool bPollOnly = false;
};

// The application object: owns the Qt application and the thread timer
// that drives the polls, and runs the main dialog.
class CTrellowApp {
public:
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;

    CTrellowApp(int& argc, char** argv);
    ~CTrellowApp();
    CTrellowApp(const CTrellowApp&) = delete;
    CTrellowApp& operator=(const CTrellowApp&) = delete;

    // Shows the main dialog modally and returns when it closes. Returns
    // false: there is no further event loop to run, the program ends.
    bool InitInstance();
    // 0, or kExitUsage for a bad argument, or kExitFailure when the CSV
    // file could not be written.
    int ExitCode() const { return m_nExitCode; }

    // Reads the arguments after the program name that Qt left (it takes
    // its own, such as -platform); false with a message for a bad one.
    static bool ParseArguments(const QStringList& listArgs, SDesktopOptions& options,
                               QString& strError);

private:
    QApplication m_app;
    CQtThreadTimer m_threadTimer;
    int m_nExitCode = 0;
};
