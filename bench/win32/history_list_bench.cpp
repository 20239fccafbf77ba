// The main window's list over a long history, under the message loop's
// own conditions: the dialog shown, its list virtual. Measured, each as the
// median of several rounds, from the message that starts it to the list
// painted after it: a filter typed into the find bar (each a whole
// re-filter), a click on a column's header (a whole sort), and a poll that
// adds rows to a list sorted by name (the rows placed among the others).
// Usage: history_list_bench.exe [ROWS [ROUNDS]]   (100000 5)
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/win32/TrellowDlg.h"
#include "res/Resource.h"
#include "support/FakeProcessSource.h"
#include "support/FakeThreadTimer.h"
#include "util/win32/Win32ThreadTimer.h"

namespace {

using CClock = std::chrono::steady_clock;

double MsSince(CClock::time_point start) {
    return std::chrono::duration<double, std::milli>(CClock::now() - start).count();
}

// The CPU time of this thread so far, in ms: the wall time of a loaded
// machine is mostly other programs'.
double ThreadCpuMs() {
    FILETIME ftCreation;
    FILETIME ftExit;
    FILETIME ftKernel;
    FILETIME ftUser;
    ::GetThreadTimes(::GetCurrentThread(), &ftCreation, &ftExit, &ftKernel, &ftUser);
    const auto Ms = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime) /
               10000.0;
    };
    return Ms(ftKernel) + Ms(ftUser);
}

// Wall and CPU time of one measured step.
struct STimer {
    CClock::time_point start = CClock::now();
    double dCpuStart = ThreadCpuMs();
    void Stop(std::vector<double>& vecWall, std::vector<double>& vecCpu) const {
        vecWall.push_back(MsSince(start));
        vecCpu.push_back(ThreadCpuMs() - dCpuStart);
    }
};

double Median(std::vector<double> vecValues) {
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}

// Lets the window paint what changed, as the message loop would next.
void Paint(HWND hDlg) {
    ::RedrawWindow(hDlg, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// A machine's programs: a few hundred names under a few folders.
std::vector<CProcessInfo> Processes(int nCount, int nFirstPid) {
    const char* const kFolders[] = {"C:\\Windows\\System32\\", "C:\\Program Files\\App\\",
                                    "C:\\Tools\\"};
    std::vector<CProcessInfo> vecProcesses;
    vecProcesses.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        const int nPid = nFirstPid + i * 4;
        vecProcesses.emplace_back(std::string(kFolders[nPid % 3]) + "program" +
                                      std::to_string((nPid * 7919) % 400) + ".exe",
                                  static_cast<uint32_t>(nPid));
    }
    return vecProcesses;
}

}  // namespace

int main(int argc, char** argv) {
    const int nRows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int nRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&init);
    CFakeThreadTimer timer;
    CWinTimer::UseThreadTimer(&timer);
    CFakeProcessSource source;
    {
        CTrellowDlg dlg(source);
        dlg.SetSettingsKey("");
        if (!dlg.Create()) {
            std::fprintf(stderr, "the dialog did not open\n");
            return 1;
        }
        HWND hDlg = dlg.m_hWnd;
        ::SetWindowPos(hDlg, nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE);
        std::vector<CProcessInfo> vecServed = Processes(nRows, 8);
        source.ServeProcesses(vecServed);
        const CClock::time_point start = CClock::now();
        timer.Fire(dlg.Controller().m_nTimerId);
        Paint(hDlg);
        std::printf("rows %d, first poll %.0f ms\n", dlg.m_listHistory.GetItemCount(),
                    MsSince(start));

        // The find bar: each filter typed whole, then the bar emptied.
        dlg.OnFind();
        HWND hText = ::GetDlgItem(hDlg, IDC_FIND_TEXT);
        const char* const kFilters[] = {"program12", "pid:>200000", "exe:=program7.exe",
                                        "tools -program3", "running"};
        for (const char* pszFilter : kFilters) {
            std::vector<double> vecMs;
            std::vector<double> vecCpuMs;
            int nShown = 0;
            for (int nRound = 0; nRound < nRounds; ++nRound) {
                ::SetWindowTextA(hText, "");
                Paint(hDlg);
                const STimer timing;
                ::SetWindowTextA(hText, pszFilter);
                Paint(hDlg);
                timing.Stop(vecMs, vecCpuMs);
                nShown = dlg.m_listHistory.GetItemCount();
            }
            std::printf("find %-18s %6d rows  median %7.1f ms, CPU %7.1f ms\n", pszFilter, nShown,
                        Median(vecMs), Median(vecCpuMs));
        }
        ::SetWindowTextA(hText, "");
        dlg.HideFindBar();

        // A header clicked: up, down, back to the order recorded.
        const char* const kColumns[] = {"PID", "Process", "Start", "End"};
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            std::vector<double> vecMs;
            std::vector<double> vecCpuMs;
            for (int nRound = 0; nRound < nRounds; ++nRound) {
                for (int nClick = 0; nClick < 3; ++nClick) {
                    const STimer timing;
                    dlg.OnColumnClick(nColumn);
                    Paint(hDlg);
                    if (nClick == 0) {
                        timing.Stop(vecMs, vecCpuMs);
                    }
                }
            }
            std::printf("sort by %-8s          median %7.1f ms, CPU %7.1f ms\n", kColumns[nColumn],
                        Median(vecMs), Median(vecCpuMs));
        }

        // Polls of 100 new rows and 100 ended each, in the order recorded
        // and sorted by name.
        int nNextPid = 8 + nRows * 4;
        for (const int nSortColumn : {-1, 1}) {
            if (nSortColumn >= 0) {
                dlg.OnColumnClick(nSortColumn);
            }
            std::vector<double> vecMs;
            std::vector<double> vecCpuMs;
            for (int nRound = 0; nRound < nRounds * 4; ++nRound) {
                vecServed.erase(vecServed.begin(), vecServed.begin() + 100);
                const std::vector<CProcessInfo> vecNew = Processes(100, nNextPid);
                nNextPid += 400;
                vecServed.insert(vecServed.end(), vecNew.begin(), vecNew.end());
                source.ServeProcesses(vecServed);
                const STimer timing;
                timer.Fire(dlg.Controller().m_nTimerId);
                Paint(hDlg);
                timing.Stop(vecMs, vecCpuMs);
            }
            std::printf("poll +100 -100 rows %-18s %d rows  median %7.1f ms, CPU %7.1f ms\n",
                        nSortColumn < 0 ? "in the order kept" : "sorted by Process",
                        dlg.m_listHistory.GetItemCount(), Median(vecMs), Median(vecCpuMs));
        }
    }
    CWinTimer::UseThreadTimer(nullptr);
    return 0;
}
