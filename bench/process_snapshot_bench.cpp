// The cost of one process snapshot of this machine, beside the least that
// any snapshot with paths must do (list /proc, read every exe link), and the
// cost of one history poll over synthetic process tables.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/HistoryTracker.h"
#include "bench/FloorLoop.h"
#include "tests/support/MemoryHistoryList.h"
#include "util/ProcessList.h"

namespace {

// ------------------------------------------------------------ live machine

size_t WalkLiveSnapshot() {
    CProcessList list;
    CProcessInfo info;
    size_t nProcesses = 0;
    for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
        ++nProcesses;
    }
    return nProcesses;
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

// ------------------------------------------------------------ synthetic

// N processes with consecutive ids from m_dwFirstId, each answering its path
// query, all of them reported again by the Toolhelp snapshot (as on
// Windows), so the merge looks every one of them up.
struct SSyntheticMachine {
    uint32_t m_dwFirstId = 1000;
    uint32_t m_nCount = 0;

    static SSyntheticMachine* s_pCurrent;

    // prefix + decimal id, as cheaply as the machine can make it: the
    // benchmark measures the list and the tracker, not the fake.
    static uint32_t Name(const char* pszPrefix, uint32_t dwId, char* pszBuffer) {
        const size_t nPrefix = std::strlen(pszPrefix);
        std::memcpy(pszBuffer, pszPrefix, nPrefix);
        char szDigits[10];
        size_t nDigits = 0;
        do {
            szDigits[nDigits++] = static_cast<char>('0' + dwId % 10);
            dwId /= 10;
        } while (dwId != 0);
        char* p = pszBuffer + nPrefix;
        while (nDigits != 0) {
            *p++ = szDigits[--nDigits];
        }
        *p = '\0';
        return static_cast<uint32_t>(p - pszBuffer);
    }

    static int EnumProcesses(uint32_t* pIds, uint32_t cb, uint32_t* pBytesReturned) {
        const uint32_t nFit = std::min(s_pCurrent->m_nCount, cb / 4);
        for (uint32_t i = 0; i < nFit; ++i) {
            pIds[i] = s_pCurrent->m_dwFirstId + i;
        }
        *pBytesReturned = nFit * 4;
        return 1;
    }
    static int EnumProcessModules(void*, void** phModules, uint32_t, uint32_t* pcbNeeded) {
        phModules[0] = &s_pCurrent->m_nCount;
        *pcbNeeded = sizeof(void*);
        return 1;
    }
    static uint32_t GetModuleFileNameExA(void* hProcess, void*, char* pszName, uint32_t) {
        return Name("/usr/lib/synthetic/bin/program-",
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hProcess) - 1), pszName);
    }
    static void* CreateToolhelp32Snapshot(uint32_t, uint32_t) { return &s_pCurrent->m_nCount; }
    static int Process32Next(void*, SProcessEntry32* pEntry) {
        if (s_cursor >= s_pCurrent->m_nCount) {
            return 0;
        }
        pEntry->th32ProcessID = s_pCurrent->m_dwFirstId + s_cursor++;
        Name("program-", pEntry->th32ProcessID, pEntry->szExeFile);
        return 1;
    }
    static int Process32First(void* hSnapshot, SProcessEntry32* pEntry) {
        s_cursor = 0;
        return Process32Next(hSnapshot, pEntry);
    }
    static int ModuleNone(void*, void*) { return 0; }

    static uint32_t s_cursor;
};
SSyntheticMachine* SSyntheticMachine::s_pCurrent = nullptr;
uint32_t SSyntheticMachine::s_cursor = 0;

class CSyntheticPlatform : public IProcessPlatform {
public:
    void* LoadModule(const char* pszName) override {
        return std::strcmp(pszName, "PSAPI") == 0 ? &m_psapi : &m_kernel32;
    }
    void* ResolveFunction(void*, const char* pszName) override {
        using M = SSyntheticMachine;
        const struct {
            const char* pszName;
            void* pfn;
        } exports[] = {
            {"EnumProcesses", reinterpret_cast<void*>(&M::EnumProcesses)},
            {"EnumProcessModules", reinterpret_cast<void*>(&M::EnumProcessModules)},
            {"GetModuleFileNameExA", reinterpret_cast<void*>(&M::GetModuleFileNameExA)},
            {"CreateToolhelp32Snapshot", reinterpret_cast<void*>(&M::CreateToolhelp32Snapshot)},
            {"Process32First", reinterpret_cast<void*>(&M::Process32First)},
            {"Process32Next", reinterpret_cast<void*>(&M::Process32Next)},
            {"Module32First", reinterpret_cast<void*>(&M::ModuleNone)},
            {"Module32Next", reinterpret_cast<void*>(&M::ModuleNone)},
        };
        for (const auto& entry : exports) {
            if (std::strcmp(entry.pszName, pszName) == 0) {
                return entry.pfn;
            }
        }
        return nullptr;
    }
    void* OpenProcess(uint32_t, bool, uint32_t dwProcessId) override {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(dwProcessId) + 1);
    }
    void CloseHandle(void*) override {}

private:
    char m_psapi = 0;
    char m_kernel32 = 0;
};

// One poll of a tracker that already runs N processes; with churn, every
// poll 1% of them end and as many new ones start.
void BM_TrackerPoll(benchmark::State& state) {
    SSyntheticMachine machine;
    machine.m_nCount = static_cast<uint32_t>(state.range(0));
    SSyntheticMachine::s_pCurrent = &machine;
    const uint32_t nChurn = state.range(1) != 0 ? machine.m_nCount / 100 : 0;

    CSyntheticPlatform platform;
    CProcessBindings bindings;
    CMemoryHistoryList list;
    CHistoryTracker tracker(list, platform, bindings);
    tracker.Poll();
    for (auto _ : state) {
        machine.m_dwFirstId += nChurn;
        tracker.Poll();
    }
    if (tracker.Running().size() != machine.m_nCount) {
        state.SkipWithError("the tracker lost count of the running processes");
    }
    state.counters["rows"] = static_cast<double>(list.GetItemCount());
    SSyntheticMachine::s_pCurrent = nullptr;
}
BENCHMARK(BM_TrackerPoll)
    ->ArgNames({"processes", "churn"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
