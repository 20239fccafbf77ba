/*
 * Runs CProcfsSource against real children of the test and against a folder laid out as /proc, and
 * expects its snapshot and its single look-up to give the same name for a process. With a readable
 * exe link that name is the program's path; with a refused one it comes from argv[0] or the
 * command name. Real children are copies of sleep, held by CChild so that they are killed and
 * reaped on every way out of a test. The view of another user is taken in a forked child that
 * drops its rights and sends its findings back through a pipe, because the test itself must stay
 * root for the cases that follow.
 */
#include "util/linux/ProcfsSource.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LeaderlessChild.h"
#include "support/ScratchDir.h"
#include "util/linux/ProcfsStat.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);
// Above the highest process id Linux hands out (4194304), so no running process can have it.
constexpr uint32_t kNoSuchId = 4000000000u;

// The entries are copied out so that they outlive the snapshot. Keep the result in a named vector
// when a pointer from FindId is used later, as that pointer leads into it.
std::vector<CProcessInfo> TakeSnapshot(CProcfsSource& source) {
    CProcessSnapshot snapshot;
    EXPECT_TRUE(source.TakeSnapshot(snapshot));
    return std::vector<CProcessInfo>(snapshot.begin(), snapshot.end());
}

// The pointer is good only until the vector is destroyed or assigned anew, so a test that takes a
// second snapshot has to search again.
const CProcessInfo* FindId(const std::vector<CProcessInfo>& vecEntries, uint32_t dwProcessId) {
    for (const CProcessInfo& info : vecEntries) {
        if (info.m_dwProcessId == dwProcessId) {
            return &info;
        }
    }
    return nullptr;
}

// Checks until the condition holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        // Tested before the clock, so the condition is tried at least once, and once more after a
        // sleep that ran past the deadline.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ExeTarget(pid_t pid) {
    std::error_code error;
    // With the error code given, a process that is gone or unreadable yields an empty string
    // instead of an exception, which lets WaitUntil simply go on polling.
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// A child process that the test owns: killed and reaped at the latest when
// the test ends, so that no failure leaves one behind.
class CChild {
public:
    explicit CChild(pid_t pid) : m_pid(pid) {}
    ~CChild() { Reap(); }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    pid_t Pid() const { return m_pid; }
    uint32_t Id() const { return static_cast<uint32_t>(m_pid); }
    void Reap() {
        // The guard matters for a failed fork too: kill with -1 would signal every process the
        // test may reach.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            // Forgetting the id makes a second Reap, such as the destructor's, do nothing; the
            // number may belong to another process by then. Id() is of no use from here on, so
            // save it beforehand.
            m_pid = -1;
        }
    }

private:
    pid_t m_pid;
};

// A copy of sleep at strPath, started with the given argv[0]; returns once
// the child runs it.
pid_t StartSleeper(const std::string& strPath, const std::string& strArg0) {
    // A copy gives the exe link a path of the test's own choosing. copy_file throws when the
    // target exists, so every sleeper needs a path not used before.
    std::filesystem::copy_file("/bin/sleep", strPath);
    std::filesystem::permissions(strPath, std::filesystem::perms::owner_all);
    const pid_t pid = fork();
    if (pid == 0) {
        char* const apszArgs[] = {const_cast<char*>(strArg0.c_str()), const_cast<char*>("60"),
                                  nullptr};
        execv(strPath.c_str(), apszArgs);
        // Reached only if the exec failed. _exit ends the child without running the test program's
        // own cleanup a second time.
        _exit(127);
    }
    // Between fork and exec the child's exe link still names the test program, so the link showing
    // strPath proves that the exec has happened. A failed fork is reported at once, without the
    // wait.
    EXPECT_TRUE(pid > 0 && WaitUntil([&] { return ExeTarget(pid) == strPath; }))
        << strPath << " did not start";
    // Returned even when the start failed, so that the caller's CChild can still clean up.
    return pid;
}

