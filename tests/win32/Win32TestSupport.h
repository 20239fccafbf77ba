#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

// Dispatches the thread's messages (timer events included) until bDone()
// holds or dwTimeoutMs have passed; whether it holds. Waits on the message
// queue between checks, never on a fixed sleep.
template <typename Done>
bool PumpUntil(Done bDone, DWORD dwTimeoutMs = 10000) {
    const ULONGLONG nDeadline = ::GetTickCount64() + dwTimeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (bDone()) {
            return true;
        }
        const ULONGLONG nNow = ::GetTickCount64();
        if (nNow >= nDeadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(nDeadline - nNow),
                                    QS_ALLINPUT);
    }
}

// Checks a condition that becomes true without messages (another process
// ending), at short intervals until the deadline.
template <typename Done>
bool WaitUntil(Done bDone, DWORD dwTimeoutMs = 10000) {
    const ULONGLONG nDeadline = ::GetTickCount64() + dwTimeoutMs;
    while (!bDone()) {
        if (::GetTickCount64() >= nDeadline) {
            return false;
        }
        ::Sleep(20);
    }
    return true;
}

// Registers the common control classes the dialogs use (the list view), as
// the application does at its start.
inline void InitCommonControlClasses() {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&init);
}

inline std::string WindowText(HWND hWnd) {
    char szText[512] = {};
    ::GetWindowTextA(hWnd, szText, sizeof(szText));
    return szText;
}

inline std::string ClassName(HWND hWnd) {
    char szClass[256] = {};
    ::GetClassNameA(hWnd, szClass, sizeof(szClass));
    return szClass;
}

// The path of this test program.
inline std::string ModulePath() {
    char szPath[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    return szPath;
}

inline std::string FolderOf(const std::string& strPath) {
    return strPath.substr(0, strPath.find_last_of("\\/"));
}
