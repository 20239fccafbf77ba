// The desktop history as a long run fills it: one poll appending 10,000 rows
// (the first poll on a busy server) or ending 10,000 of them, alone and in the
// main window's list (shown, so that the repaint the poll causes is paid
// too), and the memory a row costs after 1,000,000 rows of realistic data,
// there and in the terminal companion. Then the list sorted by a column
// heading: the first sort of 1,000,000 rows, and a poll's new rows landing
// in their places, beside the same poll in the order recorded. Last, the
// cost of fitting the columns to their texts there.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QApplication>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/cli/CliHistoryList.h"
#include "app/HistoryColumns.h"
#include "app/qt/ColumnFit.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/TrellowDlg.h"

namespace {

constexpr int kRowsPerPoll = 10000;

// What a busy machine's history holds: a few hundred distinct executable
// paths, repeated; ids counting up; time texts that change every second.
class CRealisticRows {
public:
    CRealisticRows() {
        const char* const kFolders[] = {"/usr/bin/",         "/usr/sbin/",
                                        "/usr/lib/systemd/", "/usr/libexec/",
                                        "/opt/app/bin/",     "/usr/lib/x86_64-linux-gnu/libexec/"};
        for (int i = 0; i < 300; ++i) {
            m_vecPaths.push_back(kFolders[i % 6] + std::string("program-") + std::to_string(i) +
                                 (i % 2 == 0 ? "-helper" : ""));
        }
    }

    const char* Path(int nRow) const {
        return m_vecPaths[static_cast<std::size_t>(nRow) * 7919 % m_vecPaths.size()].c_str();
    }

    static std::string Pid(int nRow) { return std::to_string(1000 + nRow % 4000000); }

    // One second of a week for every four rows.
    static std::string Time(int nRow) {
        const int nSecond = nRow / 4 % (7 * 86400);
        char szTime[32];
        std::snprintf(szTime, sizeof szTime, "2026/12/%02d %02d:%02d:%02d", 7 + nSecond / 86400,
                      nSecond / 3600 % 24, nSecond / 60 % 60, nSecond % 60);
        return szTime;
    }

private:
    std::vector<std::string> m_vecPaths;
};

const CRealisticRows& Rows() {
    static const CRealisticRows s_rows;
    return s_rows;
}

// As the tracker writes a new row: its id, its name, its Start.
// The clock's reading of a row's time.
SClockMs ClockOf(const std::string& strTime) {
    CTimeStamp time(0, 0, 0, 0, 0, 0, 0);
    ParseHistoryTime(strTime, time);
    return ClockMsOf(time);
}

void AppendRows(CHistory& history, int nFirst, int nCount) {
    const SClockMs start = ClockOf(CRealisticRows::Time(nFirst));
    const SProcessDetails none;
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        history.AddRow(static_cast<uint32_t>(std::stoul(CRealisticRows::Pid(i))), Rows().Path(i),
                       none, start, false);
    }
}

void EndRows(CHistory& history, int nFirst, int nCount) {
    const SClockMs end = ClockOf(CRealisticRows::Time(nFirst + nCount));
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        history.EndRow(i, end, SExitStatus());
    }
}

std::string CellOf(const CHistory& history, int nRow, int nColumn) {
    CHistory::CellBuffer buffer;
    return std::string(history.CellText(nRow, nColumn, buffer));
}

// As the tracker writes the details of those rows: a parent, one of a few
// users, a command line of the path and one of a few hundred arguments, the
// Start to the millisecond, and for two rows in three an End and an exit
// code.
void AppendRowsWithDetails(CHistory& history, int nFirst, int nCount) {
    const char* const kUsers[] = {"root", "ann", "www-data", "postgres"};
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        SProcessDetails details;
        details.bHasParent = true;
        details.dwParentId = static_cast<uint32_t>(1000 + (i / 7) % 4000000);
        details.bHasUser = true;
        details.dwUserId = static_cast<uint32_t>(i % 4);
        details.strUserName = kUsers[i % 4];
        details.bHasArgs = true;
        details.strArgs =
            std::string(Rows().Path(i)) + '\0' + "--job=" + std::to_string(i % 300) + '\0';
        const int64_t nStartMs = int64_t{1800000000000} + int64_t{250} * (i / 4) + i % 4;
        history.AddRow(static_cast<uint32_t>(std::stoul(CRealisticRows::Pid(i))), Rows().Path(i),
                       details, SClockMs{nStartMs, 0}, false);
        if (i % 3 != 2) {
            SExitStatus exit;
            exit.eKind = SExitStatus::kCode;
            exit.nValue = i % 5 == 0 ? 1 : 0;
            history.EndRow(i, SClockMs{nStartMs + 5 + (i * 7919) % 20000, 0}, exit);
        }
    }
}

