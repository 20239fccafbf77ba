// Runs the real trellow-cli on this machine: child processes under awkward
// file names start and end while it polls, and its printed lines and its CSV
// file (read back with our reader and with Python's csv module) must tell
// exactly that story. Every wait has a deadline.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/LeaderlessChild.h"
#include "support/NobodyUser.h"
#include "support/RunnableCopy.h"
#include "support/ScratchDir.h"
#include "util/CsvFile.h"
#include "util/CsvRecord.h"
#include "util/linux/EbpfProcessSource.h"
#include "util/TerminalText.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);

// A program run with its standard output and error captured. With
// fnInChild, the program is started by fork and exec instead, and the
// function runs in the child just before the exec, after the capture (it may
// redirect or close descriptors, drop to another user...); when it returns
// false the child ends with status 127.
class CRun {
public:
    explicit CRun(const std::vector<std::string>& vecArgs,
                  const std::function<bool()>& fnInChild = nullptr) {
        int aOut[2];
        int aErr[2];
        if (pipe2(aOut, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(aErr, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        // The program's ends are blocking, as a shell's would be: a program
        // that does not expect EAGAIN (python3 here) would lose output on a
        // full non-blocking pipe.
        fcntl(aOut[1], F_SETFL, 0);
        fcntl(aErr[1], F_SETFL, 0);
        std::vector<char*> vecArgv;
        for (const std::string& strArg : vecArgs) {
            vecArgv.push_back(const_cast<char*>(strArg.c_str()));
        }
        vecArgv.push_back(nullptr);
        if (fnInChild) {
            m_pid = fork();
            if (m_pid == 0) {
                if (dup2(aOut[1], STDOUT_FILENO) < 0 || dup2(aErr[1], STDERR_FILENO) < 0 ||
                    !fnInChild()) {
                    _exit(127);
                }
                execve(vecArgv[0], vecArgv.data(), environ);
                _exit(127);
            }
            close(aOut[1]);
            close(aErr[1]);
            m_nOutFd = aOut[0];
            m_nErrFd = aErr[0];
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, aErr[1], STDERR_FILENO);
        if (posix_spawn(&m_pid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(aOut[1]);
        close(aErr[1]);
        m_nOutFd = aOut[0];
        m_nErrFd = aErr[0];
    }

    ~CRun() {
        if (m_pid > 0 && !m_bExited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        CloseFd(m_nOutFd);
        CloseFd(m_nErrFd);
    }

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Out() const { return m_strOut; }
    const std::string& Err() const { return m_strErr; }

    // Reads output until the condition holds or the deadline passes.
    bool PumpUntil(const std::function<bool()>& fnCondition) {
        const auto deadline = Clock::now() + kDeadline;
        while (!fnCondition()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            Pump(50);
        }
        return true;
    }

    // Waits for the program to end, reading all its output; its exit code,
    // or -1 when it did not end in time or ended by a signal.
    int WaitExit() {
        const bool bEnded = PumpUntil([this] {
            ReapIfEnded();
            return m_bExited && m_nOutFd == -1 && m_nErrFd == -1;
        });
        if (!bEnded || !WIFEXITED(m_nStatus)) {
            return -1;
        }
        return WEXITSTATUS(m_nStatus);
    }

    // True once the program has ended (it is then reaped).
    bool ReapIfEnded() {
        if (!m_bExited && waitpid(m_pid, &m_nStatus, WNOHANG) == m_pid) {
            m_bExited = true;
        }
        return m_bExited;
    }

private:
    static void CloseFd(int& fd) {
        if (fd != -1) {
            close(fd);
            fd = -1;
        }
    }

    void Pump(int nTimeoutMs) {
        pollfd aFds[2] = {{m_nOutFd, POLLIN, 0}, {m_nErrFd, POLLIN, 0}};
        if (poll(aFds, 2, nTimeoutMs) <= 0) {
            return;
        }
        ReadAvailable(m_nOutFd, m_strOut);
        ReadAvailable(m_nErrFd, m_strErr);
    }

    static void ReadAvailable(int& fd, std::string& strTo) {
        if (fd == -1) {
            return;
        }
        char aBuffer[4096];
        for (;;) {
            const ssize_t n = read(fd, aBuffer, sizeof aBuffer);
            if (n > 0) {
                strTo.append(aBuffer, static_cast<size_t>(n));
            } else {
                if (n == 0) {
                    CloseFd(fd);  // end of output
                }
                return;
            }
        }
    }

    pid_t m_pid = -1;
    int m_nOutFd = -1;
    int m_nErrFd = -1;
    int m_nStatus = 0;
    bool m_bExited = false;
    std::string m_strOut;
    std::string m_strErr;
};

// A copy of /bin/sleep under a given file name, running "sleep 60".
class CSleeper {
public:
    CSleeper(const fs::path& dir, const std::string& strFileName) : m_path(dir / strFileName) {
        fs::copy_file("/bin/sleep", m_path);
        fs::permissions(m_path, fs::perms::owner_all);
        m_pRun = std::make_unique<CRun>(std::vector<std::string>{m_path.string(), "60"});
        m_pid = m_pRun->Pid();
    }

    // Still the child's id after End, to find its rows.
    pid_t Pid() const { return m_pid; }
    const std::string Path() const { return m_path.string(); }
    bool Started() const { return m_pid > 0; }
    // Kills and reaps it.
    void End() { m_pRun.reset(); }

    // True once the child runs the copy (the exec is done), as the process
    // table then shows it.
    bool WaitUntilExecuted() const {
        const auto deadline = Clock::now() + kDeadline;
        const std::string strLink = "/proc/" + std::to_string(Pid()) + "/exe";
        while (Clock::now() < deadline) {
            std::error_code error;
            if (fs::read_symlink(strLink, error) == m_path) {
                return true;
            }
            usleep(2000);  // waiting on the real process table, bounded above
        }
        return false;
    }

private:
    fs::path m_path;
    std::unique_ptr<CRun> m_pRun;
    pid_t m_pid = -1;
};

struct SCsvRow {
    std::string strPid;
    std::string strFilename;
    std::string strStart;
    std::string strEnd;
};

// The table as our own CSV reader sees it; false when the header is not
// "PID,Filename,Start,End".
bool ReadWithOurReader(const fs::path& path, std::vector<SCsvRow>& vecRows) {
    vecRows.clear();
    CCsvFile table(true, ",");
    if (!table.Open(path.c_str(), false)) {
        return false;
    }
    bool bHeader = true;
    while (!table.AtEnd()) {
        CCsvRecord record = table.NextRecord();
        SCsvRow row{record.GetField("Field1"), record.GetField("Field2"), record.GetField("Field3"),
                    record.GetField("Field4")};
        if (bHeader) {
            if (record.GetFieldCount() != 4 || row.strPid != "PID" ||
                row.strFilename != "Filename" || row.strStart != "Start" || row.strEnd != "End") {
                return false;
            }
            bHeader = false;
            continue;
        }
        if (record.GetFieldCount() != 4) {
            return false;
        }
        vecRows.push_back(row);
    }
    return !bHeader;
}

std::string FromHex(const std::string& strHex) {
    std::string strOut;
    for (size_t i = 0; i + 1 < strHex.size(); i += 2) {
        strOut += static_cast<char>(std::stoi(strHex.substr(i, 2), nullptr, 16));
    }
    return strOut;
}

// The table as Python's csv module reads it (header included); each field
// comes back hex-encoded so that no byte is lost on the way.
bool ReadWithPython(const fs::path& path, std::vector<std::vector<std::string>>& vecRows) {
    const char* pszScript =
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
        "    for row in csv.reader(f):\n"
        "        print(' '.join(field.encode('latin-1').hex() or '-' for field in row))\n";
    CRun python({"/usr/bin/python3", "-c", pszScript, path.string()});
    if (!python.Started() || python.WaitExit() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.Err();
        return false;
    }
    vecRows.clear();
    size_t nPos = 0;
    const std::string& strOut = python.Out();
    while (nPos < strOut.size()) {
        const size_t nEnd = strOut.find('\n', nPos);
        std::vector<std::string> vecFields;
        size_t nField = nPos;
        while (nField <= nEnd) {
            size_t nSpace = strOut.find(' ', nField);
            if (nSpace == std::string::npos || nSpace > nEnd) {
                nSpace = nEnd;
            }
            const std::string strHex = strOut.substr(nField, nSpace - nField);
            vecFields.push_back(strHex == "-" ? std::string() : FromHex(strHex));
            nField = nSpace + 1;
        }
        vecRows.push_back(vecFields);
        nPos = nEnd + 1;
    }
    return true;
}

struct SEventLine {
    std::string strTime;
    std::string strWhat;
    std::string strPid;
    std::string strName;  // as printed (escaped)
};

std::vector<SEventLine> ParseLines(const std::string& strOut) {
    std::vector<SEventLine> vecLines;
    size_t nPos = 0;
    while (true) {
        const size_t nEnd = strOut.find('\n', nPos);
        if (nEnd == std::string::npos) {
            break;
        }
        const std::string strLine = strOut.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        std::vector<std::string> vecFields;
        size_t nField = 0;
        for (size_t nTab; (nTab = strLine.find('\t', nField)) != std::string::npos;
             nField = nTab + 1) {
            vecFields.push_back(strLine.substr(nField, nTab - nField));
        }
        vecFields.push_back(strLine.substr(nField));
        EXPECT_EQ(vecFields.size(), 4u) << "line: " << strLine;
        vecFields.resize(4);
        vecLines.push_back({vecFields[0], vecFields[1], vecFields[2], vecFields[3]});
    }
    return vecLines;
}

// The printed line of that kind for that process, or null.
const SEventLine* FindLine(const std::vector<SEventLine>& vecLines, const char* pszWhat, pid_t pid,
                           const std::string& strPath) {
    const std::string strPid = std::to_string(pid);
    const std::string strName = EscapeForTerminal(strPath);
    const SEventLine* pFound = nullptr;
    for (const SEventLine& line : vecLines) {
        if (line.strWhat == pszWhat && line.strPid == strPid && line.strName == strName) {
            EXPECT_EQ(pFound, nullptr) << pszWhat << " printed twice for " << strPid;
            pFound = &line;
        }
    }
    return pFound;
}

bool Printed(const CRun& cli, const char* pszWhat, const CSleeper& child) {
    return FindLine(ParseLines(cli.Out()), pszWhat, child.Pid(), child.Path()) != nullptr;
}

// The rows of the table for that process: there must be exactly one.
const SCsvRow* FindRow(const std::vector<SCsvRow>& vecRows, const CSleeper& child) {
    const SCsvRow* pFound = nullptr;
    for (const SCsvRow& row : vecRows) {
        if (row.strPid == std::to_string(child.Pid()) && row.strFilename == child.Path()) {
            EXPECT_EQ(pFound, nullptr) << "two rows for " << child.Path();
            pFound = &row;
        }
    }
    return pFound;
}

bool IsTimeText(const std::string& strText) {
    static const std::regex kTime(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
    return std::regex_match(strText, kTime);
}

std::string Cli() {
    return TRELLOW_CLI_PATH;
}

// The text without the notes of process events the kernel dropped (it does
// under memory pressure; the listing that follows covers them) or that a
// listing found missing.
std::string WithoutLostEvents(const std::string& strErr) {
    static const std::regex kLost(
        "trellow-cli: ([0-9]+ process events were lost |the process events missed [0-9]+ )"
        "[^\n]*\n");
    return std::regex_replace(strErr, kLost, "");
}

// What trellow-cli says on stderr when all goes well: one line naming the
// sources it records with.
bool SaysOnlyItsSources(const std::string& strErrWithLosses) {
    const std::string strErr = WithoutLostEvents(strErrWithLosses);
    return strErr.rfind("trellow-cli: capturing with ", 0) == 0 &&
           strErr.find('\n') == strErr.size() - 1;
}

// The text without the line naming the sources, wherever it stands.
std::string WithoutSourcesLine(const std::string& strErrWithLosses) {
    const std::string strErr = WithoutLostEvents(strErrWithLosses);
    const size_t nAt = strErr.find("trellow-cli: capturing with ");
    if (nAt == std::string::npos || (nAt != 0 && strErr[nAt - 1] != '\n')) {
        return strErr;
    }
    const size_t nEnd = strErr.find('\n', nAt);
    return strErr.substr(0, nAt) + (nEnd == std::string::npos ? "" : strErr.substr(nEnd + 1));
}

std::string RealPath(const char* pszPath) {
    std::error_code error;
    return fs::canonical(pszPath, error).string();
}

TEST(TrellowCliEndToEnd, RecordsChildrenUnderAwkwardNamesInItsLinesAndItsCsvFile) {
    CScratchDir scratch;
    ASSERT_FALSE(scratch.Root().empty());
    const fs::path csv = scratch.Root() / "history.csv";

    CRun cli({Cli(), "--csv", csv.string(), "--interval", "50"});
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.PumpUntil([&] { return cli.Out().find("\tSTART\t") != std::string::npos; }))
        << "no first poll; stderr: " << cli.Err();

    CSleeper quoted(scratch.Root(), "a,b \"c\" sleep");
    CSleeper lineFeed(scratch.Root(), "line\nfeed sleep");
    CSleeper running(scratch.Root(), "still running (sleep)");
    ASSERT_TRUE(quoted.Started() && lineFeed.Started() && running.Started());
    ASSERT_TRUE(cli.PumpUntil([&] {
        return Printed(cli, "START", quoted) && Printed(cli, "START", lineFeed) &&
               Printed(cli, "START", running);
    })) << cli.Out();

    // The file is kept up to date while the program runs.
    std::vector<SCsvRow> vecRows;
    ASSERT_TRUE(cli.PumpUntil(
        [&] { return ReadWithOurReader(csv, vecRows) && FindRow(vecRows, running) != nullptr; }));

    const pid_t pidQuoted = quoted.Pid();
    const pid_t pidLineFeed = lineFeed.Pid();
    quoted.End();
    lineFeed.End();
    ASSERT_TRUE(cli.PumpUntil([&] {
        return Printed(cli, "END", quoted) && Printed(cli, "END", lineFeed);
    })) << cli.Out();

    ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
    ASSERT_EQ(cli.WaitExit(), 0) << cli.Err();
    EXPECT_TRUE(SaysOnlyItsSources(cli.Err())) << cli.Err();

    // Printed lines: one line per event, names escaped, times in order.
    const std::vector<SEventLine> vecLines = ParseLines(cli.Out());
    for (const CSleeper* pChild : {&quoted, &lineFeed, &running}) {
        SCOPED_TRACE(pChild->Path());
        const SEventLine* pStart = FindLine(vecLines, "START", pChild->Pid(), pChild->Path());
        ASSERT_NE(pStart, nullptr);
        EXPECT_TRUE(IsTimeText(pStart->strTime)) << pStart->strTime;
        const SEventLine* pEnd = FindLine(vecLines, "END", pChild->Pid(), pChild->Path());
        if (pChild == &running) {
            EXPECT_EQ(pEnd, nullptr);
            continue;
        }
        ASSERT_NE(pEnd, nullptr);
        EXPECT_TRUE(IsTimeText(pEnd->strTime)) << pEnd->strTime;
        EXPECT_GE(pEnd->strTime, pStart->strTime);
    }
    const std::string strLineFeedPrinted =
        std::to_string(pidLineFeed) + "\t" + (scratch.Root() / "line\\nfeed sleep").string() + "\n";
    EXPECT_NE(cli.Out().find("\tSTART\t" + strLineFeedPrinted), std::string::npos);
    EXPECT_NE(cli.Out().find("\tEND\t" + strLineFeedPrinted), std::string::npos);

    // Our reader: the same rows, in the order the START lines came out, and
    // each child's row with the times that were printed.
    ASSERT_TRUE(ReadWithOurReader(csv, vecRows));
    std::vector<std::string> vecStartedPids;
    size_t nEnds = 0;
    for (const SEventLine& line : vecLines) {
        if (line.strWhat == "START") {
            vecStartedPids.push_back(line.strPid);
        } else {
            ++nEnds;
        }
    }
    std::vector<std::string> vecRowPids;
    size_t nEndedRows = 0;
    for (const SCsvRow& row : vecRows) {
        vecRowPids.push_back(row.strPid);
        nEndedRows += row.strEnd.empty() ? 0 : 1;
        EXPECT_TRUE(IsTimeText(row.strStart)) << row.strStart;
        EXPECT_TRUE(row.strEnd.empty() || IsTimeText(row.strEnd)) << row.strEnd;
    }
    EXPECT_EQ(vecRowPids, vecStartedPids);
    EXPECT_EQ(nEndedRows, nEnds);
    for (const CSleeper* pChild : {&quoted, &lineFeed, &running}) {
        SCOPED_TRACE(pChild->Path());
        const SCsvRow* pRow = FindRow(vecRows, *pChild);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->strStart,
                  FindLine(vecLines, "START", pChild->Pid(), pChild->Path())->strTime);
        const SEventLine* pEnd = FindLine(vecLines, "END", pChild->Pid(), pChild->Path());
        EXPECT_EQ(pRow->strEnd, pEnd != nullptr ? pEnd->strTime : "");
    }

    // Python's csv module reads the same table.
    std::vector<std::vector<std::string>> vecPython;
    ASSERT_TRUE(ReadWithPython(csv, vecPython));
    ASSERT_EQ(vecPython.size(), vecRows.size() + 1);
    EXPECT_EQ(vecPython[0], (std::vector<std::string>{"PID", "Filename", "Start", "End"}));
    std::map<std::string, std::vector<std::string>> mapByPath;
    for (size_t i = 1; i < vecPython.size(); ++i) {
        ASSERT_EQ(vecPython[i].size(), 4u);
        const SCsvRow& ours = vecRows[i - 1];
        EXPECT_EQ(vecPython[i], (std::vector<std::string>{ours.strPid, ours.strFilename,
                                                          ours.strStart, ours.strEnd}));
        mapByPath[vecPython[i][1]] = vecPython[i];
    }
    const std::string strQuotedPid = std::to_string(pidQuoted);
    const std::string strLineFeedPid = std::to_string(pidLineFeed);
    ASSERT_EQ(mapByPath.count(quoted.Path()), 1u);
    EXPECT_EQ(mapByPath[quoted.Path()][0], strQuotedPid);
    EXPECT_FALSE(mapByPath[quoted.Path()][3].empty());
    EXPECT_GE(mapByPath[quoted.Path()][3], mapByPath[quoted.Path()][2]);
    ASSERT_EQ(mapByPath.count(lineFeed.Path()), 1u);
    EXPECT_EQ(mapByPath[lineFeed.Path()][0], strLineFeedPid);
    EXPECT_GE(mapByPath[lineFeed.Path()][3], mapByPath[lineFeed.Path()][2]);
    ASSERT_EQ(mapByPath.count(running.Path()), 1u);
    EXPECT_EQ(mapByPath[running.Path()][3], "");
}

// Every way of stopping leaves a complete file behind. A stop signal is sent
// the moment a new row has been printed; the next periodic save is then
// nearly always still to come, so the row reaches the file through the save
// on exit.
TEST(TrellowCliEndToEnd, EveryWayOfStoppingSavesTheFile) {
    struct SCase {
        const char* pszName;
        int nSignal;  // 0: stops by itself with --duration
    };
    for (const SCase& c : {SCase{"SIGTERM", SIGTERM}, SCase{"SIGINT", SIGINT},
                           SCase{"SIGHUP", SIGHUP}, SCase{"--duration", 0}}) {
        SCOPED_TRACE(c.pszName);
        CScratchDir scratch;
        const fs::path csv = scratch.Root() / "stop.csv";
        std::vector<std::string> vecArgs = {Cli(), "--csv", csv.string(), "--interval", "20"};
        std::unique_ptr<CSleeper> pChild;
        if (c.nSignal == 0) {
            pChild = std::make_unique<CSleeper>(scratch.Root(), "before start");
            ASSERT_TRUE(pChild->WaitUntilExecuted());
            vecArgs.insert(vecArgs.end(), {"--duration", "0.5", "--quiet"});
        }
        CRun cli(vecArgs);
        ASSERT_TRUE(cli.Started());
        if (c.nSignal != 0) {
            ASSERT_TRUE(cli.PumpUntil([&] { return !cli.Out().empty(); })) << cli.Err();
            pChild = std::make_unique<CSleeper>(scratch.Root(), "after start");
            ASSERT_TRUE(cli.PumpUntil([&] { return Printed(cli, "START", *pChild); }));
            ASSERT_EQ(kill(cli.Pid(), c.nSignal), 0);
        }

        ASSERT_EQ(cli.WaitExit(), 0) << cli.Err();
        if (c.nSignal == 0) {
            EXPECT_EQ(cli.Out(), "");  // --quiet
            EXPECT_EQ(WithoutLostEvents(cli.Err()), "");
        } else {
            EXPECT_TRUE(SaysOnlyItsSources(cli.Err())) << cli.Err();
        }
        std::vector<SCsvRow> vecRows;
        ASSERT_TRUE(ReadWithOurReader(csv, vecRows));
        const SCsvRow* pRow = FindRow(vecRows, *pChild);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->strEnd, "");
    }
}

// A restart (of the service, say) never throws away what an earlier run
// recorded: the file of a run killed outright is continued by the next
// run, and a clean stop keeps its file as FILE.1 too, the one before it
// moving to FILE.2.
TEST(TrellowCliEndToEnd, ARestartKeepsTheEarlierHistory) {
    CScratchDir scratch;
    const std::string strCsv = (scratch.Root() / "history.csv").string();
    const std::string strEarlier = "PID,Filename,Start,End\r\n1,earlier,2026/01/01 00:00:00,\r\n";
    WriteFileBytes(strCsv, strEarlier);
    {
        // Killed once its first save is done (it says what it captures with
        // right after).
        CRun killed({Cli(), "--csv", strCsv, "--interval", "20"});
        ASSERT_TRUE(killed.Started());
        ASSERT_TRUE(killed.PumpUntil([&killed] {
            return killed.Err().find("capturing with") != std::string::npos;
        })) << killed.Err();
        ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
        ASSERT_TRUE(killed.PumpUntil([&killed] { return killed.ReapIfEnded(); }));
    }
    EXPECT_EQ(ReadFileBytes(strCsv), strEarlier);
    EXPECT_EQ(scratch.Listing(), "history.csv\n");
    std::vector<std::string> vecRuns;
    for (int nRun = 0; nRun < 2; ++nRun) {
        CRun cli({Cli(), "--csv", strCsv, "--interval", "20", "--duration", "0.2", "--quiet"});
        ASSERT_TRUE(cli.Started());
        ASSERT_EQ(cli.WaitExit(), 0) << cli.Err();
        vecRuns.push_back(ReadFileBytes(strCsv));
        EXPECT_EQ(vecRuns.back().rfind("PID,Filename,Start,End\r\n", 0), 0u);
    }
    // The first run continued the killed one's file; the second began anew.
    EXPECT_EQ(vecRuns[0].rfind(strEarlier, 0), 0u) << vecRuns[0];
    EXPECT_GT(vecRuns[0].size(), strEarlier.size());
    EXPECT_EQ(vecRuns[1].find("earlier"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(strCsv + ".1"), vecRuns[1]);
    EXPECT_EQ(ReadFileBytes(strCsv + ".2"), vecRuns[0]);
    EXPECT_EQ(scratch.Listing(), "history.csv\nhistory.csv.1\nhistory.csv.2\n");
}

// With --max-rows 1 the row of a process that ended leaves the history at
// the next poll: the file keeps the running processes only, and standard
// error says once that the limit drops rows.
TEST(TrellowCliEndToEnd, TheRowLimitTakesEndedRowsOutOfTheFile) {
    CScratchDir scratch;
    const fs::path csv = scratch.Root() / "limited.csv";
    CRun cli({Cli(), "--csv", csv.string(), "--interval", "20", "--max-rows", "1", "--quiet"});
    ASSERT_TRUE(cli.Started());
    CSleeper gone(scratch.Root(), "ends soon");
    std::vector<SCsvRow> vecRows;
    ASSERT_TRUE(cli.PumpUntil([&] {
        return ReadWithOurReader(csv, vecRows) && FindRow(vecRows, gone) != nullptr;
    })) << cli.Err();
    gone.End();
    CSleeper alive(scratch.Root(), "still running");
    ASSERT_TRUE(cli.PumpUntil([&] {
        return ReadWithOurReader(csv, vecRows) && FindRow(vecRows, alive) != nullptr &&
               FindRow(vecRows, gone) == nullptr;
    })) << cli.Err();
    ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
    ASSERT_EQ(cli.WaitExit(), 0) << cli.Err();
    EXPECT_EQ(WithoutLostEvents(cli.Err()),
              "trellow-cli: the history has reached --max-rows 1: from now on its oldest ended "
              "rows leave it, in memory and in the CSV file\n");
    ASSERT_TRUE(ReadWithOurReader(csv, vecRows));
    EXPECT_EQ(FindRow(vecRows, gone), nullptr);
    const SCsvRow* pAlive = FindRow(vecRows, alive);
    ASSERT_NE(pAlive, nullptr);
    EXPECT_EQ(pAlive->strEnd, "");
}

TEST(TrellowCliEndToEnd, BadArgumentsAndUnwritableFilesStopItBeforePolling) {
    CScratchDir scratch;
    const fs::path file = scratch.Root() / "plain file";
    std::ofstream(file) << "keep me";
    const fs::path folder = scratch.Root() / "folder.csv";
    fs::create_directory(folder);

    struct SCase {
        std::vector<std::string> vecArgs;
        int nExit;
        std::string strNamed;
    };
    const SCase cases[] = {
        {{"--interval", "9"}, 2, "--interval"},
        {{"--interval"}, 2, "--interval"},
        {{"--interval", "fast"}, 2, "--interval"},
        {{"--duration", "0"}, 2, "--duration"},
        {{"--duration", "soon"}, 2, "--duration"},
        {{"--csv"}, 2, "--csv"},
        {{"--frobnicate"}, 2, "--frobnicate"},
        {{"stray"}, 2, "stray"},
        {{"--csv", (scratch.Root() / "no such folder" / "x.csv").string(), "--interval", "10"},
         1,
         "--csv"},
        {{"--csv", (file / "x.csv").string(), "--interval", "10"}, 1, "--csv"},
        {{"--csv", folder.string(), "--interval", "10"}, 1, "--csv"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.vecArgs));
        std::vector<std::string> vecArgs = {Cli()};
        vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
        CRun cli(vecArgs);
        ASSERT_TRUE(cli.Started());
        EXPECT_EQ(cli.WaitExit(), c.nExit);
        EXPECT_EQ(cli.Out(), "");  // nothing was polled
        EXPECT_EQ(cli.Err().rfind("trellow-cli: ", 0), 0u) << cli.Err();
        const size_t nLineEnd = cli.Err().find('\n');
        EXPECT_NE(cli.Err().substr(0, nLineEnd).find(c.strNamed), std::string::npos) << cli.Err();
        // A bad argument adds the way to the help; a failure to write does not.
        const std::string strRest = cli.Err().substr(nLineEnd + 1);
        EXPECT_EQ(strRest, c.nExit == 2 ? "Try 'trellow-cli --help'.\n" : "") << cli.Err();
    }
    std::ifstream in(file);
    std::string strContent;
    std::getline(in, strContent);
    EXPECT_EQ(strContent, "keep me");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

// Between two polls a quarter of a second apart, a program that lives 2 ms
// and a shell that replaces itself with another program under its id are
// both recorded through the kernel's events: as root, and dropped to user
// nobody (the monitor and its children alike) without privileges.
TEST(TrellowCliEndToEnd, RecordsAShortLivedChildAndBothProgramsOfAnExecChain) {
    const std::string strShell = RealPath("/bin/sh");
    const std::string strSleep = RealPath("/bin/sleep");
    ASSERT_FALSE(strShell.empty() || strSleep.empty());
    std::vector<std::vector<std::string>> vecUsers = {{}};
    uid_t uidNobody = 0;
    gid_t gidNobody = 0;
    std::unique_ptr<CRunnableCopy> pCopy;
    if (FindNobody(uidNobody, gidNobody)) {
        pCopy = std::make_unique<CRunnableCopy>(Cli(), uidNobody, gidNobody);
        if (!pCopy->Path().empty()) {
            vecUsers.push_back({"/usr/bin/setpriv", "--reuid=" + std::to_string(uidNobody),
                                "--regid=" + std::to_string(gidNobody), "--clear-groups", "--"});
        }
    }
    for (const std::vector<std::string>& vecAs : vecUsers) {
        SCOPED_TRACE(vecAs.empty() ? "as this user" : "as nobody");
        auto Command = [&vecAs](std::vector<std::string> vecArgs) {
            vecArgs.insert(vecArgs.begin(), vecAs.begin(), vecAs.end());
            return vecArgs;
        };
        CRun cli(Command({vecAs.empty() ? Cli() : pCopy->Path(), "--interval", "250"}));
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(cli.PumpUntil([&] { return cli.Out().find("\tSTART\t") != std::string::npos; }))
            << "no first poll; stderr: " << cli.Err();
        EXPECT_TRUE(SaysOnlyItsSources(cli.Err())) << cli.Err();

        auto Recorded = [&cli](const char* pszWhat, pid_t pid, const std::string& strName) {
            const std::string strPid = std::to_string(pid);
            for (const SEventLine& line : ParseLines(cli.Out())) {
                if (line.strWhat == pszWhat && line.strPid == strPid && line.strName == strName) {
                    return true;
                }
            }
            return false;
        };
        // As root the kernel reports every exec; without, a probe must
        // catch each program while it runs, which a loaded machine can
        // delay past its life now and then: up to three tries then.
        const int nAttempts = geteuid() == 0 && vecAs.empty() ? 1 : 3;
        // The shell waits for a child of its own first, so that it runs
        // long enough (10 ms) to count as a program of its own.
        bool bChainRecorded = false;
        for (int i = 0; i < nAttempts && !bChainRecorded; ++i) {
            CRun chain(Command({"/bin/sh", "-c", "/bin/sleep 0.01; exec /bin/sleep 0.05"}));
            ASSERT_TRUE(chain.Started());
            ASSERT_EQ(chain.WaitExit(), 0);
            bChainRecorded = cli.PumpUntil([&] {
                return Recorded("START", chain.Pid(), strShell) &&
                       Recorded("START", chain.Pid(), strSleep) &&
                       Recorded("END", chain.Pid(), strSleep);
            });
        }
        EXPECT_TRUE(bChainRecorded) << cli.Out();

        bool bBriefRecorded = false;
        for (int i = 0; i < nAttempts && !bBriefRecorded; ++i) {
            CRun brief(Command({"/bin/sleep", "0.002"}));
            ASSERT_TRUE(brief.Started());
            ASSERT_EQ(brief.WaitExit(), 0);
            bBriefRecorded = cli.PumpUntil([&] {
                return Recorded("START", brief.Pid(), strSleep) &&
                       Recorded("END", brief.Pid(), strSleep);
            });
        }
        EXPECT_TRUE(bBriefRecorded) << cli.Out();
        ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
        EXPECT_EQ(cli.WaitExit(), 0) << cli.Err();
    }
    if (pCopy != nullptr && pCopy->Path().empty()) {
        GTEST_SKIP() << "recorded as this user only: " << pCopy->Problem();
    }
}

// How many JSON lines of that event ("START", "END") name the process.
size_t CountJsonLines(const std::string& strOut, const char* pszEvent, pid_t pid) {
    const std::string strEvent = std::string("{\"event\":\"") + pszEvent + "\",";
    const std::string strPid = "\"pid\":" + std::to_string(pid) + ",";
    size_t nCount = 0;
    size_t nPos = 0;
    for (size_t nEnd; (nEnd = strOut.find('\n', nPos)) != std::string::npos; nPos = nEnd + 1) {
        const std::string strLine = strOut.substr(nPos, nEnd - nPos);
        if (strLine.rfind(strEvent, 0) == 0 && strLine.find(strPid) != std::string::npos) {
            ++nCount;
        }
    }
    return nCount;
}

// A process whose first thread ends while another runs on is one row that
// ends when that other thread ends the process (exit 5, as root told by the
// kernel's events): with the process connector, with the no-root sources
// (as user nobody, for a process of root's and one of its own) and polling
// alone.
TEST(TrellowCliEndToEnd, AProcessEndsWithItsLastThreadNotItsFirst) {
    struct SMode {
        const char* pszWhat;
        bool bNobody;
        bool bPollOnly;
    };
    const bool bRoot = geteuid() == 0;
    uid_t uidNobody = 0;
    gid_t gidNobody = 0;
    std::unique_ptr<CRunnableCopy> pCopy;
    std::vector<SMode> vecModes = {{"events", false, false}, {"polling only", false, true}};
    if (FindNobody(uidNobody, gidNobody)) {
        pCopy = std::make_unique<CRunnableCopy>(Cli(), uidNobody, gidNobody);
        if (!pCopy->Path().empty()) {
            vecModes.push_back({"events as nobody", true, false});
        }
    }
    for (const SMode& mode : vecModes) {
        SCOPED_TRACE(mode.pszWhat);
        std::vector<std::string> vecArgs;
        if (mode.bNobody) {
            vecArgs = {"/usr/bin/setpriv",
                       "--reuid=" + std::to_string(uidNobody),
                       "--regid=" + std::to_string(gidNobody),
                       "--clear-groups",
                       "--",
                       pCopy->Path()};
        } else {
            vecArgs = {Cli()};
        }
        // A short period: the checks that list every process come often.
        for (const char* pszArg : {"--format", "jsonl", "--details", "--interval", "10"}) {
            vecArgs.push_back(pszArg);
        }
        if (mode.bPollOnly) {
            vecArgs.push_back("--poll-only");
        }
        // Nobody's runs already, first seen without its first thread (a
        // process seen while it changes its user would change its name);
        // root's starts while recorded.
        std::vector<std::unique_ptr<CLeaderlessChild>> vecChildren;
        if (mode.bNobody) {
            vecChildren.push_back(std::make_unique<CLeaderlessChild>(uidNobody, gidNobody));
            ASSERT_TRUE(vecChildren.back()->WaitLeaderEnded());
        }
        CRun cli(vecArgs);
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(cli.PumpUntil([&] { return cli.Out().find("\"START\"") != std::string::npos; }))
            << "no first poll; stderr: " << cli.Err();
        vecChildren.push_back(std::make_unique<CLeaderlessChild>());
        for (const auto& pChild : vecChildren) {
            ASSERT_GT(pChild->Pid(), 0);
            ASSERT_TRUE(pChild->WaitLeaderEnded());
            ASSERT_TRUE(cli.PumpUntil([&] {
                return CountJsonLines(cli.Out(), "START", pChild->Pid()) != 0;
            })) << cli.Out();
        }
        // A program started after the first threads ended and recorded to
        // its end: every event and many polls (and the listings that check
        // them) came meanwhile.
        CRun marker({"/bin/sleep", "0.5"});
        ASSERT_EQ(marker.WaitExit(), 0);
        ASSERT_TRUE(cli.PumpUntil([&] {
            return CountJsonLines(cli.Out(), "END", marker.Pid()) != 0;
        })) << cli.Out();
        for (const auto& pChild : vecChildren) {
            EXPECT_EQ(CountJsonLines(cli.Out(), "END", pChild->Pid()), 0u) << cli.Out();
            pChild->Release();
            ASSERT_TRUE(pChild->WaitExited());
        }
        for (const auto& pChild : vecChildren) {
            ASSERT_TRUE(cli.PumpUntil([&] {
                return CountJsonLines(cli.Out(), "END", pChild->Pid()) != 0;
            })) << cli.Out();
            // One row, its name kept all along.
            EXPECT_EQ(CountJsonLines(cli.Out(), "START", pChild->Pid()), 1u) << cli.Out();
            EXPECT_EQ(CountJsonLines(cli.Out(), "END", pChild->Pid()), 1u) << cli.Out();
        }
        // Its status: the kernel's events tell root; without root, the
        // process tells its own user (here nobody's, first of the two).
        if (!mode.bPollOnly && (bRoot || mode.bNobody)) {
            const pid_t pid = vecChildren.front()->Pid();
            const std::string strEnd = "{\"event\":\"END\",\"pid\":" + std::to_string(pid) + ",";
            const size_t nEnd = cli.Out().find(strEnd);
            ASSERT_NE(nEnd, std::string::npos);
            const std::string strLine = cli.Out().substr(nEnd, cli.Out().find('\n', nEnd) - nEnd);
            EXPECT_NE(strLine.find("\"exit_code\":5,"), std::string::npos) << strLine;
        }
        ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
        EXPECT_EQ(cli.WaitExit(), 0) << cli.Err();
    }
    if (pCopy != nullptr && pCopy->Path().empty()) {
        GTEST_SKIP() << "recorded as this user only: " << pCopy->Problem();
    }
}

TEST(TrellowCliEndToEnd, TheStartLineNamesTheEbpfSourceUnlessItIsTurnedOff) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the eBPF source needs root";
    }
    {
        CEbpfProcessSource probe;
        if (!probe.IsReady()) {
            GTEST_SKIP() << "the kernel refused the eBPF process program: " << probe.Failure();
        }
    }
    struct SCase {
        std::vector<std::string> vecArgs;
        const char* pszSources;
    };
    const std::vector<SCase> vecCases = {
        {{}, "eBPF (starts, exits, details)"},
        {{"--no-ebpf"}, "process connector (starts, exits)"},
    };
    for (const SCase& test : vecCases) {
        SCOPED_TRACE(test.pszSources);
        std::vector<std::string> vecCommand = {Cli(), "--new-only"};
        vecCommand.insert(vecCommand.end(), test.vecArgs.begin(), test.vecArgs.end());
        CRun cli(vecCommand);
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(cli.PumpUntil([&] { return cli.Err().find('\n') != std::string::npos; }));
        ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
        ASSERT_EQ(cli.WaitExit(), 0) << cli.Err();
        const std::string strLine = cli.Err().substr(0, cli.Err().find('\n'));
        EXPECT_EQ(strLine.rfind(std::string("trellow-cli: capturing with ") + test.pszSources, 0),
                  0u)
            << strLine;
    }
}

TEST(TrellowCliEndToEnd, HelpAndVersion) {
    for (const char* pszHelp : {"--help", "-h"}) {
        CRun help({Cli(), pszHelp});
        ASSERT_EQ(help.WaitExit(), 0);
        for (const char* pszOption :
             {"--interval MS", "--csv FILE", "--duration SECONDS", "--format FORMAT", "--quiet",
              "--help", "--version", "max(1 s, 50 x T)"}) {
            EXPECT_NE(help.Out().find(pszOption), std::string::npos) << pszOption;
        }
    }
    CRun version({Cli(), "--version"});
    ASSERT_EQ(version.WaitExit(), 0);
    EXPECT_TRUE(std::regex_match(version.Out(), std::regex("trellow-cli \\d+(\\.\\d+)+\n")))
        << version.Out();
}

// The effective capabilities of each of the process's threads.
std::map<std::string, uint64_t> ThreadCapabilities(pid_t pid) {
    std::map<std::string, uint64_t> mapCaps;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string strLine;
        while (std::getline(status, strLine)) {
            if (strLine.rfind("CapEff:", 0) == 0) {
                mapCaps[task.path().filename().string()] =
                    std::stoull(strLine.substr(strLine.find(':') + 1), nullptr, 16);
            }
        }
    }
    return mapCaps;
}

// As root, the rights the event sources opened with are gone from every
// thread once they listen, the output's own thread included (made before the
// sources, it holds none at all): with the eBPF program and with the process
// connector.
TEST(TrellowCliEndToEnd, NoThreadKeepsTheRightsTheSourcesOpenedWith) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: only root opens the kernel's event sources";
    }
    constexpr uint64_t kOpeningRights =
        (uint64_t{1} << 12) | (uint64_t{1} << 38) | (uint64_t{1} << 39);  // NET_ADMIN, PERFMON, BPF
    for (const char* pszSources : {"", "--no-ebpf"}) {
        SCOPED_TRACE(pszSources);
        std::vector<std::string> vecArgs = {Cli(), "--interval", "20"};
        if (*pszSources != '\0') {
            vecArgs.push_back(pszSources);
        }
        CRun cli(vecArgs);
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(cli.PumpUntil([&] { return !cli.Out().empty(); })) << cli.Err();
        if (cli.Err().find("eBPF") == std::string::npos &&
            cli.Err().find("process connector") == std::string::npos) {
            GTEST_SKIP() << "the kernel's event sources are not allowed here: " << cli.Err();
        }
        // The first line went through the output's thread, so it has run.
        const std::map<std::string, uint64_t> mapCaps = ThreadCapabilities(cli.Pid());
        ASSERT_GE(mapCaps.size(), 2u) << "the program and its output thread";
        size_t nWithout = 0;
        for (const auto& [strTask, nCaps] : mapCaps) {
            EXPECT_EQ(nCaps & kOpeningRights, 0u) << "thread " << strTask;
            nWithout += nCaps == 0 ? 1 : 0;
        }
        EXPECT_GE(nWithout, 1u) << "the output's thread holds no capability";
    }
}

