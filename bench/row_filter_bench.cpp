// The find bar's filter over 1,000,000 rows: the matching alone over rows
// filled once, the rows filled from the history as the callers do,
// and the whole re-filter of the desktop list through CHistoryProxy over
// the history model, as after a key typed in the find bar. Each filter is
// one kind of term: a word, any:, each field, and several together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <QApplication>
#include <string>
#include <vector>

#include "app/History.h"
#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/HistoryProxy.h"
#include "app/RowFilter.h"

namespace {

constexpr int kRows = 1000000;

const char* const kFilters[] = {
    "python",
    "any:\"exit 1\"",
    "any:python",
    "user:ann",
    "exe:python",
    "exit:!0",
    "dur:>2s",
    "pid:>=500000",
    "running",
    "-exe:kworker",
    "user:ann exit:!0 dur:>2s -exe:bash",
    "any:2026/12/20",
    "any:1",
};

// A busy machine's history: a few hundred programs and command lines, a
// few users, one row in ten still running, one in eight failed.
class CSyntheticHistory {
public:
    CSyntheticHistory() {
        const char* const kPrograms[] = {"bash",        "python3",     "env", "make", "cc1",
                                         "kworker/0:1", "systemd-run", "git", "ssh",  "grep"};
        for (int i = 0; i < 300; ++i) {
            const std::string strProgram = kPrograms[i % 10];
            m_vecPaths.push_back("/usr/bin/" + strProgram + "-" + std::to_string(i));
            m_vecArgs.push_back(
                strProgram + std::string("\0--option\0", 10) + "file-" + std::to_string(i) +
                (i % 7 == 0 ? std::string("\0python3", 8) : "") + std::string(1, '\0'));
        }
    }

    // Fills the history as the tracker would.
    void Fill(CHistory& history) const {
        const char* const kUsers[] = {"root", "ann", "bob", "www-data", "postgres"};
        const int64_t nT0 = 1797580800000;
        for (int nRow = 0; nRow < kRows; ++nRow) {
            SProcessDetails process;
            process.bHasParent = true;
            process.dwParentId = static_cast<uint32_t>(1 + nRow / 3);
            process.bHasUser = true;
            process.dwUserId = static_cast<uint32_t>(nRow % 5 * 1000);
            process.strUserName = kUsers[nRow % 5];
            process.bHasArgs = true;
            process.strArgs = m_vecArgs[Program(nRow)];
            const int64_t nStart = nT0 + nRow * int64_t{250};
            const bool bEnded = nRow % 10 != 0;
            const int64_t nEnd = nStart + (nRow % 13) * int64_t{700};
            history.AddRow(static_cast<uint32_t>(nRow + 1), Path(nRow), process,
                           SClockMs{nStart, 0}, false);
            if (bEnded) {
                SExitStatus exit;
                exit.eKind = nRow % 16 == 1 ? SExitStatus::kSignal : SExitStatus::kCode;
                exit.nValue = nRow % 8 == 1 ? 9 : 0;
                history.EndRow(nRow, SClockMs{nEnd, 0}, exit);
            }
        }
    }

    const char* Path(int nRow) const { return m_vecPaths[Program(nRow)].c_str(); }

private:
    static size_t Program(int nRow) { return static_cast<size_t>(nRow) * 7919 % 300; }

    std::vector<std::string> m_vecPaths;
    std::vector<std::string> m_vecArgs;
};

CRowFilter Parsed(const char* pszText) {
    CRowFilter filter;
    SFilterError error;
    if (!CRowFilter::Parse(pszText, filter, error)) {
        std::fprintf(stderr, "%s: %s\n", pszText, error.Describe(pszText).c_str());
        std::abort();
    }
    return filter;
}

struct SStore {
    CSyntheticHistory synthetic;
    CHistory history;
    std::vector<std::string> vecPids;
    SStore() {
        synthetic.Fill(history);
        for (int nRow = 0; nRow < kRows; ++nRow) {
            vecPids.push_back(std::to_string(nRow + 1));
        }
    }
};

const SStore& Store() {
    static const SStore s_store;
    return s_store;
}

// Fills a row as the callers do: the facts, PID and name shown, the times
// and the details hidden. bWritten: every hidden column of numbers written
// as text where an any: term could be in one of them, as the callers did
// before the filter wrote those columns itself, for comparison.
void FillRow(const SStore& store, int nRow, const CRowFilter& filter, bool bWritten,
             SFilterRow& row, SRowDetails& details, SFilterTextBuffer& buffer) {
    row = SFilterRow();
    store.history.Row(nRow, details);
    FillFilterFacts(details, row);
    row.dwPid = static_cast<uint32_t>(nRow + 1);
    row.name = store.history.Name(nRow);
    if (filter.UsesTexts()) {
        row.AddText(store.vecPids[static_cast<size_t>(nRow)], true);
        row.AddText(row.name, true);
    }
    if (!filter.UsesHiddenTexts()) {
        return;
    }
    bool bNumbers = false;
    for (const CRowFilter::STerm& term : filter.Terms()) {
        bNumbers |= term.nNumberColumns != 0;
    }
    if (bWritten && bNumbers) {
        row.AddText(TimeFilterText(details, false, buffer), false);
        row.AddText(TimeFilterText(details, true, buffer), false);
    }
    row.nNumberColumns = bWritten ? 0 : kNumberStart | kNumberEnd;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        const uint8_t nNumber = NumberColumnOfDetail(nDetail);
        if (nNumber == 0 || (bWritten && bNumbers)) {
            row.AddText(DetailFilterText(details, nDetail, buffer), false);
        } else if (!bWritten) {
            row.nNumberColumns |= nNumber;
        }
    }
}

