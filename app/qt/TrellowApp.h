#pragma once

#include <QApplication>

#include "util/qt/QtThreadTimer.h"

// The application object: owns the Qt application and the thread timer
// that drives the polls, and runs the main dialog.
class CTrellowApp {
public:
    CTrellowApp(int& argc, char** argv);
    ~CTrellowApp();
    CTrellowApp(const CTrellowApp&) = delete;
    CTrellowApp& operator=(const CTrellowApp&) = delete;

    // Shows the main dialog modally and returns when it closes. Returns
    // false: there is no further event loop to run, the program ends.
    bool InitInstance();

private:
    QApplication m_app;
    CQtThreadTimer m_threadTimer;
};
