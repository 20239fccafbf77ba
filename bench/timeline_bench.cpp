// The Timeline over a large history: reading the rows, laying the lines out,
// and drawing a view of 1200 x 800 pixels, for each way of grouping, with
// the whole history in view and zoomed in on ten seconds of it; then the cost
// of a poll at 200 programs a second (50 rows started and 50 ended, the
// lines laid out again and the view drawn), the history growing past the
// given size. The history is a busy machine's: 200 programs a second, each
// the child of one of the 300 before it, 300 programs, 5 users, lifetimes
// from 1 ms to 30 s, one in a hundred still running.
//   timeline_bench [ROWS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <string>
#include <vector>

#include "app/qt/HistoryModel.h"
#include "app/qt/TimelineView.h"

namespace {

constexpr int64_t kT0 = int64_t{1800000000000};
constexpr int kProgramsPerSecond = 200;

double CpuMs() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct STimes {
    double dCpuMs;
    double dWallMs;
};

// Median CPU and wall time of nRuns calls.
STimes Median(int nRuns, const std::function<void()>& fnRun) {
    std::vector<double> vecCpu;
    std::vector<double> vecWall;
    for (int i = 0; i < nRuns; ++i) {
        const double dCpu = CpuMs();
        const double dWall = WallMs();
        fnRun();
        vecCpu.push_back(CpuMs() - dCpu);
        vecWall.push_back(WallMs() - dWall);
    }
    std::sort(vecCpu.begin(), vecCpu.end());
    std::sort(vecWall.begin(), vecWall.end());
    return {vecCpu[vecCpu.size() / 2], vecWall[vecWall.size() / 2]};
}

class CBusyHistory {
public:
    explicit CBusyHistory(CHistory& history) : m_history(history) {}

    // Starts the next program; it ends at once in the details' future.
    void StartNext() {
        const int i = m_nStarted++;
        const int64_t nStartMs = int64_t{i} * 1000 / kProgramsPerSecond;
        SProcessDetails details;
        if (i > 0) {
            details.bHasParent = true;
            details.dwParentId = static_cast<uint32_t>(1000 + i - 1 - Hash(i) % std::min(i, 300));
        }
        details.bHasUser = true;
        details.dwUserId = Hash(i + 7) % 5;
        details.strUserName = "user" + std::to_string(details.dwUserId);
        m_history.AddRow(static_cast<uint32_t>(1000 + i),
                         "/usr/bin/program" + std::to_string(Hash(i) % 300), details,
                         SClockMs{kT0 + nStartMs, 0}, false);
    }

    // Ends the programs whose lifetime is over at nNowMs.
    void EndUntil(int64_t nNowMs) {
        while (m_nEndChecked < m_nStarted) {
            const int i = m_nEndChecked;
            const int64_t nStartMs = int64_t{i} * 1000 / kProgramsPerSecond;
            if (Hash(i + 3) % 100 == 0) {
                ++m_nEndChecked;  // runs on
                continue;
            }
            const int64_t nEndMs = nStartMs + 1 + Hash(i + 5) % 30000;
            if (nEndMs > nNowMs) {
                break;  // ends are checked in Start order, near enough
            }
            const int nRow = i - m_nDropped;
            const int nExit = Hash(i + 11) % 10;
            m_history.EndRow(nRow, SClockMs{kT0 + nEndMs, 0},
                             nExit < 7   ? SExitStatus{SExitStatus::kCode, 0}
                             : nExit < 9 ? SExitStatus{SExitStatus::kCode, 1}
                                         : SExitStatus{SExitStatus::kSignal, 15});
            ++m_nEndChecked;
        }
    }

    int Started() const { return m_nStarted; }

private:
    static uint32_t Hash(int i) { return static_cast<uint32_t>(i) * 2654435761u >> 8; }

