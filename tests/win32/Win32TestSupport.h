#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

// The high-resolution counter in milliseconds, for timings.
inline double NowMs() {
    LARGE_INTEGER nFrequency;
    LARGE_INTEGER nCounter;
    ::QueryPerformanceFrequency(&nFrequency);
    ::QueryPerformanceCounter(&nCounter);
    return 1000.0 * static_cast<double>(nCounter.QuadPart) /
           static_cast<double>(nFrequency.QuadPart);
}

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

// The text of a code page (CP_ACP, CP_UTF8) in UTF-16.
inline std::wstring Widened(const std::string& strText, UINT nCodePage) {
    const int nUnits = ::MultiByteToWideChar(nCodePage, 0, strText.data(),
                                             static_cast<int>(strText.size()), nullptr, 0);
    std::wstring strWide(static_cast<size_t>(nUnits), L'\0');
    ::MultiByteToWideChar(nCodePage, 0, strText.data(), static_cast<int>(strText.size()),
                          strWide.data(), nUnits);
    return strWide;
}

// The helper program (trellow_test_child.exe, or a copy under a name of its
// own), running until the test closes its input. Its command line is the
// quoted path, then strArguments (UTF-8) as they are written.
class CChildProcess {
public:
    explicit CChildProcess(const std::string& strExe, const std::string& strArguments = "")
        : m_strExe(strExe) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE hRead = nullptr;
        if (!::CreatePipe(&hRead, &m_hInput, &inherit, 0)) {
            return;
        }
        ::SetHandleInformation(m_hInput, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hRead;
        startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        const std::wstring strWideExe = Widened(strExe, CP_ACP);
        std::wstring strCommand = L"\"" + strWideExe + L"\"";
        if (!strArguments.empty()) {
            strCommand += L" " + Widened(strArguments, CP_UTF8);
        }
        if (::CreateProcessW(strWideExe.c_str(), strCommand.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup, &m_info)) {
            m_bStarted = true;
        }
        ::CloseHandle(hRead);
    }
    ~CChildProcess() {
        End();
        if (m_bStarted) {
            ::WaitForSingleObject(m_info.hProcess, 10000);
            ::CloseHandle(m_info.hProcess);
            ::CloseHandle(m_info.hThread);
        }
    }
    // Closes its input: the child ends by itself.
    void End() {
        if (m_hInput != nullptr) {
            ::CloseHandle(m_hInput);
            m_hInput = nullptr;
        }
    }
    bool WaitEnded() const {
        return ::WaitForSingleObject(m_info.hProcess, 10000) == WAIT_OBJECT_0;
    }

    bool m_bStarted = false;
    PROCESS_INFORMATION m_info = {};
    std::string m_strExe;

private:
    HANDLE m_hInput = nullptr;
};
