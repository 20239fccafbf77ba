// What the details of each new row cost on Windows: starts PROCESSES helper
// processes, then, ROUNDS times in turn, records them with a fresh tracker
// over the build's process source without details and with the Windows
// details (CWin32DetailsSource into a CHistoryDetails), and reports the
// median time of the first poll (every process a new row) and of a later
// poll (no new rows) of each, side by side; then the details alone: one
// listing, and the time to read every listed process's details after it.
// Usage: details_source_bench HELPER.exe [PROCESSES [ROUNDS]]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/History.h"
#include "app/HistoryTracker.h"
#include "util/win32/Win32DetailsSource.h"
#include "win32/Win32TestSupport.h"

namespace {

double Median(std::vector<double> vecValues) {
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues.empty() ? 0.0 : vecValues[vecValues.size() / 2];
}

struct SRound {
    double dFirstMs = 0;
    double dLaterMs = 0;
    int nRows = 0;
    size_t nWithUser = 0;
};

SRound Record(bool bDetails) {
    SRound round;
    CHistory history;
    CWin32DetailsSource source(DefaultProcessSource());
    CHistoryTracker tracker(
        history, bDetails ? static_cast<IProcessSource&>(source) : DefaultProcessSource());
    tracker.KeepDetails(bDetails);
    double dStart = NowMs();
    tracker.Poll();
    round.dFirstMs = NowMs() - dStart;
    dStart = NowMs();
    tracker.Poll();
    round.dLaterMs = NowMs() - dStart;
    round.nRows = history.Count();
    SRowDetails row;
    for (int nRow = 0; bDetails && nRow < round.nRows; ++nRow) {
        round.nWithUser += history.Row(nRow, row) && row.bHasUser ? 1 : 0;
    }
    return round;
}

// The details of every process of one listing, as a poll whose rows are
// all new reads them; the time per process in microseconds.
double ReadDetailsUs(size_t& nRead) {
    CWin32DetailsSource source(DefaultProcessSource());
    CProcessSnapshot snapshot;
    source.TakeSnapshot(snapshot);
    SProcessDetails details;
    nRead = 0;
    const double dStart = NowMs();
    for (const CProcessInfo& info : snapshot) {
        source.ReadDetails(info.m_dwProcessId, info.m_strName, {/*bStartedAt=*/true}, details);
        ++nRead;
    }
    return nRead > 0 ? 1000.0 * (NowMs() - dStart) / static_cast<double>(nRead) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HELPER.exe [PROCESSES [ROUNDS]]\n", argv[0]);
        return 2;
    }
    const std::string strHelper = argv[1];
    const int nProcesses = argc > 2 ? std::atoi(argv[2]) : 200;
    const int nRounds = argc > 3 ? std::atoi(argv[3]) : 7;

    std::vector<std::unique_ptr<CChildProcess>> vecChildren;
    for (int i = 0; i < nProcesses; ++i) {
        auto pChild = std::make_unique<CChildProcess>(strHelper);
        if (!pChild->m_bStarted) {
            break;
        }
        vecChildren.push_back(std::move(pChild));
    }
    std::printf("processes started: %zu\n", vecChildren.size());

    std::vector<double> vecFirst[2];
    std::vector<double> vecLater[2];
    SRound last[2];
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        // Each kind first in every other round: neither gains from going
        // second.
        for (int nStep = 0; nStep < 2; ++nStep) {
            const int nKind = (nRound + nStep) % 2;
            last[nKind] = Record(nKind == 1);
            vecFirst[nKind].push_back(last[nKind].dFirstMs);
            vecLater[nKind].push_back(last[nKind].dLaterMs);
        }
    }
    const char* apszKind[2] = {"without details", "with details"};
    for (int nKind = 0; nKind < 2; ++nKind) {
        std::printf("%-16s rows %5d  first poll %8.1f ms (%.1f us/row)  later poll %7.1f ms\n",
                    apszKind[nKind], last[nKind].nRows, Median(vecFirst[nKind]),
                    1000.0 * Median(vecFirst[nKind]) / std::max(1, last[nKind].nRows),
                    Median(vecLater[nKind]));
    }
    std::printf("rows with a user: %zu of %d\n", last[1].nWithUser, last[1].nRows);
    std::vector<double> vecDetailsUs;
    size_t nRead = 0;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        vecDetailsUs.push_back(ReadDetailsUs(nRead));
    }
    std::printf("details alone: %.1f us per process (%zu processes, median of %d)\n",
                Median(vecDetailsUs), nRead, nRounds);
    return 0;
}
