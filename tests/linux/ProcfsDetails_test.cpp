// The details of real processes read from /proc: as root, and as user
// nobody in a child process. A process caught in the middle of its exec is
// played by a /proc tree of the test's own, changed from the reader's pause.
#include "util/linux/ProcfsDetails.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/CommandLine.h"
#include "support/NobodyUser.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// What the tracker asks of a new row, of one that ran before the
// recording, and of one whose parent the fork's event gave.
constexpr SDetailsRequest kNewRow{};
constexpr SDetailsRequest kWithStartTime{/*bStartedAt=*/true, /*bParentKnown=*/false};
constexpr SDetailsRequest kParentKnown{/*bStartedAt=*/false, /*bParentKnown=*/true};
// A program that sleeps whatever arguments follow (sleep itself refuses
// arguments it cannot read, and would end at once).
constexpr const char* kSleeperPath = "/usr/bin/python3";
constexpr const char* kSleepScript = "import time; time.sleep(60)";

// The executable kSleeperPath leads to, as the exe link names it.
std::string SleeperExe() {
    char szPath[PATH_MAX];
    return realpath(kSleeperPath, szPath) != nullptr ? szPath : kSleeperPath;
}

std::string ReadWhole(const std::string& strPath) {
    std::string strText;
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return strText;
    }
    char szBuffer[4096];
    for (ssize_t n; (n = read(fd, szBuffer, sizeof szBuffer)) > 0;) {
        strText.append(szBuffer, static_cast<size_t>(n));
    }
    close(fd);
    return strText;
}