// The model on its own, or the model of a shown main window that is not
// polling; processing the events after the poll pays for the repaint.
struct SHistory {
    std::unique_ptr<CTrellowDlg> m_pDlg;
    std::unique_ptr<CHistory> m_pHistory;
    std::unique_ptr<CHistoryModel> m_pModel;

    explicit SHistory(bool bInWindow) {
        if (bInWindow) {
            m_pDlg = std::make_unique<CTrellowDlg>();
            m_pDlg->show();
            m_pDlg->Controller().OnStartStop();
            QApplication::processEvents();
        } else {
            m_pHistory = std::make_unique<CHistory>();
            m_pModel = std::make_unique<CHistoryModel>(*m_pHistory);
        }
    }

    CHistoryModel& Model() { return m_pDlg ? m_pDlg->Model() : *m_pModel; }
    CHistory& List() { return m_pDlg ? m_pDlg->History() : *m_pHistory; }

    // The views told of the writes, as after a poll, and the window's
    // events processed.
    void Settle() {
        Model().ShowChanges();
        if (m_pDlg) {
            QApplication::processEvents();
        }
    }

    // What the window does after a poll while its view is at the newest
    // row: follow it.
    void FollowNewest() {
        if (m_pDlg) {
            m_pDlg->HistoryView()->scrollToBottom();
        }
    }
};

// Times one poll's writes into a history that already holds range(0) rows,
// in the shown window when range(1) is 1. Making the history and tearing it
// down are not timed; isDone checks that the writes landed.
template <typename Poll, typename IsDone>
void TimeOnePoll(benchmark::State& state, Poll poll, IsDone isDone) {
    const int nBefore = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SHistory history(state.range(1) != 0);
        AppendRows(history.List(), 0, nBefore);
        history.Settle();
        state.ResumeTiming();

        poll(history.List(), nBefore);
        history.Model().ShowChanges();
        history.FollowNewest();
        history.Settle();

        state.PauseTiming();
        if (!isDone(history.List(), nBefore)) {
            state.SkipWithError("the poll's writes are missing");
        }
        history = SHistory(false);
        state.ResumeTiming();
    }
}

void BM_AppendRowsInOnePoll(benchmark::State& state) {
    TimeOnePoll(
        state, [](CHistory& list, int nBefore) { AppendRows(list, nBefore, kRowsPerPoll); },
        [](const CHistory& list, int nBefore) { return list.Count() == nBefore + kRowsPerPoll; });
}

void BM_EndRowsInOnePoll(benchmark::State& state) {
    TimeOnePoll(
        state,
        [](CHistory& list, int nBefore) { EndRows(list, nBefore - kRowsPerPoll, kRowsPerPoll); },
        [](const CHistory& list, int nBefore) {
            return list.HasEnded(nBefore - kRowsPerPoll) && list.HasEnded(nBefore - 1);
        });
}