// Waits until the program's CSV file holds a row for the child (and the file
// reads as a whole table).
bool WaitForRow(CRun& cli, const fs::path& csv, const CSleeper& child) {
    std::vector<SCsvRow> vecRows;
    return cli.PumpUntil(
        [&] { return ReadWithOurReader(csv, vecRows) && FindRow(vecRows, child) != nullptr; });
}

// How often the process has gone to sleep and woken up again: its event
// loop does so once per timer event.
long WakeUps(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string strLine;
    while (std::getline(status, strLine)) {
        if (strLine.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(strLine.substr(strLine.find(':') + 1));
        }
    }
    return -1;
}

// A pipe whose reader never reads, full from the start: every write to it
// would block.
struct SStuckPipe {
    int m_aFds[2] = {-1, -1};
    SStuckPipe() {
        if (pipe2(m_aFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        fcntl(m_aFds[1], F_SETPIPE_SZ, 4096);
        const std::string strFill(4096, 'f');
        while (write(m_aFds[1], strFill.data(), strFill.size()) > 0) {
        }
        fcntl(m_aFds[1], F_SETFL, 0);  // blocking, as a shell hands it over
    }
    ~SStuckPipe() {
        close(m_aFds[0]);
        close(m_aFds[1]);
    }
    int WriteEnd() const { return m_aFds[1]; }
};

// Polling and saving go on while nobody reads the event lines, and a stop
// signal still ends the program at once, with its last save.
TEST(TrellowCliEndToEnd, AStuckReaderHoldsNothingBack) {
    CScratchDir scratch;
    const fs::path csv = scratch.Root() / "stuck.csv";
    SStuckPipe stuck;
    ASSERT_NE(stuck.WriteEnd(), -1);
    const int fdStuck = stuck.WriteEnd();
    CRun cli({Cli(), "--csv", csv.string(), "--interval", "20"},
             [fdStuck] { return dup2(fdStuck, STDOUT_FILENO) == STDOUT_FILENO; });
    ASSERT_TRUE(cli.Started());

    CSleeper child(scratch.Root(), "started while stuck");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForRow(cli, csv, child)) << "polling or saving stopped; stderr: " << cli.Err();
    CSleeper last(scratch.Root(), "started just before the stop");
    ASSERT_TRUE(last.WaitUntilExecuted());
    // A few wake-ups later (polls, every 20 ms) it is in the history, though
    // not yet in the file: the save on exit must bring it there.
    ASSERT_TRUE(cli.PumpUntil(
        [&, nStart = WakeUps(cli.Pid())] { return WakeUps(cli.Pid()) >= nStart + 5; }));

    const auto start = Clock::now();
    ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
    ASSERT_TRUE(cli.PumpUntil([&] { return cli.ReapIfEnded(); }));
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    EXPECT_EQ(cli.WaitExit(), 0) << cli.Err();

    std::vector<SCsvRow> vecRows;
    ASSERT_TRUE(ReadWithOurReader(csv, vecRows));
    EXPECT_NE(FindRow(vecRows, child), nullptr);
    EXPECT_NE(FindRow(vecRows, last), nullptr);
    EXPECT_NE(cli.Err().find("event lines were not printed"), std::string::npos) << cli.Err();
    EXPECT_NE(cli.Err().find("'" + csv.string() + "' is complete"), std::string::npos) << cli.Err();
    // The pipe is shared with whoever gave it: it is handed back blocking.
    EXPECT_EQ(fcntl(fdStuck, F_GETFL) & O_NONBLOCK, 0);
}

// Standard output is shared with whoever gave it (a shell, other writers
// to the same pipe): its flags stay as they were while the program runs and
// after it ends in any way, with or without event lines.
TEST(TrellowCliEndToEnd, ASharedOutputKeepsItsFlagsWhateverTheEnd) {
    for (const bool bQuiet : {false, true}) {
        SCOPED_TRACE(bQuiet ? "--quiet" : "event lines");
        CScratchDir scratch;
        const fs::path csv = scratch.Root() / "shared.csv";
        SStuckPipe stuck;
        ASSERT_NE(stuck.WriteEnd(), -1);
        const int fdStuck = stuck.WriteEnd();
        std::vector<std::string> vecArgs = {Cli(), "--csv", csv.string(), "--interval", "20"};
        if (bQuiet) {
            vecArgs.push_back("--quiet");
        }
        CRun cli(vecArgs, [fdStuck] { return dup2(fdStuck, STDOUT_FILENO) == STDOUT_FILENO; });
        ASSERT_TRUE(cli.Started());
        // Saved after its first poll: the output is long set up by then.
        ASSERT_TRUE(cli.PumpUntil([&] {
            std::error_code error;
            return fs::file_size(csv, error) > 0 && !error;
        })) << cli.Err();
        EXPECT_EQ(fcntl(fdStuck, F_GETFL) & O_NONBLOCK, 0) << "while it runs";
        ASSERT_EQ(kill(cli.Pid(), SIGKILL), 0);
        ASSERT_TRUE(cli.PumpUntil([&] { return cli.ReapIfEnded(); }));
        EXPECT_EQ(fcntl(fdStuck, F_GETFL) & O_NONBLOCK, 0) << "after SIGKILL";
    }
}

TEST(TrellowCliEndToEnd, ClosedStandardDescriptorsAreNoObstacle) {
    struct SCase {
        const char* pszName;
        std::vector<int> vecClosed;
    };
    for (const SCase& c : {SCase{"0, 1 and 2 closed", {0, 1, 2}}, SCase{"1 closed", {1}}}) {
        SCOPED_TRACE(c.pszName);
        CScratchDir scratch;
        const fs::path csv = scratch.Root() / "closed.csv";
        const std::vector<int> vecClosed = c.vecClosed;
        CRun cli({Cli(), "--csv", csv.string(), "--interval", "20"}, [vecClosed] {
            for (const int fd : vecClosed) {
                close(fd);
            }
            return true;
        });
        ASSERT_TRUE(cli.Started());
        // Still polling well after the first event lines went nowhere.
        CSleeper child(scratch.Root(), "started later");
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForRow(cli, csv, child)) << cli.Err();
        ASSERT_TRUE(cli.PumpUntil([&] { return fs::file_size(csv) > 0; }));
        CSleeper second(scratch.Root(), "started even later");
        ASSERT_TRUE(WaitForRow(cli, csv, second)) << cli.Err();
        ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
        EXPECT_EQ(cli.WaitExit(), 0);
        EXPECT_EQ(cli.Out(), "");
        if (std::find(vecClosed.begin(), vecClosed.end(), 2) != vecClosed.end()) {
            EXPECT_EQ(cli.Err(), "");
        } else {
            EXPECT_TRUE(SaysOnlyItsSources(cli.Err())) << cli.Err();
        }
    }
}

