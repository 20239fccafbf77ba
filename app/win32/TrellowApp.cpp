#include "app/win32/TrellowApp.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "app/KeptHistories.h"
#include "app/win32/TrellowDlg.h"
#include "util/WinTimer.h"

CTrellowApp theApp;

bool CTrellowApp::InitInstance() {
    INITCOMMONCONTROLSEX init = {};
    init.dwSize = sizeof(init);
    init.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&init);

    CWinTimer::UseThreadTimer(&m_threadTimer);
    {
        CTrellowDlg dlg;
        dlg.SetKeptFolder(CKeptHistories::DefaultFolder());
        dlg.DoModal();
    }  // the dialog stops its timer while the backend is still installed
    CWinTimer::UseThreadTimer(nullptr);
    return false;
}

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR /*pszCmdLine*/,
                   int /*nCmdShow*/) {
    theApp.InitInstance();
    return 0;
}
