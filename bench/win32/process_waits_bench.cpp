// What the waits behind exact ends cost: starts P helper processes, watches
// each H times (P x H waits, each its own handle and thread-pool wait, as
// CWin32ProcessWaits holds them), and reports the time to start the waits,
// the threads and private memory they add, the CPU they use while nothing
// ends, how long after the processes are killed the last end has reached
// the GUI thread, and the time to give the handles back.
// Usage: process_waits_bench HELPER.exe [PROCESSES [WAITS_PER_PROCESS [IDLE_MS]]]
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
// After windows.h, which they need.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/win32/Win32ProcessWaits.h"
#include "win32/Win32TestSupport.h"

namespace {

class CCountingSink : public IProcessExitSink {
public:
    void WatchedProcessExited(uint32_t /*nKey*/) override { ++m_nEnds; }
    size_t m_nEnds = 0;
};

int WindowsThreadCount() {
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    int nThreads = 0;
    for (BOOL bMore = ::Thread32First(hSnapshot, &entry); bMore;
         bMore = ::Thread32Next(hSnapshot, &entry)) {
        nThreads += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    }
    ::CloseHandle(hSnapshot);
    return nThreads;
}

// User and kernel CPU of this process, in milliseconds.
double CpuMs() {
    FILETIME ftCreation, ftExit, ftKernel, ftUser;
    ::GetProcessTimes(::GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser);
    auto ToMs = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime) /
               10000.0;
    };
    return ToMs(ftKernel) + ToMs(ftUser);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HELPER.exe [PROCESSES [WAITS_PER_PROCESS [IDLE_MS]]]\n",
                     argv[0]);
        return 2;
    }
    const std::string strHelper = argv[1];
    const int nProcesses = argc > 2 ? std::atoi(argv[2]) : 200;
    const int nPerProcess = argc > 3 ? std::atoi(argv[3]) : 10;
    const DWORD dwIdleMs = argc > 4 ? static_cast<DWORD>(std::atoi(argv[4])) : 5000;

    // The helpers run until their input closes; this program keeps the
    // write ends and kills them at the end of the idle period instead.
    std::vector<PROCESS_INFORMATION> vecChildren;
    std::vector<HANDLE> vecInputs;
    for (int i = 0; i < nProcesses; ++i) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE hRead = nullptr;
        HANDLE hWrite = nullptr;
        if (!::CreatePipe(&hRead, &hWrite, &inherit, 0)) {
            break;
        }
        ::SetHandleInformation(hWrite, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hRead;
        std::string strCommand = "\"" + strHelper + "\"";
        PROCESS_INFORMATION info = {};
        const BOOL bStarted =
            ::CreateProcessA(strHelper.c_str(), strCommand.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
        ::CloseHandle(hRead);
        if (!bStarted) {
            ::CloseHandle(hWrite);
            break;
        }
        vecChildren.push_back(info);
        vecInputs.push_back(hWrite);
    }
    std::printf("processes started: %zu\n", vecChildren.size());

    CWin32ProcessWaits waits;
    CCountingSink sink;
    waits.SetSink(&sink);
    const int nThreadsBefore = WindowsThreadCount();
    double dStart = NowMs();
    uint32_t nKey = 0;
    size_t nWatched = 0;
    for (const PROCESS_INFORMATION& info : vecChildren) {
        for (int i = 0; i < nPerProcess; ++i) {
            int64_t nCreatedUtcMs = 0;
            nWatched += waits.Watch(info.dwProcessId, ++nKey, nCreatedUtcMs) ? 1 : 0;
        }
    }
    const double dWatchMs = NowMs() - dStart;
    std::printf("waits started: %zu in %.1f ms (%.1f us each)\n", nWatched, dWatchMs,
                nWatched > 0 ? 1000.0 * dWatchMs / static_cast<double>(nWatched) : 0.0);
    std::printf("threads: %d before, %d with the waits\n", nThreadsBefore, WindowsThreadCount());
    // Its memory is read from outside while it idles (scripts/bench-windows.sh):
    // Wine keeps no private-bytes counter.
    std::printf("idle for %lu ms\n", static_cast<unsigned long>(dwIdleMs));
    std::fflush(stdout);

    const double dCpuBefore = CpuMs();
    dStart = NowMs();
    PumpUntil([] { return false; }, dwIdleMs);
    const double dIdleMs = NowMs() - dStart;
    std::printf("CPU while nothing ends: %.1f ms in %.0f ms (%.3f%%)\n", CpuMs() - dCpuBefore,
                dIdleMs, 100.0 * (CpuMs() - dCpuBefore) / dIdleMs);

    dStart = NowMs();
    for (const PROCESS_INFORMATION& info : vecChildren) {
        ::TerminateProcess(info.hProcess, 1);
    }
    const bool bAll = PumpUntil([&] { return sink.m_nEnds >= nWatched; }, 120000);
    std::printf("all %zu ends on the GUI thread %.1f ms after the first kill%s\n", sink.m_nEnds,
                NowMs() - dStart, bAll ? "" : " (NOT ALL within 120 s)");

    dStart = NowMs();
    for (uint32_t n = 1; n <= nKey; ++n) {
        waits.Unwatch(n);
    }
    std::printf("handles given back in %.1f ms\n", NowMs() - dStart);

    for (size_t i = 0; i < vecChildren.size(); ++i) {
        ::CloseHandle(vecInputs[i]);
        ::WaitForSingleObject(vecChildren[i].hProcess, 10000);
        ::CloseHandle(vecChildren[i].hProcess);
        ::CloseHandle(vecChildren[i].hThread);
    }
    return bAll ? 0 : 1;
}
