#pragma once

#include <QApplication>

#include "app/qt/DesktopCommandLine.h"
#include "util/qt/QtThreadTimer.h"

// The application object: owns the Qt application and the thread timer
// that drives the polls, and runs the main dialog.
class CTrellowApp {
public:
    static constexpr int kExitFailure = 1;

    CTrellowApp(int& argc, char** argv);
    ~CTrellowApp();
    CTrellowApp(const CTrellowApp&) = delete;
    CTrellowApp& operator=(const CTrellowApp&) = delete;

    // Shows the main dialog modally and returns when it closes. Returns
    // false: there is no further event loop to run, the program ends.
    bool InitInstance(const SDesktopOptions& options);
    // 0, or kExitFailure when the CSV file could not be written.
    int ExitCode() const { return m_nExitCode; }

private:
    QApplication m_app;
    CQtThreadTimer m_threadTimer;
    int m_nExitCode = 0;
};
