// The terminal companion at its row limit (--max-rows, 1,000,000 in the
// service's unit): the history is filled through the real tracker, with the
// details store as trellow-cli keeps it, poll by poll, with a batch of
// short-lived programs in each, until it has dropped as many rows again as
// it keeps. Prints, for programs under a few hundred paths, for programs
// that each have a path of their own (an exec loop of another user), for
// programs that each have a path and a command line of their own, of 4 KiB,
// the most kept (trellow-cli --details, within --max-args-bytes), the worst
// case of the service's unit with --details added, and for programs
// that each have a path of 4 KiB (hard links in deep folders): the
// process's memory at the limit, the time of a poll that adds and drops a
// batch, and the time of one CSV save of the whole history with the
// process's peak memory.
//   row_limit_bench [MAX_ROWS [ROWS_PER_POLL [MAX_ARGS_BYTES [CASE]]]]
// CASE 1 to 4 runs that case alone (4, at a million rows, takes about
// 4.5 GiB: give it fewer rows).
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/CliHistoryList.h"
#include "app/CsvExport.h"
#include "app/HistoryTracker.h"
#include "tests/support/FakeProcessSource.h"
#include "util/TimeStamp.h"

namespace {

constexpr int kLongRunning = 300;

enum ECase { kFewPaths = 1, kPathEach, kArgsEach, kLongPathEach };

// Serves a command line of 4,096 bytes of its own to every program (from
// 10000 on), made as it is asked for.
class CArgsSource : public CFakeProcessSource {
public:
    void ReadDetails(uint32_t dwProcessId, const std::string& strName,
                     const SDetailsRequest& request, SProcessDetails& details) override {
        CFakeProcessSource::ReadDetails(dwProcessId, strName, request, details);
        details.bHasParent = true;
        details.dwParentId = 1;
        if (m_bArgs && dwProcessId >= 10000) {
            details.bHasArgs = true;
            details.bArgsCut = true;
            details.strArgs = "/usr/bin/worker\0--job=" + std::to_string(dwProcessId) + '\0';
            details.strArgs.resize(SProcessDetails::kMaxArgsBytes, 'x');
        }
    }
    bool m_bArgs = false;
};

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long StatusKiB(const char* pszField) {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine)) {
        if (strLine.rfind(pszField, 0) == 0) {
            return std::atol(strLine.c_str() + std::char_traits<char>::length(pszField));
        }
    }
    return -1;
}

// The clock moves a second a poll, so the time texts differ as they would.
CTimeStamp s_now(2026, 12, 7, 0, 0, 0, 0);
CTimeStamp ReadFakeClock() {
    return s_now;
}

