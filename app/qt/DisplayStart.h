#pragma once

#include <string>

// Starting the desktop application where there is no display to show it on.

// The one-line reason why no display can be tried (no platform chosen with
// -platform or QT_QPA_PLATFORM, and neither DISPLAY nor WAYLAND_DISPLAY
// set), or empty.
std::string MissingDisplayReason(bool bPlatformArgument);

// While it lives, Qt's platform plugin failing to connect (a fatal message
// that would abort the program) prints one line, "PROGRAM: cannot connect
// to the display ...", and ends the program with status 1; the plugin's own
// warnings while it tries are held back. Wrap the QApplication's
// construction in it, and nothing else.
class CDisplayStartGuard {
public:
    explicit CDisplayStartGuard(const char* pszProgram);
    ~CDisplayStartGuard();
    CDisplayStartGuard(const CDisplayStartGuard&) = delete;
    CDisplayStartGuard& operator=(const CDisplayStartGuard&) = delete;
};