TEST(ProcfsSourceTest, ChildUnderALongPathIsListedWithItsWholePathUntilReaped) {
    CScratchDir dir;
    // Over 300 bytes, and the file name as awkward as a name can be.
    const std::filesystem::path folder =
        dir.Root() / std::string(120, 'a') / std::string(120, 'b') / std::string(60, 'c');
    std::filesystem::create_directories(folder);
    // In stat the command name stands in parentheses, here as (t) x, "q" (y). A parser that
    // stopped at the first closing parenthesis would take x for the process state; only the last
    // one ends the name.
    const std::string strProgram = (folder / "t) x, \"q\" (y").string();
    ASSERT_GT(strProgram.size(), 300u);

    CChild child(StartSleeper(strProgram, strProgram));
    ASSERT_GT(child.Pid(), 0);
    CProcfsSource source;
    const CProcessInfo* pInfo = nullptr;
    std::vector<CProcessInfo> vecEntries = TakeSnapshot(source);
    pInfo = FindId(vecEntries, child.Id());
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->m_strName, strProgram);
    std::string strName;
    EXPECT_TRUE(source.LookUp(child.Id(), strName));
    EXPECT_EQ(strName, strProgram);

    // Replacing the file on disk does not rename the running program.
    std::filesystem::remove(strProgram);
    // Once the file is gone the kernel adds " (deleted)" to the target of the exe link. The name
    // expected below is still the bare path, so that ending must not show in it.
    vecEntries = TakeSnapshot(source);
    pInfo = FindId(vecEntries, child.Id());
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->m_strName, strProgram);

    // Taken before Reap, which resets the child's id to -1.
    const uint32_t dwGone = child.Id();
    child.Reap();
    for (const CProcessInfo& info : TakeSnapshot(source)) {
        EXPECT_NE(info.m_strName, strProgram);
    }
    EXPECT_FALSE(source.LookUp(dwGone, strName));
}

TEST(ProcfsSourceTest, LooksUpOneProcessOnItsOwn) {
    CProcfsSource source;
    std::string strName = "unchanged";
    // A failed look-up must leave the string as it was. LookAsNobody relies on this: its "<not
    // found>" survives only if LookUp does not touch it.
    EXPECT_FALSE(source.LookUp(kNoSuchId, strName));
    EXPECT_EQ(strName, "unchanged");
    EXPECT_TRUE(source.LookUp(static_cast<uint32_t>(getpid()), strName));
    EXPECT_EQ(strName, ExeTarget(getpid()));
    // The same answer as the snapshot's.
    const CProcessInfo* pSelf = nullptr;
    const std::vector<CProcessInfo> vecEntries = TakeSnapshot(source);
    pSelf = FindId(vecEntries, static_cast<uint32_t>(getpid()));
    ASSERT_NE(pSelf, nullptr);
    EXPECT_EQ(pSelf->m_strName, strName);
}

TEST(ProcfsSourceTest, ZombieChildIsLeftOut) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    CChild child(pid);
    // Waits for the exit but leaves the child unreaped: a zombie.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    const std::string strStat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // Makes sure the child really is a zombie before its absence is tested; the state letter
    // follows the command name's closing parenthesis.
    ASSERT_NE(strStat.find(") Z "), std::string::npos) << strStat;

    CProcfsSource source;
    const std::vector<CProcessInfo> vecEntries = TakeSnapshot(source);
    EXPECT_EQ(FindId(vecEntries, child.Id()), nullptr);
    // The snapshot still holds this test process, so it did not just fail.
    EXPECT_NE(FindId(vecEntries, static_cast<uint32_t>(getpid())), nullptr);
    std::string strName;
    EXPECT_FALSE(source.LookUp(child.Id(), strName));
}

TEST(ProcfsSourceTest, KernelThreadsAreLeftOut) {
    const std::string strKthreadd = ReadFileBytes("/proc/2/stat");
    // Inside a container id 2 may be missing or an ordinary process, so the name is checked before
    // anything is concluded from it.
    if (strKthreadd.find("(kthreadd)") == std::string::npos) {
        GTEST_SKIP() << "kernel threads are not visible in this /proc";
    }
    CProcfsSource source;
    for (const CProcessInfo& info : TakeSnapshot(source)) {
        EXPECT_NE(info.m_dwProcessId, 2u);
        const std::string strStat =
            ReadFileBytes("/proc/" + std::to_string(info.m_dwProcessId) + "/stat");
        SProcStat stat;
        if (ParseProcStat(strStat.data(), strStat.size(), stat)) {  // else gone meanwhile
            EXPECT_FALSE(stat.IsKernelThread()) << strStat;
        }
    }
    std::string strName;
    EXPECT_FALSE(source.LookUp(2, strName));
}

// What another user's snapshot and look-up call a process whose exe link
// that user may not read.
struct SOtherUsersView {
    // True only for EACCES, so that a process that has gone is not mistaken for one whose link is
    // refused.
    bool m_bExeRefused = false;
    std::string m_strListed;
    std::string m_strLookedUp;
};

