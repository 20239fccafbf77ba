#include "util/win32/Win32ProcessWaits.h"

#include "util/win32/Win32ProcessFacts.h"

namespace {

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

constexpr const char* kNotifyClass = "Trellow.ProcessWaits";
// The message a pool thread posts: wParam is the key.
constexpr UINT kMsgProcessEnded = WM_APP + 0x51;

}  // namespace

CWin32ProcessWaits::CWin32ProcessWaits() {
    HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &CWin32ProcessWaits::NotifyProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = kNotifyClass;
    ::RegisterClassA(&wc);  // fails harmlessly when registered already
    m_hNotify = ::CreateWindowExA(0, kNotifyClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  hInstance, nullptr);
    if (m_hNotify != nullptr) {
        ::SetWindowLongPtrA(m_hNotify, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

CWin32ProcessWaits::~CWin32ProcessWaits() {
    while (!m_mapWaits.empty()) {
        Unwatch(m_mapWaits.begin()->first);
    }
    if (m_hNotify != nullptr) {
        // Ends still queued go with the window.
        ::DestroyWindow(m_hNotify);
    }
}

bool CWin32ProcessWaits::Watch(uint32_t dwProcessId, uint32_t nKey, int64_t& nCreatedUtcMs) {
    if (m_hNotify == nullptr || m_mapWaits.count(nKey) != 0) {
        return false;
    }
    auto pWait = std::make_unique<SWait>();
    pWait->hProcess =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwProcessId);
    if (pWait->hProcess == nullptr) {
        return false;
    }
    if (!CWin32ProcessFacts::ReadCreatedAt(pWait->hProcess, nCreatedUtcMs)) {
        ::CloseHandle(pWait->hProcess);
        return false;
    }
    pWait->hNotify = m_hNotify;
    pWait->nKey = nKey;
    if (!::RegisterWaitForSingleObject(&pWait->hWait, pWait->hProcess,
                                       &CWin32ProcessWaits::OnProcessSignalled, pWait.get(),
                                       INFINITE, WT_EXECUTEONLYONCE)) {
        ::CloseHandle(pWait->hProcess);
        return false;
    }
    m_mapWaits.emplace(nKey, std::move(pWait));
    return true;
}

void CWin32ProcessWaits::Unwatch(uint32_t nKey) {
    const auto it = m_mapWaits.find(nKey);
    if (it == m_mapWaits.end()) {
        return;
    }
    // Returns once a callback that has started is done, so that none can
    // touch the wait after it is freed.
    ::UnregisterWaitEx(it->second->hWait, INVALID_HANDLE_VALUE);
    ::CloseHandle(it->second->hProcess);
    m_mapWaits.erase(it);
}

bool CWin32ProcessWaits::ExitCode(uint32_t nKey, uint32_t& dwExitCode) {
    const auto it = m_mapWaits.find(nKey);
    // Once the process has ended its handle is signalled, and every code is
    // the one it ended with, STILL_ACTIVE's 259 as well.
    DWORD dwCode = 0;
    if (it == m_mapWaits.end() || ::WaitForSingleObject(it->second->hProcess, 0) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(it->second->hProcess, &dwCode)) {
        return false;
    }
    dwExitCode = dwCode;
    return true;
}

// On a pool thread: only the post, which never blocks.
VOID CALLBACK CWin32ProcessWaits::OnProcessSignalled(PVOID pContext, BOOLEAN /*bTimedOut*/) {
    const SWait* pWait = static_cast<const SWait*>(pContext);
    ::PostMessageA(pWait->hNotify, kMsgProcessEnded, static_cast<WPARAM>(pWait->nKey), 0);
}

LRESULT CALLBACK CWin32ProcessWaits::NotifyProc(HWND hWnd, UINT uMsg, WPARAM wParam,
                                                LPARAM lParam) {
    if (uMsg == kMsgProcessEnded) {
        auto* pSelf =
            reinterpret_cast<CWin32ProcessWaits*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (pSelf != nullptr && pSelf->m_pSink != nullptr) {
            pSelf->m_pSink->WatchedProcessExited(static_cast<uint32_t>(wParam));
        }
        return 0;
    }
    return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
