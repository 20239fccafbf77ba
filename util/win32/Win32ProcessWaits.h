#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>

#include "util/winproc/ProcessWaitPlatform.h"

// Waits on processes with the system's thread pool (RegisterWaitForSingle-
// Object): a pool thread that sees a process end posts its key to a
// message-only window of the GUI thread, whose message loop hands it to the
// sink. Processes are opened with SYNCHRONIZE | PROCESS_QUERY_LIMITED_-
// INFORMATION, which needs no administrator rights for the user's own
// processes and most others. Create and use it on the GUI thread.
class CWin32ProcessWaits : public IProcessWaitPlatform {
public:
    CWin32ProcessWaits();
    ~CWin32ProcessWaits() override;
    CWin32ProcessWaits(const CWin32ProcessWaits&) = delete;
    CWin32ProcessWaits& operator=(const CWin32ProcessWaits&) = delete;

    void SetSink(IProcessExitSink* pSink) override { m_pSink = pSink; }
    bool Watch(uint32_t dwProcessId, uint32_t nKey, int64_t& nCreatedUtcMs) override;
    void Unwatch(uint32_t nKey) override;
    bool ExitCode(uint32_t nKey, uint32_t& dwExitCode) override;

private:
    struct SWait {
        HANDLE hProcess = nullptr;
        HANDLE hWait = nullptr;
        HWND hNotify = nullptr;
        uint32_t nKey = 0;
    };

    static VOID CALLBACK OnProcessSignalled(PVOID pContext, BOOLEAN bTimedOut);
    static LRESULT CALLBACK NotifyProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hNotify = nullptr;
    IProcessExitSink* m_pSink = nullptr;
    std::map<uint32_t, std::unique_ptr<SWait>> m_mapWaits;
};
