#include "app/qt/TrellowApp.h"

#include "app/qt/AppIcon.h"
#include "app/qt/TrellowDlg.h"
#include "util/WinTimer.h"

CTrellowApp::CTrellowApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("Trellow"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    // Matches the installed desktop entry, so desktops group the window
    // under it.
    QGuiApplication::setDesktopFileName(QStringLiteral("trellow"));
    QApplication::setWindowIcon(TrellowIcon());
    CWinTimer::UseThreadTimer(&m_threadTimer);
}

CTrellowApp::~CTrellowApp() {
    CWinTimer::UseThreadTimer(nullptr);
}

bool CTrellowApp::InitInstance() {
    CTrellowDlg dlg;
    dlg.exec();
    return false;
}
