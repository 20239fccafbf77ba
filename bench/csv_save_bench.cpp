// Saving a long history: filling a CCsvFile row by row and writing it out.
// Rows have the width of real ones: a PID, a ~50-byte executable path and
// two time texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "util/CsvFile.h"

namespace {

struct SRow {
    std::string strPid;
    std::string strPath;
    std::string strStart;
    std::string strEnd;
};

// A pool of distinct rows, cycled through, so that building the values does
// not weigh on the measurement.
const std::vector<SRow>& RowPool() {
    static const std::vector<SRow> rows = [] {
        std::vector<SRow> pool;
        for (int i = 0; i < 4096; ++i) {
            char szStart[32];
            char szEnd[32];
            snprintf(szStart, sizeof(szStart), "2026/01/02 %02d:%02d:%02d", i / 3600 % 24,
                     i / 60 % 60, i % 60);
            snprintf(szEnd, sizeof(szEnd), "2026/01/02 %02d:%02d:%02d", (i / 3600 + 1) % 24,
                     i / 60 % 60, i % 60);
            pool.push_back(
                {std::to_string(1000 + i * 7),
                 "/usr/lib/x86_64-linux-gnu/libexec/worker-" + std::to_string(i) + "/daemon",
                 szStart, i % 3 == 0 ? "" : szEnd});
        }
        return pool;
    }();
    return rows;
}

void FillTable(CCsvFile& table, int64_t nRows) {
    const std::vector<SRow>& pool = RowPool();
    for (int64_t i = 0; i < nRows; ++i) {
        const SRow& row = pool[static_cast<size_t>(i) % pool.size()];
        CCsvRecord record = table.NextRecord();
        record.SetField("PID", row.strPid.c_str());
        record.SetField("Filename", row.strPath.c_str());
        record.SetField("Start", row.strStart.c_str());
        record.SetField("End", row.strEnd.c_str());
    }
}

std::string BenchPath() {
    return (std::filesystem::temp_directory_path() / "trellow-csv-save-bench.csv").string();
}

int64_t FileSize(const std::string& strPath) {
    std::error_code error;
    const auto nSize = std::filesystem::file_size(strPath, error);
    return error ? 0 : static_cast<int64_t>(nSize);
}

// What the Save command does: build the table from the rows, then save it.
void BM_CsvFillAndSave(benchmark::State& state) {
    const std::string strPath = BenchPath();
    for (auto _ : state) {
        CCsvFile table(false, ",");
        FillTable(table, state.range(0));
        if (!table.Save(strPath.c_str(), true)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    const int64_t nBytes = FileSize(strPath);
    state.SetBytesProcessed(state.iterations() * nBytes);
    state.counters["file_MB"] = static_cast<double>(nBytes) / 1e6;
    std::remove(strPath.c_str());
}
BENCHMARK(BM_CsvFillAndSave)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Filling alone: the row text's growth, which used to be quadratic.
void BM_CsvFill(benchmark::State& state) {
    uint32_t nLength = 0;
    for (auto _ : state) {
        CCsvFile table(false, ",");
        FillTable(table, state.range(0));
        nLength = table.m_rows.m_nLength;
        benchmark::DoNotOptimize(table.m_rows.m_pData);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nLength));
}
BENCHMARK(BM_CsvFill)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing alone: the file, synced to the disk and moved into place.
void BM_CsvSave(benchmark::State& state) {
    const std::string strPath = BenchPath();
    CCsvFile table(false, ",");
    FillTable(table, state.range(0));
    for (auto _ : state) {
        if (!table.Save(strPath.c_str(), true)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(strPath));
    std::remove(strPath.c_str());
}
BENCHMARK(BM_CsvSave)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
