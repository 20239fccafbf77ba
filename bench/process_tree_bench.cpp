// The Process tree window over a large history: the time from Build to the
// window shown and painted, and the memory the window takes, for 100,000 and
// 1,000,000 rows shaped as a busy machine's (each process a child of one of
// the few hundred before it) and as one chain (each process the child of the
// one before, as a process that forks and dies in a loop leaves it). Each
// case runs in a process of its own, so that a case that crashes says so
// and the memory of one does not count in the next. Then, over the first
// number of rows, the cost of following a recording of 200 programs a
// second with the tree open and without it.
//   process_tree_bench [ROWS...]
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <QApplication>
#include <QLineEdit>
#include <string>
#include <vector>

#include "app/qt/HistoryModel.h"
#include "app/qt/ProcessTreeDlg.h"
#include "app/qt/ProcessTreeModel.h"

namespace {

enum class EShape { kBusy, kChain };

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long StatusKiB(const char* pszField) {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine)) {
        if (strLine.rfind(pszField, 0) == 0) {
            return std::atol(strLine.c_str() + std::char_traits<char>::length(pszField));
        }
    }
    return -1;
}

double CpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Row i is PID 1000 + i, started a millisecond after the row before and still
// running, with its parent's PID; rows nFirst to nFirst + nCount - 1.
void AddRows(CHistory& history, int nFirst, int nCount, EShape eShape) {
    const char* const kPaths[] = {"/usr/bin/bash", "/usr/bin/make", "/usr/bin/cc",
                                  "/usr/lib/gcc/x86_64-linux-gnu/14/cc1", "/usr/bin/as"};
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        SProcessDetails details;
        if (i > 0) {
            details.bHasParent = true;
            const int nParent =
                eShape == EShape::kChain ? i - 1 : i - 1 - (i * 7919) % std::min(i, 300);
            details.dwParentId = static_cast<uint32_t>(1000 + nParent);
        }
        details.bHasUser = true;
        details.strUserName = "root";
        details.bHasArgs = true;
        details.strArgs = std::string(kPaths[i % 5]) + '\0' + "-j" + std::to_string(i % 8) + '\0';
        history.AddRow(static_cast<uint32_t>(1000 + i), kPaths[i % 5], details,
                       SClockMs{int64_t{1800000000000} + i, 0}, false);
    }
}

void Fill(CHistory& history, CHistoryModel& model, int nRows, EShape eShape) {
    AddRows(history, 0, nRows, eShape);
    model.ShowChanges();
}

const char* ShapeName(EShape eShape) {
    return eShape == EShape::kChain ? "chain" : "busy";
}