    CHistory& m_history;
    int m_nStarted = 0;
    int m_nEndChecked = 0;
    int m_nDropped = 0;
};

const char* GroupingName(ETimelineGrouping eGrouping) {
    switch (eGrouping) {
        case ETimelineGrouping::kByParent:
            return "by parent";
        case ETimelineGrouping::kByProgram:
            return "by program";
        case ETimelineGrouping::kByUser:
            return "by user";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const int nRows = argc > 1 ? std::atoi(argv[1]) : 100000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CHistory rows;
    CHistoryModel model(rows);
    CBusyHistory history(rows);
    for (int i = 0; i < nRows; ++i) {
        history.StartNext();
    }
    int64_t nNowMs = int64_t{nRows} * 1000 / kProgramsPerSecond;
    history.EndUntil(nNowMs);
    model.ShowChanges();

    CTimelineView view;
    int64_t nClockMs = kT0 + nNowMs;
    view.SetClock([&nClockMs] { return nClockMs; });
    view.resize(1200, 800);
    view.show();
    QApplication::processEvents();
    const STimes read = Median(1, [&] { view.SetModel(&model); });
    std::printf("%d rows, the view %dx%d\n", nRows, view.viewport()->width(),
                view.viewport()->height());
    std::printf("read the rows: %.1f ms CPU (%.1f ms wall)\n", read.dCpuMs, read.dWallMs);

    for (const ETimelineGrouping eGrouping :
         {ETimelineGrouping::kByParent, ETimelineGrouping::kByProgram,
          ETimelineGrouping::kByUser}) {
        view.SetGrouping(eGrouping);
        const STimes layout = Median(5, [&] {
            view.SetGrouping(eGrouping == ETimelineGrouping::kByUser ? ETimelineGrouping::kByProgram
                                                                     : ETimelineGrouping::kByUser);
            view.SetGrouping(eGrouping);
            view.LaneCount();
        });
        view.ZoomToFit();
        // The first lines, the fullest: packing opens a line only when
        // those before are taken.
        view.verticalScrollBar()->setValue(0);
        const STimes whole = Median(21, [&] { view.Picture(); });
        const size_t nWholeBars = view.PaintedBars();
        // Ten seconds in the middle of the history across the width, as +
        // zooms in.
        QKeyEvent keyPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier);
        while (view.Scale().MsPerPixel() * view.viewport()->width() > 10000.0) {
            QApplication::sendEvent(&view, &keyPlus);
        }
        const STimes zoomed = Median(21, [&] { view.Picture(); });
        std::printf(
            "%-10s: %7d lines, laid out in %6.1f ms CPU; drawn whole %6.2f ms CPU (%6.2f wall, "
            "%zu bars), zoomed to 10 s %6.2f ms CPU (%6.2f wall, %zu bars)\n",
            GroupingName(eGrouping), view.LaneCount(), layout.dCpuMs, whole.dCpuMs, whole.dWallMs,
            nWholeBars, zoomed.dCpuMs, zoomed.dWallMs, view.PaintedBars());
        std::fflush(stdout);
    }

    // Polls at 200 programs a second: what the window does between two polls
    // of 250 ms, the view followed to the present.
    for (const ETimelineGrouping eGrouping :
         {ETimelineGrouping::kByParent, ETimelineGrouping::kByProgram}) {
        view.SetGrouping(eGrouping);
        view.ZoomToFit();
        std::vector<double> vecCpu;
        for (int nPoll = 0; nPoll < 40; ++nPoll) {
            const double dCpu = CpuMs();
            for (int i = 0; i < kProgramsPerSecond / 4; ++i) {
                history.StartNext();
            }
            nNowMs += 250;
            nClockMs = kT0 + nNowMs;
            history.EndUntil(nNowMs);
            model.ShowChanges();
            view.Picture();
            vecCpu.push_back(CpuMs() - dCpu);
        }
        std::sort(vecCpu.begin(), vecCpu.end());
        std::printf(
            "a poll of 50 starts and about 50 ends, %-10s: median %.1f ms CPU, worst %.1f ms "
            "(%.1f%% of the 250 ms period), %d rows\n",
            GroupingName(eGrouping), vecCpu[vecCpu.size() / 2], vecCpu.back(),
            vecCpu[vecCpu.size() / 2] / 2.5, history.Started());
    }
    return 0;
}
