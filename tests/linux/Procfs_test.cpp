/*
 * Compares the process list with the live /proc of the machine it runs on. TakeSnapshot walks a
 * CProcessList as a caller would, while SPlatform calls the bound Toolhelp and PSAPI style
 * functions one source at a time. The processes to look for are the test itself and children made
 * with fork, which CChild kills and reaps. The sources share state between calls, so the order of
 * listing, path query and snapshot affects what the next call reports.
 */
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchDir.h"
#include "util/linux/ProcfsStat.h"
#include "util/ProcessList.h"

namespace {

// This bounds a failing run only; a wait that succeeds returns at once.
constexpr auto kDeadline = std::chrono::seconds(10);

// The entries are copied out, so the result stays usable after the list is gone.
std::vector<CProcessInfo> TakeSnapshot() {
    std::vector<CProcessInfo> vecEntries;
    CProcessList list;
    CProcessInfo info;
    for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
        vecEntries.push_back(info);
    }
    return vecEntries;
}

// The pointer leads into the given vector. With a temporary vector it may only be compared with
// null; a caller that reads the entry must keep the vector in a variable, as the tests do.
const CProcessInfo* FindId(const std::vector<CProcessInfo>& vecEntries, uint32_t dwProcessId) {
    for (const CProcessInfo& info : vecEntries) {
        if (info.m_dwProcessId == dwProcessId) {
            return &info;
        }
    }
    return nullptr;
}

// Takes snapshots until one satisfies the condition or the deadline passes.
bool SnapshotUntil(const std::function<bool(const std::vector<CProcessInfo>&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        // The condition comes before the clock, so at least one snapshot is taken. The temporary
        // vector lives until the condition returns, which must not keep pointers into it.
        if (condition(TakeSnapshot())) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string CommandNameOf(pid_t pid) {
    std::string strName = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
    // The kernel ends comm with a newline that is not part of the name. The empty check comes
    // first because back() on an empty string is undefined.
    if (!strName.empty() && strName.back() == '\n') {
        strName.pop_back();
    }
    return strName;
}

// The platform's functions, bound on their own for calling them one by one.
struct SPlatform {
    // Both members have been initialised when this body runs, so Bind can fill the function
    // pointers that the methods below call.
    SPlatform() { m_bindings.Bind(m_platform); }

    // The Toolhelp source alone: (id, image name) of every process it reports.
    std::vector<CProcessInfo> ImageNames() {
        std::vector<CProcessInfo> vecEntries;
        void* hSnapshot = m_bindings.m_pfnCreateToolhelp32Snapshot(kTh32csSnapProcess, 0);
        // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_NE(hSnapshot, InvalidHandleValue());
        SProcessEntry32 entry{};
        // Toolhelp callers state the size of the structure before the first call.
        entry.dwSize = sizeof(entry);
        for (int bMore = m_bindings.m_pfnProcess32First(hSnapshot, &entry); bMore != 0;
             bMore = m_bindings.m_pfnProcess32Next(hSnapshot, &entry)) {
            vecEntries.emplace_back(entry.szExeFile, entry.th32ProcessID);
        }
        m_platform.CloseHandle(hSnapshot);
        return vecEntries;
    }

    // The path source alone for one id: the length it reports, 0 on failure.
    uint32_t QueryPath(uint32_t dwProcessId, char* pszBuffer, uint32_t nSize) {
        void* hProcess =
            m_platform.OpenProcess(kProcessQueryInformation | kProcessVmRead, false, dwProcessId);
        if (hProcess == nullptr) {
            return 0;
        }
        void* hModule = nullptr;
        uint32_t cbNeeded = 0;
        uint32_t nLength = 0;
        // There is room for one module handle only, which is enough because the first module of a
        // process is its program. If this fails, the length stays 0 and the handle is still
        // closed.
        if (m_bindings.m_pfnEnumProcessModules(hProcess, &hModule, sizeof(hModule), &cbNeeded)) {
            nLength = m_bindings.m_pfnGetModuleFileNameExA(hProcess, hModule, pszBuffer, nSize);
        }
        m_platform.CloseHandle(hProcess);
        return nLength;
    }

    IProcessPlatform& m_platform = DefaultProcessPlatform();
    CProcessBindings m_bindings;
};

// A child process that the test owns: killed and reaped at the latest when
// the test ends, so that no failure leaves one behind.
class CChild {
public:
    explicit CChild(pid_t pid) : m_pid(pid) {}
    ~CChild() { Reap(); }
    // Two owners of one id would each kill and wait for it, the second perhaps after the kernel
    // has given the id to another process.
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    pid_t Pid() const { return m_pid; }
    void Reap() {
        // The guard matters after a failed fork, when the id is -1: kill(-1, SIGKILL) would signal
        // every process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Blocks until the child has ended and removes its /proc entry, so a snapshot taken
            // after Reap cannot find it.
            waitpid(m_pid, nullptr, 0);
            // Makes a second call do nothing, as when a test calls Reap and the destructor
            // follows.
            m_pid = -1;
        }
    }

private:
    pid_t m_pid;
};

pid_t StartProgram(const std::string& strPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The argument makes a copy of sleep run for 60 seconds, well past the 10 of kDeadline.
        execl(strPath.c_str(), strPath.c_str(), "60", static_cast<char*>(nullptr));
        // Reached only if execl fails. Plain exit would run the exit handlers and flush the
        // buffers copied from the test process.
        _exit(127);
    }
    return pid;
}