// Runs the source as user nobody (65534) in a child of the test; one view
// per id, or a message saying what went wrong.
std::string LookAsNobody(const std::vector<uint32_t>& vecIds,
                         std::vector<SOtherUsersView>& vecViews) {
    // The child answers with three lines for each id: 1 or 0 for a refused link, the listed name,
    // the looked-up name, for example "1", "sleeper2", "sleeper2". A leading '!' marks an error
    // message instead. Names holding a line break would upset this format.
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        std::string strAnswer;
        // The order counts: after setuid the child no longer has the right to change its groups,
        // so the user id goes last.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            strAnswer = "!could not drop privileges";
        } else {
            CProcfsSource source;
            CProcessSnapshot snapshot;
            source.TakeSnapshot(snapshot);
            for (const uint32_t dwId : vecIds) {
                // Only success or refusal is of interest. readlink cuts a longer target to fit, so
                // 16 bytes are enough.
                char szTarget[16];
                const std::string strExe = "/proc/" + std::to_string(dwId) + "/exe";
                const bool bRefused =
                    readlink(strExe.c_str(), szTarget, sizeof(szTarget)) < 0 && errno == EACCES;
                std::string strListed = "<not listed>";
                for (const CProcessInfo& info : snapshot) {
                    if (info.m_dwProcessId == dwId) {
                        strListed = info.m_strName;
                    }
                }
                std::string strLookedUp = "<not found>";
                source.LookUp(dwId, strLookedUp);
                strAnswer += (bRefused ? "1\n" : "0\n") + strListed + "\n" + strLookedUp + "\n";
            }
        }
        const ssize_t nWritten = write(aPipe[1], strAnswer.data(), strAnswer.size());
        _exit(nWritten == static_cast<ssize_t>(strAnswer.size()) ? 0 : 1);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the data.
    close(aPipe[1]);
    if (pid < 0) {
        close(aPipe[0]);
        return "no fork";
    }
    // Reaping waits until the function returns. By then the pipe has been read to its end, so the
    // SIGKILL cannot cut the answer short.
    CChild child(pid);
    std::string strAnswer;
    char szBuffer[512];
    // The answer may arrive in pieces; read returns 0 once the child has exited and its write end
    // is closed.
    for (ssize_t n; (n = read(aPipe[0], szBuffer, sizeof(szBuffer))) > 0;) {
        strAnswer.append(szBuffer, static_cast<size_t>(n));
    }
    close(aPipe[0]);
    if (!strAnswer.empty() && strAnswer[0] == '!') {
        return strAnswer.substr(1);
    }
    size_t nPos = 0;
    // Each call moves nPos past one line, so the three calls per view must keep the order in which
    // the child wrote them. Past the end it returns empty strings, and a short answer then fails
    // the comparisons instead of reading out of range.
    const auto NextLine = [&] {
        const size_t nEnd = strAnswer.find('\n', nPos);
        std::string strLine =
            strAnswer.substr(nPos, nEnd == std::string::npos ? std::string::npos : nEnd - nPos);
        nPos = nEnd == std::string::npos ? strAnswer.size() : nEnd + 1;
        return strLine;
    };
    vecViews.clear();
    for (size_t i = 0; i < vecIds.size(); ++i) {
        SOtherUsersView view;
        view.m_bExeRefused = NextLine() == "1";
        view.m_strListed = NextLine();
        view.m_strLookedUp = NextLine();
        vecViews.push_back(view);
    }
    return "";
}

