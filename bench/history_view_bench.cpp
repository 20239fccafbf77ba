// The list's index of rows shown (CHistoryView) over 1,000,000 rows, without
// a window: a filter set, a sort by each of the four columns, and polls of
// 100 new rows and 100 ended ones, in the order recorded and sorted by
// Process (the new rows placed among the others), each the median of five
// rounds in CPU time.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/History.h"
#include "app/HistoryView.h"
#include "app/RowFilter.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kRounds = 5;

// CPU time counts every thread of the process and leaves out time spent waiting, so other load on
// the machine disturbs the figures less than wall time would.
double CpuMs() {
    timespec ts = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class TFn>
double MedianMs(TFn fn) {
    std::vector<double> vecMs;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const double dStart = CpuMs();
        fn(nRound);
        vecMs.push_back(CpuMs() - dStart);
    }
    std::sort(vecMs.begin(), vecMs.end());
    // With five rounds this is index 2 of the sorted times, so one slow first round does not shift
    // the result.
    return vecMs[vecMs.size() / 2];
}

// The names are built once, at the first call. 7919 shares no factor with 300, so neighbouring ids
// get names far apart: id 100 gives 791900 % 300 = 200, id 101 gives 19. From id 542363 the 32-bit
// product wraps, which is well defined and still gives a valid index.
const std::string& NameOf(uint32_t dwPid) {
    static std::vector<std::string> s_vecNames = [] {
        std::vector<std::string> vecNames;
        for (int i = 0; i < 300; ++i) {
            vecNames.push_back("/usr/bin/program-" + std::to_string(i));
        }
        return vecNames;
    }();
    return s_vecNames[(dwPid * 7919u) % s_vecNames.size()];
}

int AddRow(CHistory& history, uint32_t dwPid, int64_t nMs) {
    return history.AddRow(dwPid, NameOf(dwPid), SProcessDetails(), SClockMs{nMs, 0}, false);
}

}  // namespace

int main() {
    CHistory history;
    int64_t nMs = 1797580800000;
    uint32_t dwPid = 100;
    for (int nRow = 0; nRow < kRows; ++nRow) {
        AddRow(history, dwPid++, nMs++);
        // Every tenth row stays running, 100,000 in all, which the polls below need as rows to
        // end. The loop counter serves as the row's index in the history.
        if (nRow % 10 != 0) {
            history.EndRow(nRow, SClockMs{nMs + 5000, 0}, SExitStatus());
        }
    }
    CHistoryView view(history);
    view.Update();
    for (const char* pszFilter : {"program-12", "pid:>500000", "running"}) {
        CRowFilter filter;
        SFilterError error;
        CRowFilter::Parse(pszFilter, filter, error);
        const double dMs = MedianMs([&](int) {
            // The filter is still set from the round before, so it is cleared first and every
            // round makes a real change.
            view.SetFilter(CRowFilter(), false, 0);
            view.SetFilter(filter, false, 0);
            view.Update();
        });
        std::printf("filter %-14s %7d rows  %7.1f ms\n", pszFilter, view.Count(), dMs);
    }
    view.SetFilter(CRowFilter(), false, 0);
    const char* const kColumns[] = {"PID", "Process", "Start", "End"};
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        const double dMs = MedianMs([&](int nRound) {
            // Back to the order recorded first, so that no round starts from the column's own
            // order; the direction alternates by round.
            view.SetOrder(-1, true);
            view.SetOrder(nColumn, nRound % 2 == 0);
            view.Update();
        });
        std::printf("sort by %-8s %7d rows  %7.1f ms\n", kColumns[nColumn], view.Count(), dMs);
    }
    for (const int nColumn : {-1, 1}) {
        view.SetOrder(nColumn, true);
        // Brings the view up to date outside the timing, so the polls don't pay for the full sort.
        view.Update();
        int nNextEnd = 0;
        const double dMs = MedianMs([&](int) {
            for (int i = 0; i < 100; ++i) {
                AddRow(history, dwPid++, nMs++);
                // Finds the oldest row still running: 0, 10, 20 and so on. The row just added is
                // running, so the search always stops within the history.
                while (history.HasEnded(nNextEnd)) {
                    ++nNextEnd;
                }
                history.EndRow(nNextEnd, SClockMs{nMs, 0}, SExitStatus());
            }
            view.Update();
        });
        std::printf("poll +100 rows, 100 ended, %s  %7.3f ms\n",
                    nColumn < 0 ? "in the order recorded" : "sorted by Process", dMs);
    }
    return 0;
}
