// The memory and the time of the details kept beside the history: a million
// rows of a mix like a busy build machine's, stored in CHistoryDetails, set
// against the rows' own command-line bytes and the 24 bytes a row may cost
// beyond them. Prints one table; run from a Release build:
//   build/release/bench/details_store_bench [ROWS]
//
// The mix, per 100 rows: 40 compiler runs with a command line of their own
// (150-300 bytes, a file name each), 30 shell lines from a pool of 200, 20
// small tools from a pool of 1,000, 8 long Java lines from a pool of 50
// (2-6 KiB, some cut at 4 KiB) and 2 processes whose command line was not
// read. Five users; exits mostly 0, some 1, a few signals.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "app/HistoryDetails.h"
#include "tests/support/CommandLine.h"
#include "util/InternedTexts.h"

namespace {

// Resident memory of this process in bytes.
size_t ResidentBytes() {
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr) {
        return 0;
    }
    unsigned long nSize = 0;
    unsigned long nResident = 0;
    const int nRead = std::fscanf(pFile, "%lu %lu", &nSize, &nResident);
    std::fclose(pFile);
    return nRead == 2 ? nResident * 4096ul : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t nRows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::mt19937 random(20);
    std::vector<std::string> vecShell, vecTools, vecJava;
    for (int i = 0; i < 200; ++i) {
        vecShell.push_back(Args({"/bin/sh", "-c",
                                 "test -f build/stamp-" + std::to_string(i) +
                                     " || touch build/stamp-" + std::to_string(i)}));
    }
    const char* const apszTools[] = {"grep", "sed", "cat", "ls", "awk", "git", "rm", "mkdir"};
    for (int i = 0; i < 1000; ++i) {
        vecTools.push_back(Args({apszTools[i % 8], "-e", "pattern" + std::to_string(i), "file"}));
    }
    for (int i = 0; i < 50; ++i) {
        std::string strClassPath;
        const size_t nLength = 2000 + static_cast<size_t>(random() % 4200);
        while (strClassPath.size() < nLength) {
            strClassPath += "/usr/share/java/lib" + std::to_string(strClassPath.size()) + ".jar:";
        }
        vecJava.push_back(Args({"java", "-cp", strClassPath, "org.example.Main"}));
    }
    const char* const apszUsers[] = {"root", "build", "ann", "bob", "www-data"};

    // Built first, so that only the store is measured below.
    std::vector<SProcessDetails> vecMix(nRows);
    size_t nOwnBytes = 0;
    for (size_t i = 0; i < nRows; ++i) {
        SProcessDetails& details = vecMix[i];
        details.bHasParent = true;
        details.dwParentId = 1000 + static_cast<uint32_t>(random() % 30000);
        details.bHasUser = true;
        details.dwUserId = static_cast<uint32_t>(random() % 5);
        details.strUserName = apszUsers[details.dwUserId];
        details.eNameSource = ENameSource::kExe;
        const unsigned nKind = static_cast<unsigned>(random() % 100);
        if (nKind < 40) {
            const std::string strFile =
                "src/module" + std::to_string(i % 977) + "/file" + std::to_string(i) + ".c";
            details.strArgs =
                Args({"/usr/lib/gcc/x86_64-linux-gnu/12/cc1", "-quiet", "-I", "include", "-O2",
                      "-g", "-DNDEBUG", strFile, "-o", "/tmp/cc" + std::to_string(i) + ".s"});
        } else if (nKind < 70) {
            details.strArgs = vecShell[random() % vecShell.size()];
        } else if (nKind < 90) {
            details.strArgs = vecTools[random() % vecTools.size()];
        } else if (nKind < 98) {
            details.strArgs = vecJava[random() % vecJava.size()];
        }
        details.bHasArgs = nKind < 98;
        if (details.strArgs.size() > SProcessDetails::kMaxArgsBytes) {
            details.strArgs.resize(SProcessDetails::kMaxArgsBytes);
            details.bArgsCut = true;
        }
        nOwnBytes += details.strArgs.size();
    }

    // Central European time: every row has its Start's offset.
    constexpr int64_t kOffsetMs = 3600000;
    const size_t nResidentBefore = ResidentBytes();
    // CPU time: the machine may be shared, and waiting is not the store's.
    const std::clock_t start = std::clock();
    {
        CHistoryDetails store;
        for (size_t i = 0; i < nRows; ++i) {
            const int nRow = static_cast<int>(i);
            store.RowStarted(nRow, vecMix[i],
                             SClockMs{1700000000000LL + static_cast<int64_t>(i) * 7, kOffsetMs},
                             false);
            const unsigned nExit = static_cast<unsigned>(random() % 100);
            store.RowEnded(nRow,
                           SClockMs{1700000000000LL + static_cast<int64_t>(i) * 7 + 40, kOffsetMs},
                           nExit < 90   ? SExitStatus{SExitStatus::kCode, 0}
                           : nExit < 98 ? SExitStatus{SExitStatus::kCode, 1}
                                        : SExitStatus{SExitStatus::kSignal, 15});
        }
        const double dSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        const size_t nResident = ResidentBytes() - nResidentBefore;
        SRowDetails row;
        size_t nChecked = 0;
        for (size_t i = 0; i < nRows; ++i) {
            store.Row(static_cast<int>(i), row);
            nChecked += row.strArgs == vecMix[i].strArgs ? 1 : 0;
        }
        // The distinct texts' bytes, counted with a set of their own.
        size_t nDistinctBytes = 0;
        CInternedTexts distinct;
        for (size_t i = 0; i < nRows; ++i) {
            const size_t nBefore = distinct.Count();
            distinct.Add(vecMix[i].strArgs);
            if (distinct.Count() != nBefore) {
                nDistinctBytes += vecMix[i].strArgs.size();
            }
        }
        const double dRows = static_cast<double>(nRows);
        std::printf("| Figure | Value |\n|---|---|\n");
        std::printf("| rows | %zu (%zu distinct command lines, %zu read back exactly) |\n", nRows,
                    store.DistinctArgsCount(), nChecked);
        std::printf("| command-line bytes of the rows, each its own | %.1f B a row |\n",
                    static_cast<double>(nOwnBytes) / dRows);
        std::printf("| distinct command-line bytes | %.1f B a row |\n",
                    static_cast<double>(nDistinctBytes) / dRows);
        std::printf("| store, counted (MemoryBytes) | %.1f B a row |\n",
                    static_cast<double>(store.MemoryBytes()) / dRows);
        std::printf("| store, resident memory grown | %.1f B a row |\n",
                    static_cast<double>(nResident) / dRows);
        std::printf("| allowed: own bytes + 24 B | %.1f B a row |\n",
                    static_cast<double>(nOwnBytes) / dRows + 24.0);
        std::printf("| allowed, strictest reading: distinct bytes + 24 B | %.1f B a row |\n",
                    static_cast<double>(nDistinctBytes) / dRows + 24.0);
        std::printf("| CPU time to store a row (start and end) | %.0f ns |\n",
                    dSeconds * 1e9 / dRows);
    }
    return 0;
}