TEST(ProcfsSourceTest, ProcessAnotherUserCannotReadIsNamedByArg0OrItsCommandName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child drops to user nobody (65534) and looks at root-owned "
                        "children, whose executable paths it may not read";
    }
    CScratchDir dir;
    // The kernel keeps "a-rather-long-p" of this name, so agreement with argv[0] can be judged
    // only on those 15 characters.
    const std::string strLong = dir.Path("a-rather-long-program-name");  // command name cut to 15
    const std::string strShort = dir.Path("sleeper");
    struct SCase {
        std::string m_strProgram;
        std::string m_strArg0;
        std::string m_strExpected;
    };
    // argv[0] need only begin with the command name: "sleeper-agent" is accepted for the program
    // sleeper, while "/usr/bin/other" does not fit sleeper2. The digits also give every copy a
    // file of its own.
    const std::vector<SCase> vecCases = {
        {strLong, strLong, strLong},  // argv[0] agrees: the whole path
        {strShort, "sleeper-agent", "sleeper-agent"},
        {strShort + "2", "/usr/bin/other", "sleeper2"},  // argv[0] disagrees: the command name
        {strShort + "3", "", "sleeper3"},                // no argv[0] at all
        {strShort + "4", "-sleeper4", "sleeper4"},       // a login shell's dash
    };
    // Held by pointer because CChild can be neither copied nor moved. The children have to stay
    // alive until user nobody has looked at them.
    std::vector<std::unique_ptr<CChild>> vecChildren;
    std::vector<uint32_t> vecIds;
    for (const SCase& c : vecCases) {
        vecChildren.push_back(std::make_unique<CChild>(StartSleeper(c.m_strProgram, c.m_strArg0)));
        ASSERT_GT(vecChildren.back()->Pid(), 0);
        vecIds.push_back(vecChildren.back()->Id());
    }

    std::vector<SOtherUsersView> vecViews;
    const std::string strError = LookAsNobody(vecIds, vecViews);
    ASSERT_EQ(strError, "");
    ASSERT_EQ(vecViews.size(), vecCases.size());
    for (size_t i = 0; i < vecCases.size(); ++i) {
        SCOPED_TRACE("argv[0] " + vecCases[i].m_strArg0 + " of " + vecCases[i].m_strProgram);
        EXPECT_TRUE(vecViews[i].m_bExeRefused) << "user nobody could read the exe link";
        EXPECT_EQ(vecViews[i].m_strListed, vecCases[i].m_strExpected);
        EXPECT_EQ(vecViews[i].m_strLookedUp, vecCases[i].m_strExpected);
    }
}

// A folder laid out as /proc holding one process whose exe link may not
// be read: its "exe" is a plain file, which readlink refuses as the kernel
// refuses another user's link.
class CFakeRefusedProcess {
public:
    CFakeRefusedProcess() {
        std::filesystem::create_directory(m_dir.Root() / "4242");
        WriteLeaf("exe", "");
    }
    const char* Root() const { return m_strRoot.c_str(); }
    void Set(uint64_t nStartTime, const std::string& strCommand,
             const std::string& strCommandLine) {
        // The start time is field 22 of stat, and together with the id it tells one process from a
        // later one. The flags, 4194304, are 0x00400000, without the kernel thread bit 0x00200000,
        // so the process is not left out as a kernel thread.
        WriteLeaf("stat", "4242 (" + strCommand + ") S 1 4242 4242 0 -1 4194304 0 0 0 0 0 0 0 0 " +
                              "20 0 1 0 " + std::to_string(nStartTime) + " 8192 100\n");
        WriteLeaf("cmdline", strCommandLine);
    }

private:
    void WriteLeaf(const std::string& strLeaf, const std::string& strText) {
        // Truncating matters when a shorter text follows a longer one. The stream closes on
        // return, so the text is in the file before a source reads it.
        std::ofstream out(m_dir.Path("4242/" + strLeaf), std::ios::binary | std::ios::trunc);
        out << strText;
    }
    // Declared before m_strRoot, whose initializer uses it; members are built in this order.
    CScratchDir m_dir;
    std::string m_strRoot = m_dir.Root().string();
};

TEST(ProcfsSourceTest, ARefusedProcessIsNamedOnceAndKeepsItsNameWhileItRunsTheSameProgram) {
    struct SStep {
        const char* pszWhat;
        uint64_t nStartTime;
        std::string strCommand;
        std::string strCommandLine;
        std::string strExpected;
    };
    // The length is given because the text holds NUL bytes: 12 characters and a NUL, then 6 and a
    // NUL, make 20. Without it the string would end after /opt/sleeper.
    const std::string strArgs("/opt/sleeper\0--long\0", 20);
    // The steps build on one another, so their order matters. A name is kept while the start time
    // stays the same, unless the command name changes and there is a command line to read. In the
    // second step "/elsewhere/sleeper" would agree as well, so getting "/opt/sleeper" shows that
    // the first answer was remembered.
    const SStep aSteps[] = {
        {"first look: argv[0] agrees", 100, "sleeper", strArgs, "/opt/sleeper"},
        {"the command line is not read again", 100, "sleeper", "/elsewhere/sleeper",
         "/opt/sleeper"},
        {"exiting: empty command line", 100, "sleeper", "", "/opt/sleeper"},
        {"renamed and exiting", 100, "worker", "", "/opt/sleeper"},
        {"renamed, with a command line", 100, "other", std::string("/usr/bin/other\0", 15),
         "/usr/bin/other"},
        {"a new process under the id", 200, "other", "", "other"},
        {"and that one named once too", 200, "other", "/opt/other", "other"},
        {"the id reused once more", 300, "next", "/usr/bin/next", "/usr/bin/next"},
    };
    CFakeRefusedProcess fake;
    // Two sources, both living through all steps: what one remembers from its snapshots cannot
    // help the other's look-ups, so each way has to keep the name by itself.
    CProcfsSource listing(fake.Root());
    CProcfsSource lookUp(fake.Root());
    for (const SStep& step : aSteps) {
        SCOPED_TRACE(step.pszWhat);
        fake.Set(step.nStartTime, step.strCommand, step.strCommandLine);
        const std::vector<CProcessInfo> vecEntries = TakeSnapshot(listing);
        ASSERT_EQ(vecEntries.size(), 1u);
        EXPECT_EQ(vecEntries[0].m_strName, step.strExpected);
        std::string strName;
        ASSERT_TRUE(lookUp.LookUp(4242, strName));
        EXPECT_EQ(strName, step.strExpected);
    }
}

}  // namespace