void PollArgs(benchmark::internal::Benchmark* pBench, int nEndsFrom) {
    pBench->ArgNames({"rows_before", "in_window"})
        ->ArgsProduct({{nEndsFrom, 1000000}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}
BENCHMARK(BM_AppendRowsInOnePoll)->Apply([](auto* p) { PollArgs(p, 0); });
BENCHMARK(BM_EndRowsInOnePoll)->Apply([](auto* p) { PollArgs(p, kRowsPerPoll); });

// One poll of range(0) new rows into a shown window of 1,000,000 rows
// sorted by column range(1) (-1: the order recorded, no proxy), the rows
// going to their places in the list and the window repainting. The history
// and its first sort are not timed.
void BM_AppendPollSorted(benchmark::State& state) {
    constexpr int kBefore = 1000000;
    const int nRows = static_cast<int>(state.range(0));
    const int nColumn = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto pHistory = std::make_unique<SHistory>(true);
        AppendRowsWithDetails(pHistory->List(), 0, kBefore);
        pHistory->Settle();
        pHistory->m_pDlg->SortBy(nColumn, Qt::AscendingOrder);
        QApplication::processEvents();
        state.ResumeTiming();

        AppendRowsWithDetails(pHistory->List(), kBefore, nRows);
        pHistory->Settle();

        state.PauseTiming();
        if (pHistory->m_pDlg->HistoryView()->model()->rowCount() != kBefore + nRows) {
            state.SkipWithError("the poll's rows are missing from the list");
        }
        pHistory.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendPollSorted)
    ->ArgNames({"rows", "sort_column"})
    ->ArgsProduct({{50, 1000},
                   {-1, CHistory::kColumnPid, CHistory::kColumnProcess, CHistory::kColumnStart,
                    CHistory::kColumnEnd}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first sort of a shown window of 1,000,000 rows by column range(0),
// until the list is repainted.
void BM_FirstSort(benchmark::State& state) {
    constexpr int kRows = 1000000;
    const int nColumn = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto pHistory = std::make_unique<SHistory>(true);
        AppendRowsWithDetails(pHistory->List(), 0, kRows);
        pHistory->Settle();
        state.ResumeTiming();

        pHistory->m_pDlg->SortBy(nColumn, Qt::AscendingOrder);
        QApplication::processEvents();

        state.PauseTiming();
        if (pHistory->m_pDlg->SortColumn() != nColumn) {
            state.SkipWithError("not sorted");
        }
        pHistory.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSort)
    ->ArgName("sort_column")
    ->Arg(CHistory::kColumnPid)
    ->Arg(CHistory::kColumnProcess)
    ->Arg(CHistory::kColumnStart)
    ->Arg(CHistory::kColumnEnd)
    ->Arg(kHistoryColumnCount + kDetailCommandLine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The column widths of a shown window of 1,000,000 rows with its five
// detail columns: a share (as when a column is shown) measures the rows in
// view and a sample, never the whole history; after a poll of 10,000 rows
// only the newest few are measured.
struct SColumnWindow {
    std::unique_ptr<SHistory> m_pHistory = std::make_unique<SHistory>(true);

    SColumnWindow() {
        constexpr int kRows = 1000000;
        AppendRowsWithDetails(m_pHistory->List(), 0, kRows);
        m_pHistory->Settle();
        for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
            m_pHistory->m_pDlg->ShowDetailColumn(nDetail, true);
        }
        QApplication::processEvents();
    }
    CColumnFit& Fit() { return *m_pHistory->m_pDlg->ColumnFit(); }
};

void BM_ColumnShare(benchmark::State& state) {
    SColumnWindow window;
    for (auto _ : state) {
        window.Fit().Share();
    }
}
BENCHMARK(BM_ColumnShare)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_ColumnFitAfterPoll(benchmark::State& state) {
    SColumnWindow window;
    int nNext = static_cast<int>(window.m_pHistory->List().Count());
    for (auto _ : state) {
        state.PauseTiming();
        AppendRowsWithDetails(window.m_pHistory->List(), nNext, kRowsPerPoll);
        nNext += kRowsPerPoll;
        window.m_pHistory->Model().ShowChanges();
        state.ResumeTiming();
        window.Fit().RowsAdded();
    }
}
BENCHMARK(BM_ColumnFitAfterPoll)->Unit(benchmark::kMicrosecond)->Iterations(5);

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Fills a history to 1,000,000 rows, two in three of them ended, and reports
// the heap bytes per row beside the bytes of text a row holds (its four
// cells, no terminators). The heap is counted from before the list is made.
template <typename MakeList>
void MeasureMemoryPerRow(benchmark::State& state, MakeList makeList) {
    constexpr int kRows = 1000000;
    for (auto _ : state) {
        const std::size_t nHeapBefore = HeapInUse();
        auto pHistory = makeList();
        CHistory& list = pHistory->List();
        for (int i = 0; i < kRows; i += kRowsPerPoll) {
            AppendRows(list, i, kRowsPerPoll);
            EndRows(list, i, kRowsPerPoll * 2 / 3);
        }
        pHistory->Settle();
        const std::size_t nHeapAfter = HeapInUse();

        std::size_t nTextBytes = 0;
        for (int i = 0; i < kRows; i += 997) {
            for (int nColumn = 0; nColumn < 4; ++nColumn) {
                nTextBytes += CellOf(list, i, nColumn).size();
            }
        }
        state.counters["bytes_per_row"] = static_cast<double>(nHeapAfter - nHeapBefore) / kRows;
        state.counters["text_bytes_per_row"] =
            static_cast<double>(nTextBytes) / ((kRows + 996) / 997);
    }
}

void BM_MemoryPerRow(benchmark::State& state) {
    MeasureMemoryPerRow(state,
                        [&state] { return std::make_unique<SHistory>(state.range(0) != 0); });
}
BENCHMARK(BM_MemoryPerRow)
    ->ArgName("in_window")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The terminal companion's history, which keeps its rows in the same table.
void BM_CliMemoryPerRow(benchmark::State& state) {
    struct SCliHistory {
        CHistory m_history;
        CCliHistoryList m_list{m_history};
        CHistory& List() { return m_history; }
        void Settle() {}
    };
    MeasureMemoryPerRow(state, [] { return std::make_unique<SCliHistory>(); });
}
BENCHMARK(BM_CliMemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The window opens at its default size, whatever the user's settings.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
