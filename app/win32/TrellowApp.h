#pragma once

#include "util/win32/Win32ThreadTimer.h"

// The application: initialises the common controls and runs the main dialog
// modally; the program ends when the dialog closes.
class CTrellowApp {
public:
    // FALSE: no message loop of its own follows the dialog's.
    bool InitInstance();

private:
    CWin32ThreadTimer m_threadTimer;
};

extern CTrellowApp theApp;