TEST(TrellowCliEndToEnd, AFullOutputDeviceIsReportedAndFailsTheRun) {
    const auto ToDevFull = [] {
        const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        return fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    };
    const std::string strMessage =
        "trellow-cli: cannot write to standard output: " + std::string(strerror(ENOSPC));

    // Without a CSV file there is nothing left to do: it stops.
    CRun plain({Cli(), "--interval", "20"}, ToDevFull);
    ASSERT_TRUE(plain.Started());
    EXPECT_EQ(plain.WaitExit(), 1);
    EXPECT_EQ(WithoutSourcesLine(plain.Err()), strMessage + "\n");

    // With one, the recording goes on into it.
    CScratchDir scratch;
    const fs::path csv = scratch.Root() / "full.csv";
    CRun cli({Cli(), "--csv", csv.string(), "--interval", "20"}, ToDevFull);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.PumpUntil([&] { return !WithoutSourcesLine(cli.Err()).empty(); }));
    CSleeper child(scratch.Root(), "started after the error");
    ASSERT_TRUE(WaitForRow(cli, csv, child)) << cli.Err();
    ASSERT_EQ(kill(cli.Pid(), SIGTERM), 0);
    EXPECT_EQ(cli.WaitExit(), 1);
    EXPECT_EQ(WithoutSourcesLine(cli.Err()),
              strMessage + "; still recording into '" + csv.string() + "'\n");
}