TEST(ProcfsTest, ChildUnderAnAwkwardFileNameAppearsWithItsPathAndGoesWhenReaped) {
    CScratchDir dir;
    const std::string strProgram = dir.Path("t) x, \"q\" (y");
    std::filesystem::copy_file("/bin/sleep", strProgram);
    std::filesystem::permissions(strProgram, std::filesystem::perms::owner_all);

    CChild child(StartProgram(strProgram));
    ASSERT_GT(child.Pid(), 0);
    const uint32_t dwPid = static_cast<uint32_t>(child.Pid());
    // Needs repeating because fork returns before the child has reached execl; until then the
    // child still runs the test's own program.
    EXPECT_TRUE(SnapshotUntil([&](const std::vector<CProcessInfo>& vecEntries) {
        const CProcessInfo* pInfo = FindId(vecEntries, dwPid);
        return pInfo != nullptr && pInfo->m_strName == strProgram;
    })) << "no snapshot listed "
        << strProgram << " as " << dwPid;

    // Replacing the file on disk does not rename the running program.
    std::filesystem::remove(strProgram);
    // Once its file is gone, Linux adds " (deleted)" to the target of the exe link. The listed
    // name must not carry that suffix.
    const std::vector<CProcessInfo> vecAfterRemoval = TakeSnapshot();
    const CProcessInfo* pInfo = FindId(vecAfterRemoval, dwPid);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->m_strName, strProgram);

    child.Reap();
    for (const CProcessInfo& info : TakeSnapshot()) {
        EXPECT_NE(info.m_strName, strProgram);
    }
}

TEST(ProcfsTest, ZombieChildIsNotListed) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    CChild child(pid);
    // Waits for the exit but leaves the child unreaped: a zombie.
    siginfo_t info{};
    // Without WNOWAIT this would reap the child, and the test would pass merely because the
    // process is gone.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    const std::string strStat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    ASSERT_NE(strStat.find(") Z "), std::string::npos) << strStat;

    const std::vector<CProcessInfo> vecEntries = TakeSnapshot();
    EXPECT_EQ(FindId(vecEntries, static_cast<uint32_t>(pid)), nullptr);
    // The snapshot still holds this test process, so it did not just fail.
    EXPECT_NE(FindId(vecEntries, static_cast<uint32_t>(getpid())), nullptr);

    // Each source on its own leaves the zombie out too.
    SPlatform platform;
    char szPath[kMaxPath];
    EXPECT_EQ(platform.QueryPath(static_cast<uint32_t>(pid), szPath, kMaxPath), 0u);
    const std::vector<CProcessInfo> vecImageNames = platform.ImageNames();
    EXPECT_EQ(FindId(vecImageNames, static_cast<uint32_t>(pid)), nullptr);
    EXPECT_NE(FindId(vecImageNames, static_cast<uint32_t>(getpid())), nullptr);
}

TEST(ProcfsTest, KernelThreadsAreNotListed) {
    const std::string strKthreadd = ReadFileBytes("/proc/2/stat");
    // In a container with its own process ids, id 2 is absent or an ordinary process, so there is
    // nothing to test.
    if (strKthreadd.find("(kthreadd)") == std::string::npos) {
        GTEST_SKIP() << "kernel threads are not visible in this /proc";
    }
    std::vector<CProcessInfo> vecEntries = TakeSnapshot();
    const std::vector<CProcessInfo> vecImageNames = SPlatform().ImageNames();
    vecEntries.insert(vecEntries.end(), vecImageNames.begin(), vecImageNames.end());
    for (const CProcessInfo& info : vecEntries) {
        EXPECT_NE(info.m_dwProcessId, 2u);
        const std::string strStat =
            ReadFileBytes("/proc/" + std::to_string(info.m_dwProcessId) + "/stat");
        SProcStat stat;
        if (ParseProcStat(strStat.data(), strStat.size(), stat)) {  // else gone meanwhile
            EXPECT_FALSE(stat.IsKernelThread()) << strStat;
        }
    }
}