namespace {

// argv[0] of this test program.
std::string OwnArg0() {
    std::ifstream cmdline("/proc/self/cmdline");
    std::string strArg0;
    // Arguments in cmdline end in NUL, so reading up to the first one gives argv[0] alone.
    std::getline(cmdline, strArg0, '\0');
    return strArg0;
}

// A process whose first thread has ended while another runs on has not
// ended: it is listed and looked up under its program as before, by its own
// user and by another one (as root: exe links; as nobody: refused for
// root's process, its own read through the thread that runs); once the last
// thread has ended it is left out.
TEST(ProcfsSourceTest, AProcessRunsOnWhileAThreadOutlivesItsFirstOne) {
    const std::string strSelf = ExeTarget(getpid());
    const bool bRoot = geteuid() == 0;
    CLeaderlessChild child;
    CLeaderlessChild nobodysChild(bRoot ? 65534 : static_cast<uid_t>(-1),
                                  bRoot ? 65534 : static_cast<gid_t>(-1));
    // Without these waits the first threads might still be running, and the checks would pass on
    // ordinary processes.
    ASSERT_TRUE(child.WaitLeaderEnded());
    ASSERT_TRUE(nobodysChild.WaitLeaderEnded());

    CProcfsSource source;
    for (const CLeaderlessChild* pChild : {&child, &nobodysChild}) {
        std::string strName;
        EXPECT_TRUE(source.LookUp(pChild->Id(), strName));
        EXPECT_EQ(strName, strSelf);
        const std::vector<CProcessInfo> vecEntries = TakeSnapshot(source);
        const CProcessInfo* pInfo = FindId(vecEntries, pChild->Id());
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->m_strName, strSelf);
    }
    if (bRoot) {
        std::vector<SOtherUsersView> vecViews;
        ASSERT_EQ(LookAsNobody({child.Id(), nobodysChild.Id()}, vecViews), "");
        ASSERT_EQ(vecViews.size(), 2u);
        // Root's: named once, by argv[0] as its command name agrees.
        EXPECT_TRUE(vecViews[0].m_bExeRefused);
        EXPECT_EQ(vecViews[0].m_strListed, OwnArg0());
        EXPECT_EQ(vecViews[0].m_strLookedUp, OwnArg0());
        // Its own: by the program's path.
        EXPECT_FALSE(vecViews[1].m_bExeRefused);
        EXPECT_EQ(vecViews[1].m_strListed, strSelf);
        EXPECT_EQ(vecViews[1].m_strLookedUp, strSelf);
    }

    // Lets the remaining thread end; only after that can WaitExited succeed and the process count
    // as ended.
    child.Release();
    ASSERT_TRUE(child.WaitExited());  // a zombie now, not reaped
    std::string strName;
    EXPECT_FALSE(source.LookUp(child.Id(), strName));
    EXPECT_EQ(FindId(TakeSnapshot(source), child.Id()), nullptr);
    if (bRoot) {
        std::vector<SOtherUsersView> vecViews;
        ASSERT_EQ(LookAsNobody({child.Id()}, vecViews), "");
        // The placeholders come back untouched: user nobody finds the zombie neither in the
        // snapshot nor by look-up.
        EXPECT_EQ(vecViews.at(0).m_strListed, "<not listed>");
        EXPECT_EQ(vecViews.at(0).m_strLookedUp, "<not found>");
    }
}

}  // namespace