void Run(const char* pszCase, ECase eCase, int nMaxRows, int nPerPoll, size_t nMaxArgsBytes) {
    CArgsSource source;
    source.m_bArgs = eCase == kArgsEach;
    CHistory history;
    CCliHistoryList list(history);
    CHistoryTracker tracker(history, source);
    int nDrops = 0;
    tracker.LimitRows(nMaxRows, [&nDrops] { ++nDrops; });
    int nArgsDrops = 0;
    history.Details().KeepArgs(eCase == kArgsEach);
    tracker.LimitArgsBytes(nMaxArgsBytes, [&nArgsDrops] { ++nArgsDrops; });
    tracker.KeepDetails(true);
    // A path of 4,095 bytes, PATH_MAX less its NUL: folders of 250 bytes.
    std::string strDeepFolder;
    while (strDeepFolder.size() < 3800) {
        strDeepFolder += "/" + std::string(250, 'd');
    }
    const long nRssBefore = StatusKiB("VmRSS:");

    std::vector<CProcessInfo> vecProcesses;
    for (int i = 0; i < kLongRunning; ++i) {
        vecProcesses.push_back({"/usr/sbin/daemon-" + std::to_string(i), 100u + i});
    }
    uint32_t nNextId = 10000;
    const int nPolls = 2 * nMaxRows / nPerPoll + 2;
    double dSteadySeconds = 0;
    int nSteadyPolls = 0;
    for (int nPoll = 0; nPoll < nPolls; ++nPoll) {
        vecProcesses.resize(kLongRunning);
        for (int i = 0; i < nPerPoll; ++i) {
            const uint32_t nId = nNextId++;
            std::string strName;
            if (eCase == kFewPaths) {
                strName = "/usr/lib/x86_64-linux-gnu/libexec/program-" +
                          std::to_string(nId * 7919u % 300);
            } else if (eCase == kPathEach || eCase == kArgsEach) {
                strName = "/tmp/loop/program-" + std::to_string(nId);
            } else {
                strName = strDeepFolder + "/program-" + std::to_string(nId);
                strName.resize(4095, 'p');
            }
            vecProcesses.push_back({std::move(strName), nId});
        }
        source.ServeProcesses(vecProcesses);
        const int nSecond = nPoll % 86400;
        s_now = CTimeStamp(2026, 12, 7, static_cast<uint16_t>(nSecond / 3600),
                           static_cast<uint16_t>(nSecond / 60 % 60),
                           static_cast<uint16_t>(nSecond % 60), 0);
        const double dStart = Seconds();
        tracker.Poll();
        if (history.Count() >= nMaxRows) {
            dSteadySeconds += Seconds() - dStart;
            ++nSteadyPolls;
        }
    }
    const long nRssAtLimit = StatusKiB("VmRSS:");

    const std::string strPath =
        (std::filesystem::temp_directory_path() / "trellow-row-limit-bench.csv").string();
    const double dSaveStart = Seconds();
    std::string strError;
    const bool bSaved = eCase == kArgsEach
                            ? ExportHistoryDetailsCsv(history, strPath.c_str(), &strError)
                            : ExportHistoryCsv(history, strPath.c_str(), &strError);
    const double dSaveSeconds = Seconds() - dSaveStart;
    const long nPeak = StatusKiB("VmHWM:");
    std::error_code error;
    const auto nFileSize = std::filesystem::file_size(strPath, error);
    std::filesystem::remove(strPath, error);

    std::printf("%s: %d rows kept of %u recorded (limit %d, %d new a poll)\n", pszCase,
                history.Count(), nNextId - 10000 + kLongRunning, nMaxRows, nPerPoll);
    std::printf("  memory at the limit: %.1f MiB more than before (%.1f bytes a row)\n",
                (nRssAtLimit - nRssBefore) / 1024.0,
                (nRssAtLimit - nRssBefore) * 1024.0 / history.Count());
    std::printf("  a poll at the limit (adds and drops %d rows): %.2f ms\n", nPerPoll,
                1000.0 * dSteadySeconds / (nSteadyPolls > 0 ? nSteadyPolls : 1));
    std::printf("  one save of the whole history: %.2f s, %.1f MB%s\n", dSaveSeconds,
                static_cast<double>(nFileSize) / 1e6,
                bSaved ? "" : (" FAILED: " + strError).c_str());
    std::printf("  peak memory of the process so far: %.1f MiB; first-drop notes: %d\n",
                nPeak / 1024.0, nDrops);
    if (eCase == kArgsEach) {
        std::printf(
            "  command lines kept: %.1f MiB of distinct text (bound %.1f MiB), store "
            "%.1f MiB in all; first-drop notes: %d\n",
            static_cast<double>(history.Details().ArgsBytes()) / (1 << 20),
            static_cast<double>(nMaxArgsBytes) / (1 << 20),
            static_cast<double>(history.Details().MemoryBytes()) / (1 << 20), nArgsDrops);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int nMaxRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int nPerPoll = argc > 2 ? std::atoi(argv[2]) : 1000;
    const size_t nMaxArgsBytes =
        argc > 3 ? std::strtoull(argv[3], nullptr, 10) : CHistoryDetails::kDefaultMaxArgsBytes;
    const int nOnly = argc > 4 ? std::atoi(argv[4]) : 0;
    if (nMaxRows < 1 || nPerPoll < 1 || nOnly < 0 || nOnly > kLongPathEach) {
        std::fprintf(stderr,
                     "usage: row_limit_bench [MAX_ROWS [ROWS_PER_POLL [MAX_ARGS_BYTES [CASE]]]]\n");
        return 2;
    }
    CTimeStamp::SetClock(&ReadFakeClock);
    const struct {
        ECase eCase;
        const char* pszName;
    } cases[] = {
        {kFewPaths, "a few hundred paths"},
        {kPathEach, "a path per program"},
        {kArgsEach, "a path and a 4 KiB command line per program, --details"},
        {kLongPathEach, "a 4 KiB path per program"},
    };
    // Each case in a process of its own: memory freed by one would
    // otherwise hide what the other takes.
    for (const auto& c : cases) {
        if (nOnly != 0 ? c.eCase != nOnly : c.eCase == kLongPathEach) {
            continue;
        }
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            Run(c.pszName, c.eCase, nMaxRows, nPerPoll, nMaxArgsBytes);
            std::fflush(stdout);
            _exit(0);
        }
        int nStatus = 0;
        if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) ||
            WEXITSTATUS(nStatus) != 0) {
            return 1;
        }
    }
    return 0;
}