TEST(TrellowCliEndToEnd, ALinkPlantedInASharedFolderIsRefusedByName) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to own the planted link";
    }
    CScratchDir scratch;
    const fs::path shared = scratch.Root() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path secret = scratch.Root() / "secret.conf";
    std::ofstream(secret) << "secret";
    const fs::path link = shared / "shared.csv";
    fs::create_symlink(secret, link);
    ASSERT_EQ(lchown(link.c_str(), uid, gid), 0);

    CRun cli({Cli(), "--csv", link.string(), "--interval", "20"});
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.WaitExit(), 1);
    EXPECT_EQ(cli.Err().rfind("trellow-cli: --csv: cannot write '" + link.string() + "': ", 0), 0u)
        << cli.Err();
    EXPECT_NE(cli.Err().find("symbolic link"), std::string::npos) << cli.Err();
    EXPECT_EQ(ReadFileBytes(secret.string()), "secret");
}

// /proc mounted with hidepid=2 in a mount namespace of its own, and the
// program run there as nobody: it says once that others' processes are
// hidden.
TEST(TrellowCliEndToEnd, HiddenProcessesAreAnnounced) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to mount /proc with hidepid and drop to";
    }
    const auto MountHidingProc = [] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0;
    };
    const pid_t pidProbe = fork();
    ASSERT_GE(pidProbe, 0);
    if (pidProbe == 0) {
        _exit(MountHidingProc() ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pidProbe, &nStatus, 0), pidProbe);
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        GTEST_SKIP() << "this system does not let root mount /proc in a new mount namespace";
    }

    const CRunnableCopy copy(Cli(), uid, gid);
    if (copy.Path().empty()) {
        GTEST_SKIP() << copy.Problem();
    }
    for (const bool bQuiet : {false, true}) {
        std::vector<std::string> vecArgs = {copy.Path(), "--interval", "20", "--duration", "0.3"};
        if (bQuiet) {
            vecArgs.push_back("--quiet");
        }
        CRun cli(vecArgs, [&] {
            return MountHidingProc() && setgroups(0, nullptr) == 0 && setgid(gid) == 0 &&
                   setuid(uid) == 0;
        });
        ASSERT_TRUE(cli.Started());
        EXPECT_EQ(cli.WaitExit(), 0) << cli.Err();
        EXPECT_TRUE(std::regex_match(WithoutSourcesLine(cli.Err()),
                                     std::regex("trellow-cli: /proc is mounted with hidepid=\\w+: "
                                                "the processes of other users are hidden[^\n]*\n")))
            << cli.Err();
    }
}

}  // namespace