// The matching alone, over rows filled beforehand.
void BM_MatchOnly(benchmark::State& state) {
    const SStore& store = Store();
    const CRowFilter filter = Parsed(kFilters[state.range(0)]);
    const bool bWritten = state.range(1) != 0;
    state.SetLabel(std::string(kFilters[state.range(0)]) + (bWritten ? " (numbers written)" : ""));
    std::vector<SFilterRow> vecRows(kRows);
    std::vector<SRowDetails> vecDetails(kRows);
    std::vector<SFilterTextBuffer> vecBuffers(kRows);
    for (int nRow = 0; nRow < kRows; ++nRow) {
        const auto i = static_cast<size_t>(nRow);
        FillRow(store, nRow, filter, bWritten, vecRows[i], vecDetails[i], vecBuffers[i]);
    }
    int nMatched = 0;
    for (auto _ : state) {
        nMatched = 0;
        for (const SFilterRow& row : vecRows) {
            nMatched += filter.Matches(row) ? 1 : 0;
        }
        benchmark::DoNotOptimize(nMatched);
    }
    state.counters["matched"] = nMatched;
}

// Filling each row from the details store, then matching it.
void BM_FillAndMatch(benchmark::State& state) {
    const SStore& store = Store();
    const CRowFilter filter = Parsed(kFilters[state.range(0)]);
    const bool bWritten = state.range(1) != 0;
    state.SetLabel(std::string(kFilters[state.range(0)]) + (bWritten ? " (numbers written)" : ""));
    int nMatched = 0;
    for (auto _ : state) {
        nMatched = 0;
        SFilterRow row;
        SRowDetails details;
        SFilterTextBuffer buffer;
        for (int nRow = 0; nRow < kRows; ++nRow) {
            FillRow(store, nRow, filter, bWritten, row, details, buffer);
            nMatched += filter.Matches(row) ? 1 : 0;
        }
        benchmark::DoNotOptimize(nMatched);
    }
    state.counters["matched"] = nMatched;
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        CRowFilter filter = Parsed("user:ann exit:!0 dur:>2s -exe:bash any:\"two words\"");
        benchmark::DoNotOptimize(filter);
    }
}

// The desktop list's re-filter after a change of the find bar's text.
void BM_HistoryProxy(benchmark::State& state) {
    static CHistoryModel* s_pModel = [] {
        auto* pHistory = new CHistory();
        auto* pModel = new CHistoryModel(*pHistory);
        CSyntheticHistory().Fill(*pHistory);
        pModel->ShowChanges();
        return pModel;
    }();
    const std::string strFilter = kFilters[state.range(0)];
    state.SetLabel(strFilter);
    // Two texts of the same terms, so that each change filters again.
    const CRowFilter aFilters[] = {Parsed(strFilter.c_str()), Parsed((strFilter + " ").c_str())};
    CHistoryProxy proxy;
    proxy.setSourceModel(s_pModel);
    int nIteration = 0;
    for (auto _ : state) {
        proxy.SetFilter(aFilters[nIteration++ % 2], false);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.counters["matched"] = proxy.rowCount();
}

}  // namespace

BENCHMARK(BM_Parse);
// The second argument 1: the hidden numbers written as texts, as before.
BENCHMARK(BM_MatchOnly)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAndMatch)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryProxy)->DenseRange(0, 12)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