TEST(ProcfsTest, SourcesAnswerLikeTheSystemFunctions) {
    SPlatform platform;
    EXPECT_EQ(platform.m_bindings.m_dwSourceMask,
              CProcessBindings::kSourcePsapi | CProcessBindings::kSourceToolhelp);
    // Module names match in any case and with or without the extension. Function names are
    // case-sensitive, so "enumprocesses" below is not found.
    EXPECT_NE(platform.m_platform.LoadModule("psapi.DLL"), nullptr);
    EXPECT_NE(platform.m_platform.LoadModule("KERNEL32"), nullptr);
    EXPECT_EQ(platform.m_platform.LoadModule("user32"), nullptr);
    EXPECT_EQ(platform.m_platform.ResolveFunction(platform.m_bindings.m_hPsapi, "enumprocesses"),
              nullptr);

    const uint32_t dwSelf = static_cast<uint32_t>(getpid());
    const std::vector<CProcessInfo> vecImageNames = platform.ImageNames();
    const CProcessInfo* pSelf = FindId(vecImageNames, dwSelf);
    ASSERT_NE(pSelf, nullptr);
    EXPECT_EQ(pSelf->m_strName, CommandNameOf(getpid()));

    // A buffer too small comes back full.
    uint32_t adwIds[1] = {};
    uint32_t cbReturned = 0;
    ASSERT_NE(platform.m_bindings.m_pfnEnumProcesses(adwIds, sizeof(adwIds), &cbReturned), 0);
    // The buffer holds one 4-byte id. A count equal to the buffer size is the only hint that more
    // ids may exist, so a caller must then retry with a larger one.
    EXPECT_EQ(cbReturned, sizeof(adwIds));
    std::vector<uint32_t> vecIds(1 << 16);
    ASSERT_NE(platform.m_bindings.m_pfnEnumProcesses(
                  vecIds.data(), static_cast<uint32_t>(vecIds.size() * 4), &cbReturned),
              0);
    // The count is in bytes, so it is divided by 4 to drop the unused zero entries.
    vecIds.resize(cbReturned / 4);
    EXPECT_NE(std::find(vecIds.begin(), vecIds.end(), dwSelf), vecIds.end());

    // A path too long for the buffer is cut and terminated.
    const std::string strSelf = std::filesystem::read_symlink("/proc/self/exe").string();
    char szPath[kMaxPath];
    // The length leaves out the terminator, so the 8-byte buffer below yields 7. These queries
    // follow a listing and name this process, which is why the first ImageNames further down omits
    // it; moving them would change that result.
    EXPECT_EQ(platform.QueryPath(dwSelf, szPath, kMaxPath), strSelf.size());
    EXPECT_EQ(std::string(szPath), strSelf);
    char szShort[8];
    EXPECT_EQ(platform.QueryPath(dwSelf, szShort, sizeof(szShort)), 7u);
    EXPECT_EQ(std::string(szShort), strSelf.substr(0, 7));
    // No process can have this id: Linux ids stay below 4194304, and as a signed 32-bit pid_t it
    // would be negative.
    EXPECT_EQ(platform.m_platform.OpenProcess(kProcessQueryInformation, false, 4000000000u),
              nullptr);

    // The snapshot that follows a listing leaves out what the path source has
    // named meanwhile (the list would drop those entries anyway); the next
    // one stands on its own again.
    EXPECT_EQ(FindId(platform.ImageNames(), dwSelf), nullptr);
    EXPECT_NE(FindId(platform.ImageNames(), dwSelf), nullptr);
    EXPECT_EQ(platform.m_bindings.m_pfnModule32First(nullptr, nullptr), 0);
}

TEST(ProcfsTest, UnprivilegedSnapshotListsRootProcessUnderItsCommandName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child drops to user nobody (65534) and looks at this "
                        "root-owned process, whose executable path it may not read";
    }
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        // Each failure has its own text, so the comparison in the parent shows what went wrong.
        std::string strAnswer = "<not listed>";
        // The user id must go last: once it has changed, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            strAnswer = "<could not drop privileges>";
        } else {
            const std::vector<CProcessInfo> vecEntries = TakeSnapshot();
            if (const CProcessInfo* pInfo = FindId(vecEntries, static_cast<uint32_t>(getppid()))) {
                strAnswer = pInfo->m_strName;
            }
        }
        const ssize_t nWritten = write(aPipe[1], strAnswer.data(), strAnswer.size());
        // Ends the child here, as it would otherwise return into gtest and run the remaining tests
        // a second time.
        _exit(nWritten == static_cast<ssize_t>(strAnswer.size()) ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    CChild child(pid);
    // read reports the end only when no write end is open. With this one left open, the loop below
    // would never finish.
    close(aPipe[1]);
    std::string strAnswer;
    char szBuffer[512];
    for (ssize_t n; (n = read(aPipe[0], szBuffer, sizeof(szBuffer))) > 0;) {
        strAnswer.append(szBuffer, static_cast<size_t>(n));
    }
    close(aPipe[0]);

    EXPECT_EQ(strAnswer, CommandNameOf(getpid()));
}

}  // namespace
