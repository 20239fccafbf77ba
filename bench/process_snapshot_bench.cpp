// The cost of one process snapshot of this machine, beside the least that
// any snapshot with paths must do (list /proc, read every exe link), and the
// cost of one history poll over synthetic process tables.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/HistoryTracker.h"
#include "bench/FloorLoop.h"
#include "util/linux/ProcCommandName.h"
#include "util/ProcessSource.h"

namespace {

// ------------------------------------------------------------ live machine

// As a poll takes it: the build's source into a snapshot kept from one
// call to the next.
size_t WalkLiveSnapshot() {
    static CProcessSnapshot s_snapshot;
    DefaultProcessSource().TakeSnapshot(s_snapshot);
    return s_snapshot.Size();
}

void BM_LiveSnapshot(benchmark::State& state) {
    size_t nProcesses = 0;
    for (auto _ : state) {
        nProcesses = WalkLiveSnapshot();
        benchmark::DoNotOptimize(nProcesses);
    }
    state.counters["processes"] = static_cast<double>(nProcesses);
}
BENCHMARK(BM_LiveSnapshot)->Unit(benchmark::kMicrosecond);

void BM_FloorListAndReadExeLinks(benchmark::State& state) {
    size_t nPaths = 0;
    for (auto _ : state) {
        nPaths = RunFloorLoop();
        benchmark::DoNotOptimize(nPaths);
    }
    state.counters["paths"] = static_cast<double>(nPaths);
}
BENCHMARK(BM_FloorListAndReadExeLinks)->Unit(benchmark::kMicrosecond);

// Both in turn within every iteration, so that they share the machine's load
// as it comes and goes; "ratio" is snapshot time over floor time.
void BM_SnapshotBesideFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration snapshot{};
    Clock::duration floor{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(WalkLiveSnapshot());
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(RunFloorLoop());
        const auto end = Clock::now();
        snapshot += middle - start;
        floor += end - middle;
    }
    const double nIterations = static_cast<double>(state.iterations());
    state.counters["snapshot_us"] =
        std::chrono::duration<double, std::micro>(snapshot).count() / nIterations;
    state.counters["floor_us"] =
        std::chrono::duration<double, std::micro>(floor).count() / nIterations;
    state.counters["ratio"] = std::chrono::duration<double>(snapshot).count() /
                              std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_SnapshotBesideFloor)->Unit(benchmark::kMicrosecond);

// What a new row costs beside its name, as a poll reads it for a process
// that ran before the recording: its details (command line, stat, the
// folder's owner, the exe link). The processes of this machine come and go
// with its load; this one and the first stay, so two builds compare.
constexpr SDetailsRequest kWithStartTime{/*bStartedAt=*/true, /*bParentKnown=*/false};

void BM_OwnDetails(benchmark::State& state) {
    const auto dwSelf = static_cast<uint32_t>(getpid());
    std::string strName;
    DefaultProcessSource().LookUp(dwSelf, strName);
    SProcessDetails details;
    for (auto _ : state) {
        DefaultProcessSource().ReadDetails(dwSelf, strName, kWithStartTime, details);
        benchmark::DoNotOptimize(details.strArgs.data());
        DefaultProcessSource().ReadDetails(1, "/sbin/init", kWithStartTime, details);
        benchmark::DoNotOptimize(details.strArgs.data());
    }
}
BENCHMARK(BM_OwnDetails)->Unit(benchmark::kMicrosecond);

// The command name of this process and of the first, as the event capture
// reads it for a process it has not named yet (one stat file each).
void BM_OwnCommandNames(benchmark::State& state) {
    const auto dwSelf = static_cast<uint32_t>(getpid());
    std::string strCommand;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadCommandName(dwSelf, strCommand));
        benchmark::DoNotOptimize(ReadCommandName(1, strCommand));
    }
}
BENCHMARK(BM_OwnCommandNames)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------ synthetic

// N processes with consecutive ids from m_dwFirstId, each under its path.
class CSyntheticSource : public IProcessSource {
public:
    uint32_t m_dwFirstId = 1000;
    uint32_t m_nCount = 0;

    bool TakeSnapshot(CProcessSnapshot& snapshot) override {
        snapshot.Clear();
        for (uint32_t i = 0; i < m_nCount; ++i) {
            char szName[64];
            const uint32_t nName = Name(m_dwFirstId + i, szName);
            snapshot.Append(szName, nName, m_dwFirstId + i);
        }
        return true;
    }

private:
    // prefix + decimal id, as cheaply as the machine can make it: the
    // benchmark measures the tracker, not the fake.
    static uint32_t Name(uint32_t dwId, char* pszBuffer) {
        static constexpr char kPrefix[] = "/usr/lib/synthetic/bin/program-";
        std::memcpy(pszBuffer, kPrefix, sizeof(kPrefix) - 1);
        char szDigits[10];
        size_t nDigits = 0;
        do {
            szDigits[nDigits++] = static_cast<char>('0' + dwId % 10);
            dwId /= 10;
        } while (dwId != 0);
        char* p = pszBuffer + sizeof(kPrefix) - 1;
        while (nDigits != 0) {
            *p++ = szDigits[--nDigits];
        }
        return static_cast<uint32_t>(p - pszBuffer);
    }
};

// One poll of a tracker that already runs N processes; with churn, every
// poll 1% of them end and as many new ones start.
void BM_TrackerPoll(benchmark::State& state) {
    CSyntheticSource machine;
    machine.m_nCount = static_cast<uint32_t>(state.range(0));
    const uint32_t nChurn = state.range(1) != 0 ? machine.m_nCount / 100 : 0;

    CHistory history;
    CHistoryTracker tracker(history, machine);
    tracker.Poll();
    for (auto _ : state) {
        machine.m_dwFirstId += nChurn;
        tracker.Poll();
    }
    if (tracker.Running().size() != machine.m_nCount) {
        state.SkipWithError("the tracker lost count of the running processes");
    }
    state.counters["rows"] = static_cast<double>(history.Count());
}
BENCHMARK(BM_TrackerPoll)
    ->ArgNames({"processes", "churn"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