// A child running kSleeperPath with the given arguments after its script;
// the constructor waits (with a deadline) until the exec has happened.
class CSleeper {
public:
    explicit CSleeper(const std::vector<std::string>& vecExtra) {
        std::vector<std::string> vecArgs = {"python3", "-c", kSleepScript};
        vecArgs.insert(vecArgs.end(), vecExtra.begin(), vecExtra.end());
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<char*> vecArgv;
            for (std::string& strArg : vecArgs) {
                vecArgv.push_back(strArg.data());
            }
            vecArgv.push_back(nullptr);
            execv(kSleeperPath, vecArgv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        const std::string strExe = "/proc/" + std::to_string(m_pid) + "/exe";
        const std::string strCommandLine = "/proc/" + std::to_string(m_pid) + "/cmdline";
        char szLink[256];
        for (;;) {
            // The exec is over once the new program has its arguments: the
            // exe link changes before they are in place.
            const ssize_t n = readlink(strExe.c_str(), szLink, sizeof szLink);
            if ((n > 0 && std::string(szLink, static_cast<size_t>(n)) == SleeperExe() &&
                 !ReadWhole(strCommandLine).empty()) ||
                std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~CSleeper() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CSleeper(const CSleeper&) = delete;
    CSleeper& operator=(const CSleeper&) = delete;

    uint32_t Id() const { return static_cast<uint32_t>(m_pid); }
    // Ends it and waits for the end without reaping it: a zombie.
    void EndUnreaped() const {
        kill(m_pid, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
    }

private:
    pid_t m_pid = -1;
};

std::string UserNameOf(uid_t uid) {
    const passwd* pUser = getpwuid(uid);
    return pUser != nullptr ? pUser->pw_name : "";
}

// What a check found wrong, or "ok".
std::string CheckChild(CProcfsDetails& reader, const std::vector<std::string>& vecExtra) {
    const CSleeper child(vecExtra);
    SProcessDetails details;
    reader.Read(child.Id(), SleeperExe(), kWithStartTime, details);
    std::vector<std::string> vecExpected = {"python3", "-c", kSleepScript};
    vecExpected.insert(vecExpected.end(), vecExtra.begin(), vecExtra.end());
    const int64_t nNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    if (!details.bHasParent || details.dwParentId != static_cast<uint32_t>(getpid())) {
        return "parent " + std::to_string(details.dwParentId);
    }
    if (!details.bHasUser || details.dwUserId != geteuid() ||
        details.strUserName != UserNameOf(geteuid())) {
        return "user " + std::to_string(details.dwUserId) + " " + details.strUserName;
    }
    if (!details.bHasArgs || details.bArgsCut || details.strArgs != Args(vecExpected)) {
        return "args " + details.strArgs;
    }
    if (details.eNameSource != ENameSource::kExe) {
        return "name source";
    }
    // Clock ticks and the boot time are coarse; a minute tells a start time
    // from nonsense.
    if (!details.bHasStartedAt || details.nStartedAtMs > nNowMs + 1000 ||
        details.nStartedAtMs < nNowMs - 60000) {
        return "started at " + std::to_string(details.nStartedAtMs);
    }
    // The same process under a name it does not run: no command line.
    reader.Read(child.Id(), "/usr/bin/other", kNewRow, details);
    if (details.bHasArgs || !details.bHasParent || details.bHasStartedAt) {
        return "read under another name";
    }
    return "ok";
}

TEST(ProcfsDetailsTest, AChildHasItsParentUserCommandLineAndStartTime) {
    CProcfsDetails reader;
    EXPECT_EQ(CheckChild(reader, {"with space", "new\nline", "ctl\x01\x1b", "bad\xff\xfe", ""}),
              "ok");
}

TEST(ProcfsDetailsTest, AsAnotherUserTheSameIsRead) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user nobody to drop to in a child";
    }
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        std::string strAnswer = "<could not drop privileges>";
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
            CProcfsDetails reader;
            strAnswer = CheckChild(reader, {"as", "nobody"});
            // Another user's process (init, root's): its parent and user
            // are public, and nothing is made up for what is not.
            SProcessDetails details;
            reader.Read(1, "/sbin/init", kNewRow, details);
            if (strAnswer == "ok" &&
                (!details.bHasUser || details.dwUserId != 0 || details.strUserName != "root" ||
                 details.eNameSource == ENameSource::kExe)) {
                strAnswer = "init as nobody";
            }
        }
        const ssize_t n = write(aPipe[1], strAnswer.data(), strAnswer.size());
        _exit(n == static_cast<ssize_t>(strAnswer.size()) ? 0 : 1);
    }
    close(aPipe[1]);
    std::string strAnswer;
    char szBuffer[256];
    for (ssize_t n; (n = read(aPipe[0], szBuffer, sizeof szBuffer)) > 0;) {
        strAnswer.append(szBuffer, static_cast<size_t>(n));
    }
    close(aPipe[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(strAnswer, "ok");
}

// A process that may not be dumped (as after a setuid exec) has its /proc
// files made root's; its user is still its own. Its parent is read only
// when the caller does not know it already.
TEST(ProcfsDetailsTest, AProcessThatMayNotBeDumpedKeepsItsUser) {
    uid_t uidExpected = geteuid();
    gid_t gid = 0;
    const bool bDrop = FindNobody(uidExpected, gid);
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        const bool bReady = (!bDrop || (setgroups(0, nullptr) == 0 && setgid(gid) == 0 &&
                                        setuid(uidExpected) == 0)) &&
                            prctl(PR_SET_DUMPABLE, 0) == 0;
        const char chReady = bReady ? '1' : '0';
        if (write(aPipe[1], &chReady, 1) != 1) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    close(aPipe[1]);
    char chReady = '0';
    const bool bReady = read(aPipe[0], &chReady, 1) == 1 && chReady == '1';
    close(aPipe[0]);
    char szExe[PATH_MAX];
    const ssize_t nExe = readlink("/proc/self/exe", szExe, sizeof szExe);
    const std::string strExe(szExe, nExe > 0 ? static_cast<size_t>(nExe) : 0);
    CProcfsDetails reader;
    SProcessDetails details;
    SProcessDetails detailsParentKnown;
    if (bReady) {
        reader.Read(static_cast<uint32_t>(pid), strExe, kNewRow, details);
        reader.Read(static_cast<uint32_t>(pid), strExe, kParentKnown, detailsParentKnown);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(bReady) << "the child could not drop its rights or its dumpability";
    EXPECT_TRUE(details.bHasUser);
    EXPECT_EQ(details.dwUserId, static_cast<uint32_t>(uidExpected));
    EXPECT_TRUE(details.bHasParent);
    EXPECT_EQ(details.dwParentId, static_cast<uint32_t>(getpid()));
    EXPECT_TRUE(details.bHasArgs);
    EXPECT_EQ(detailsParentKnown.dwUserId, static_cast<uint32_t>(uidExpected));
    EXPECT_FALSE(detailsParentKnown.bHasParent);
    EXPECT_EQ(detailsParentKnown.strArgs, details.strArgs);
}

TEST(ProcfsDetailsTest, ALongCommandLineIsCutAndMarked) {
    const std::string strLong(100000, 'x');
    const CSleeper child({strLong});
    CProcfsDetails reader;
    SProcessDetails details;
    reader.Read(child.Id(), SleeperExe(), kNewRow, details);
    ASSERT_TRUE(details.bHasArgs);
    EXPECT_TRUE(details.bArgsCut);
    const std::string strStart = Args({"python3", "-c", kSleepScript});
    EXPECT_EQ(details.strArgs,
              strStart + strLong.substr(0, SProcessDetails::kMaxArgsBytes - strStart.size()));
}

TEST(ProcfsDetailsTest, AnEndedOrGoneProcessKeepsWhatIsKnownOnly) {
    CProcfsDetails reader;
    SProcessDetails details;
    uint32_t dwGone = 0;
    {
        const CSleeper child({});
        child.EndUnreaped();
        reader.Read(child.Id(), SleeperExe(), kNewRow, details);
        // A zombie: still the parent's child and the user's, no program.
        EXPECT_TRUE(details.bHasParent);
        EXPECT_EQ(details.dwParentId, static_cast<uint32_t>(getpid()));
        EXPECT_TRUE(details.bHasUser);
        EXPECT_FALSE(details.bHasArgs);
        dwGone = child.Id();
    }
    reader.Read(dwGone, SleeperExe(), kWithStartTime, details);  // reaped: nothing at all
    EXPECT_FALSE(details.bHasParent);
    EXPECT_FALSE(details.bHasUser);
    EXPECT_FALSE(details.bHasArgs);
    EXPECT_FALSE(details.bHasStartedAt);
    EXPECT_EQ(details.eNameSource, ENameSource::kUnknown);
    // A user id with no name has its id and an empty name.
    EXPECT_EQ(reader.UserName(4000000000u), "");
    EXPECT_EQ(reader.UserName(0), "root");
}

// A /proc tree under a temporary folder, readable by every user, with
// processes written into it as the test goes.
class CFakeProc {
public:
    CFakeProc() {
        char szTemplate[] = "/tmp/trellow-fakeproc-XXXXXX";
        if (mkdtemp(szTemplate) != nullptr) {
            m_strRoot = szTemplate;
            chmod(m_strRoot.c_str(), 0755);
        }
    }
    ~CFakeProc() {
        for (const std::string& strPath : m_vecMade) {
            remove(strPath.c_str());
        }
        for (auto it = m_vecFolders.rbegin(); it != m_vecFolders.rend(); ++it) {
            rmdir(it->c_str());
        }
        rmdir(m_strRoot.c_str());
    }
    CFakeProc(const CFakeProc&) = delete;
    CFakeProc& operator=(const CFakeProc&) = delete;

    const std::string& Root() const { return m_strRoot; }

    uid_t Owner(uint32_t dwId) const {
        struct stat folder {};
        return stat((m_strRoot + "/" + std::to_string(dwId)).c_str(), &folder) == 0
                   ? folder.st_uid
                   : static_cast<uid_t>(-1);
    }

    // Process dwId as its parent 1 left it: running strExe with the command
    // line strArgs, in state chState with the task flags dwFlags. Its folder
    // is user 65534's where the test may give it away (its owner is the
    // process's user).
    void Write(uint32_t dwId, const std::string& strExe, const std::string& strArgs,
               char chState = 'R', uint32_t dwFlags = 0x00400000) {
        const std::string strFolder = m_strRoot + "/" + std::to_string(dwId);
        if (mkdir(strFolder.c_str(), 0755) == 0) {
            m_vecFolders.push_back(strFolder);
            if (chown(strFolder.c_str(), 65534, 65534) != 0) {
                // Not root: the folder stays the test's.
            }
        }
        const std::string strId = std::to_string(dwId);
        WriteFile(strFolder + "/cmdline", strArgs);
        WriteFile(strFolder + "/stat",
                  strId + " (prog) " + std::string(1, chState) + " 1 " + strId + " " + strId +
                      " 0 -1 " + std::to_string(dwFlags) + " 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n");
        const std::string strLink = strFolder + "/exe";
        remove(strLink.c_str());
        if (symlink(strExe.c_str(), strLink.c_str()) == 0) {
            m_vecMade.push_back(strLink);
        }
    }

private:
    void WriteFile(const std::string& strPath, const std::string& strText) {
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        if (pFile == nullptr) {
            return;
        }
        std::fwrite(strText.data(), 1, strText.size(), pFile);
        std::fclose(pFile);
        chmod(strPath.c_str(), 0644);
        m_vecMade.push_back(strPath);
    }

    std::string m_strRoot;
    std::vector<std::string> m_vecFolders;
    std::vector<std::string> m_vecMade;
};

constexpr uint32_t kFakeId = 4242;
constexpr uint32_t kFlagKernelThread = 0x00200000;
constexpr uint32_t kFlagExiting = 0x00000004;

// A process read while it looks as chState/dwFlags with an empty command
// line; at the nChangeAt-th pause (1-based; 0: never) the tree changes by
// fnChange. What must come of it: the command line (empty: unknown), and
// how many pauses at least and at most.
struct SExecCase {
    const char* pszName;
    char chState;
    uint32_t dwFlags;
    int nChangeAt;
    std::function<void(CFakeProc&)> fnChange;
    std::string strArgs;
    int nLeastPauses;
    int nMostPauses;
};

std::vector<SExecCase> ExecCases() {
    const std::string strNew = Args({"true", "--new"});
    // The pauses that add up to the whole wait.
    int nAllPauses = 0;
    int64_t nPauseNs = CProcfsDetails::kFirstArgsPauseNs;
    for (int64_t nWaitedNs = 0; nWaitedNs < CProcfsDetails::kMostArgsWaitNs;) {
        ++nAllPauses;
        nWaitedNs += nPauseNs;
        nPauseNs = std::min(nPauseNs * 2, CProcfsDetails::kLongestArgsPauseNs);
    }
    return {
        {"arguments in place at the third pause", 'R', 0x00400000, 3,
         [strNew](CFakeProc& proc) { proc.Write(kFakeId, "/usr/bin/true", strNew); }, strNew, 3, 3},
        {"stuck in its exec", 'D', 0x00400000, 0, nullptr, "", nAllPauses, nAllPauses},
        {"a kernel thread", 'S', kFlagKernelThread, 0, nullptr, "", 0, 0},
        {"ending", 'R', kFlagExiting, 0, nullptr, "", 0, 0},
        {"a zombie", 'Z', 0x00400000, 0, nullptr, "", 0, 0},
        {"ended during the wait", 'R', 0x00400000, 2,
         [](CFakeProc& proc) { proc.Write(kFakeId, "/usr/bin/true", "", 'Z'); }, "", 2, 2},
        // Another program's arguments are not those of the one named.
        {"exec'd another program during the wait", 'R', 0x00400000, 1,
         [](CFakeProc& proc) {
             proc.Write(kFakeId, "/usr/bin/env", Args({"env", "true"}));
         },
         "", 1, 1},
    };
}

// What a case found wrong, or "ok".
std::string CheckExecCase(const SExecCase& c) {
    CFakeProc proc;
    if (proc.Root().empty()) {
        return "no temporary folder";
    }
    proc.Write(kFakeId, "/usr/bin/true", "", c.chState, c.dwFlags);
    int nPauses = 0;
    int64_t nPausedNs = 0;
    CProcfsDetails reader(proc.Root(), [&](int64_t nNs) {
        ++nPauses;
        nPausedNs += nNs;
        if (nPauses == c.nChangeAt) {
            c.fnChange(proc);
        }
    });
    SProcessDetails details;
    reader.Read(kFakeId, "/usr/bin/true", kNewRow, details);
    std::string strWrong;
    if (details.bHasArgs != !c.strArgs.empty() || details.strArgs != c.strArgs) {
        strWrong += " args \"" + details.strArgs + "\"";
    }
    if (nPauses < c.nLeastPauses || nPauses > c.nMostPauses ||
        nPausedNs > CProcfsDetails::kMostArgsWaitNs) {
        strWrong += " " + std::to_string(nPauses) + " pauses, " + std::to_string(nPausedNs) + " ns";
    }
    if (!details.bHasParent || details.dwParentId != 1 || !details.bHasUser ||
        details.dwUserId != proc.Owner(kFakeId)) {
        strWrong += " parent or user";
    }
    return strWrong.empty() ? "ok" : c.pszName + strWrong;
}

TEST(ProcfsDetailsTest, AProcessCaughtInItsExecHasItsArgumentsOnceInPlace) {
    for (const SExecCase& c : ExecCases()) {
        EXPECT_EQ(CheckExecCase(c), "ok");
    }
}

TEST(ProcfsDetailsTest, ProcessesStuckInTheirExecsShareOneAllowanceOfWaiting) {
    CFakeProc proc;
    ASSERT_FALSE(proc.Root().empty());
    proc.Write(kFakeId, "/usr/bin/true", "", 'D');
    int64_t nNowNs = 1000000000;
    int64_t nPausedNs = 0;
    CProcfsDetails reader(
        proc.Root(),
        [&](int64_t nNs) {
            nNowNs += nNs;
            nPausedNs += nNs;
        },
        [&] { return nNowNs; });
    // How long one read of the stuck process waits.
    const auto Waited = [&] {
        nPausedNs = 0;
        SProcessDetails details;
        reader.Read(kFakeId, "/usr/bin/true", kNewRow, details);
        EXPECT_FALSE(details.bHasArgs);
        return nPausedNs;
    };
    EXPECT_EQ(Waited(), CProcfsDetails::kMostArgsWaitNs);
    // Right after, only what the first wait's own time refilled.
    const int64_t nRefilledNs = CProcfsDetails::kMostArgsWaitNs * CProcfsDetails::kMostArgsWaitNs /
                                CProcfsDetails::kArgsWaitRefillNs;
    EXPECT_EQ(Waited(), nRefilledNs);
    EXPECT_EQ(Waited(), nRefilledNs * nRefilledNs / CProcfsDetails::kMostArgsWaitNs);
    nNowNs += CProcfsDetails::kArgsWaitRefillNs / 2;
    EXPECT_GE(Waited(), CProcfsDetails::kMostArgsWaitNs / 2);
    nNowNs += CProcfsDetails::kArgsWaitRefillNs;
    EXPECT_EQ(Waited(), CProcfsDetails::kMostArgsWaitNs);
}

TEST(ProcfsDetailsTest, AsAnotherUserAProcessCaughtInItsExecIsReadTheSame) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user nobody to drop to in a child";
    }
    const std::vector<SExecCase> vecCases = ExecCases();
    for (size_t i = 0; i < vecCases.size(); ++i) {
        const int nStatus = RunAsUser(uid, gid, [&] {
            return CheckExecCase(vecCases[i]) == "ok" && getuid() == uid ? 0 : 1;
        });
        EXPECT_EQ(nStatus, 0) << vecCases[i].pszName;
    }
}

}  // namespace
