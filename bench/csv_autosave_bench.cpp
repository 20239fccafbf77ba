// The terminal companion's CSV autosave with a long history: what share of
// one core it takes while the history changes all the time. The autosave
// runs for real (the whole history exported and saved to a file at every
// event, as trellow-cli does) on a clock that skips the idle waits between
// saves instead of sleeping through them: they cost no CPU, only time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CsvAutosave.h"
#include "app/CsvExport.h"
#include "app/History.h"
#include "tests/support/FakeThreadTimer.h"

namespace {

constexpr int kSavesTimed = 3;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A week of a busy machine: 300 distinct executable paths, ids counting up,
// a Start for every row and an End for two rows in three.
void FillHistory(CHistory& history, int nRows) {
    std::vector<std::string> vecPaths;
    for (int i = 0; i < 300; ++i) {
        vecPaths.push_back("/usr/lib/x86_64-linux-gnu/libexec/program-" + std::to_string(i));
    }
    for (int i = 0; i < nRows; ++i) {
        const int nSecond = i / 4 % (7 * 86400);
        char szTime[32];
        std::snprintf(szTime, sizeof szTime, "2026/12/%02d %02d:%02d:%02d", 7 + nSecond / 86400,
                      nSecond / 3600 % 24, nSecond / 60 % 60, nSecond % 60);
        CTimeStamp time(0, 0, 0, 0, 0, 0, 0);
        ParseHistoryTime(szTime, time);
        const SClockMs clock = ClockMsOf(time);
        const int nRow = history.AddRow(static_cast<uint32_t>(1000 + i % 4000000),
                                        vecPaths[static_cast<size_t>(i) * 7919 % vecPaths.size()],
                                        SProcessDetails(), clock, false);
        if (i % 3 != 0) {
            history.EndRow(nRow, clock, SExitStatus());
        }
    }
}

// range(0) rows. Reports, per save: its wall and CPU time and the wait the
// autosave put after it; and the autosave's share of a core over the run,
// against what a save every second (the rule before) would take.
void BM_AutosaveCoreShare(benchmark::State& state) {
    const std::string strPath =
        (std::filesystem::temp_directory_path() / "trellow-csv-autosave-bench.csv").string();
    CFakeThreadTimer timer;
    CWinTimer::UseThreadTimer(&timer);
    CHistory history;
    FillHistory(history, static_cast<int>(state.range(0)));

    double dSkippedSeconds = 0;  // idle time the clock skipped
    const auto NowMs = [&dSkippedSeconds] {
        return static_cast<int64_t>((SteadySeconds() + dSkippedSeconds) * 1000.0);
    };
    double dSaveCpu = 0;
    double dSaveWall = 0;
    int nSaves = 0;
    CCsvAutosave autosave([&history] { return history.ChangeCount(); },
                          [&](std::string& strError) {
                              const double dCpu = ProcessCpuSeconds();
                              const double dWall = SteadySeconds();
                              const bool bSaved =
                                  ExportHistoryCsv(history, strPath.c_str(), &strError);
                              dSaveCpu += ProcessCpuSeconds() - dCpu;
                              dSaveWall += SteadySeconds() - dWall;
                              ++nSaves;
                              return bSaved;
                          },
                          nullptr, NowMs);

    for (auto _ : state) {
        std::string strError;
        if (!autosave.SaveNow(strError) || !autosave.Start()) {
            state.SkipWithError("save failed");
            break;
        }
        dSaveCpu = 0;
        dSaveWall = 0;
        nSaves = 0;
        const double dStartCpu = ProcessCpuSeconds();
        const int64_t nStartMs = NowMs();
        for (int i = 0; i < kSavesTimed; ++i) {
            // A process ends, and the wait the autosave asked for passes.
            CTimeStamp end(2026, 12, 14, 0, 0, 0, 0);
            history.EndRow(i * 3, ClockMsOf(end), SExitStatus());
            dSkippedSeconds += timer.m_vecCalls.back().nPeriodMs / 1000.0;
            timer.FireAll();
        }
        const double dElapsed = static_cast<double>(NowMs() - nStartMs) / 1000.0;
        const double dCpu = ProcessCpuSeconds() - dStartCpu;
        state.SetIterationTime(dElapsed);
        state.counters["saves"] = nSaves;
        state.counters["save_wall_s"] = dSaveWall / std::max(1, nSaves);
        state.counters["save_cpu_s"] = dSaveCpu / std::max(1, nSaves);
        state.counters["gap_s"] = autosave.GapMs() / 1000.0;
        state.counters["core_share_pct"] = 100.0 * dCpu / dElapsed;
        // Every second, or back to back when a save takes longer.
        state.counters["core_share_at_1s_pct"] =
            100.0 * (dSaveCpu / nSaves) / std::max(1.0, dSaveWall / nSaves);
    }
    autosave.Stop();
    CWinTimer::UseThreadTimer(nullptr);
    std::remove(strPath.c_str());
}
BENCHMARK(BM_AutosaveCoreShare)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