// A recording at 200 programs a second over the history: four polls a
// second, each with 50 new rows and 50 older rows ended, told to the views
// in one batch and painted. The CPU time of kPolls polls with the Process
// tree open (every row open, as it opens) and without it: the difference is
// the tree's.
void RunLiveCase(int nRows, EShape eShape, bool bTree, int argc, char** argv) {
    constexpr int kPolls = 80;
    constexpr int kPerPoll = 50;
    QApplication app(argc, argv);
    CHistory history;
    CHistoryModel model(history);
    Fill(history, model, nRows, eShape);
    CProcessTreeDlg dlg;
    if (bTree) {
        dlg.Build(model);
        dlg.show();
    }
    QApplication::processEvents();
    double dCpu = 0;
    double dWorst = 0;
    // The part of it before the views paint: the models' and the views'
    // handling of the batch.
    double dTold = 0;
    for (int nPoll = 0; nPoll < kPolls; ++nPoll) {
        const int nFirst = nRows + nPoll * kPerPoll;
        AddRows(history, nFirst, kPerPoll, eShape);
        for (int i = 0; i < kPerPoll; ++i) {
            // Ended some 10,000 programs after they started.
            const int nRow = std::max(0, history.Count() - 10000 - kPerPoll + i);
            history.EndRow(nRow, SClockMs{int64_t{1800000000000} + nFirst + i, 0},
                           {SExitStatus::kCode, 0});
        }
        const double dStart = CpuSeconds();
        model.ShowChanges();
        dTold += CpuSeconds() - dStart;
        QApplication::processEvents();
        const double dPoll = CpuSeconds() - dStart;
        dCpu += dPoll;
        dWorst = std::max(dWorst, dPoll);
    }
    const int nLines = bTree ? dlg.Model()->rowCount() : 0;
    std::printf(
        "live %-6s %7d rows, 200 programs/s, tree %-6s: %6.2f ms CPU a second (%6.2f ms a poll, "
        "worst %6.2f ms; %6.2f ms before painting), %d lines\n",
        ShapeName(eShape), nRows, bTree ? "open" : "closed", dCpu * 1000.0 / (kPolls / 4.0),
        dCpu * 1000.0 / kPolls, dWorst * 1000.0, dTold * 1000.0 / kPolls, nLines);
    if (bTree) {
        const double dStart = CpuSeconds();
        dlg.FilterEdit()->setText(QStringLiteral("cc1"));
        QApplication::processEvents();
        std::printf("live %-6s %7d rows: filter set in %6.1f ms CPU, %d lines\n", ShapeName(eShape),
                    nRows, (CpuSeconds() - dStart) * 1000.0, dlg.Model()->rowCount());
    }
    std::fflush(stdout);
}

void RunCase(int nRows, EShape eShape, int argc, char** argv) {
    QApplication app(argc, argv);
    CHistory history;
    CHistoryModel model(history);
    Fill(history, model, nRows, eShape);
    QApplication::processEvents();
    const long nRssBefore = StatusKiB("VmRSS:");
    const std::size_t nHeapBefore = HeapInUse();
    const double dStart = Seconds();
    const double dCpuStart = CpuSeconds();
    CProcessTreeDlg dlg;
    dlg.Build(model);
    dlg.show();
    QApplication::processEvents();
    const double dShown = Seconds() - dStart;
    const double dCpu = CpuSeconds() - dCpuStart;
    const std::size_t nHeapAfter = HeapInUse();
    const long nRssAfter = StatusKiB("VmRSS:");
    std::printf(
        "%-6s %9d rows: shown in %8.1f ms (%8.1f ms CPU), heap +%7.1f MiB, RSS +%7.1f MiB "
        "(%5.1f B a row)\n",
        ShapeName(eShape), nRows, dShown * 1000.0, dCpu * 1000.0,
        static_cast<double>(nHeapAfter - nHeapBefore) / 1048576.0,
        static_cast<double>(nRssAfter - nRssBefore) / 1024.0,
        static_cast<double>(nHeapAfter - nHeapBefore) / nRows);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> vecRows;
    for (int i = 1; i < argc; ++i) {
        vecRows.push_back(std::atoi(argv[i]));
    }
    if (vecRows.empty()) {
        vecRows = {100000, 1000000};
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const EShape eShape : {EShape::kBusy, EShape::kChain}) {
        for (const int nRows : vecRows) {
            const pid_t pid = fork();
            if (pid == 0) {
                RunCase(nRows, eShape, 1, argv);
                std::_Exit(0);
            }
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            if (WIFSIGNALED(nStatus)) {
                std::printf("%-6s %9d rows: crashed, signal %d\n",
                            eShape == EShape::kChain ? "chain" : "busy", nRows, WTERMSIG(nStatus));
            }
        }
    }
    for (const EShape eShape : {EShape::kBusy, EShape::kChain}) {
        for (const bool bTree : {false, true}) {
            const pid_t pid = fork();
            if (pid == 0) {
                RunLiveCase(vecRows.front(), eShape, bTree, 1, argv);
                std::_Exit(0);
            }
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            if (WIFSIGNALED(nStatus)) {
                std::printf("live %-6s: crashed, signal %d\n", ShapeName(eShape),
                            WTERMSIG(nStatus));
            }
        }
    }
    return 0;
}
