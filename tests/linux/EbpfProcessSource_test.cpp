/*
 * Runs real child processes under a live CEbpfProcessSource and compares what it tells of their
 * forks, execs and exits with what the test knows from having started and reaped them. The usual
 * path is StartChild, then ReadUntilExit, which polls the source and gathers its events in an
 * SSeen, then Reap, then checks on the events of that process id. The fixture skips its tests
 * where the kernel refuses the program. The last two tests build sources under reduced rights, in
 * processes of their own, to see which rights loading needs.
 */
#include "util/linux/EbpfProcessSource.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/NobodyUser.h"
#include "util/linux/bpf/ProcessEventRecord.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// What a source told of the processes, kept past its next read (an exec's
// facts live only until then).
struct SSeen {
    std::vector<SProcessEvent> vecEvents;
    std::multimap<uint32_t, SExecFacts> mapExecs;

    const SProcessEvent* Find(SProcessEvent::EKind eKind, pid_t pid) const {
        for (const SProcessEvent& event : vecEvents) {
            if (event.eKind == eKind && event.dwProcessId == static_cast<uint32_t>(pid)) {
                return &event;
            }
        }
        return nullptr;
    }
    // Lets a test tell one event from a repeated one, which Find would hide by returning the first
    // match.
    size_t Count(SProcessEvent::EKind eKind, pid_t pid) const {
        size_t nCount = 0;
        for (const SProcessEvent& event : vecEvents) {
            nCount += event.eKind == eKind && event.dwProcessId == static_cast<uint32_t>(pid);
        }
        return nCount;
    }
};

void ReadInto(CEbpfProcessSource& source, SSeen& seen) {
    std::vector<SProcessEvent> vecBatch;
    source.ReadReady(vecBatch);
    for (SProcessEvent event : vecBatch) {
        // The facts are copied out and the pointer cleared, because it would dangle after the next
        // ReadReady. Tests therefore look up exec facts in mapExecs by process id and find pExec
        // null in vecEvents.
        if (event.pExec != nullptr) {
            seen.mapExecs.emplace(event.dwProcessId, *event.pExec);
            event.pExec = nullptr;
        }
        seen.vecEvents.push_back(event);
    }
}

// Reads the source as the event loop would until pid's exit came, or the
// deadline passed.
bool ReadUntilExit(CEbpfProcessSource& source, pid_t pid, SSeen& seen) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (seen.Find(SProcessEvent::kExited, pid) == nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Waits 10 ms at most, so that the deadline is looked at again even when no event comes.
        pollfd ready{source.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            ReadInto(source, seen);
        }
    }
    return true;
}

// The kernel's layout of an argument list: each argument and its NUL.
std::string ArgumentArea(const std::vector<std::string>& vecArgs) {
    std::string strArea;
    for (const std::string& strArg : vecArgs) {
        strArea += strArg;
        strArea += '\0';
    }
    return strArea;
}

// Starts a child that runs fnBody (which execs, or returns its exit code)
// and returns its id; the caller reaps it.
pid_t StartChild(const std::function<int()>& fnBody) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must not return into the test framework, where it would go on as a second copy
        // of the test run. _exit also leaves alone the exit handlers and buffered output inherited
        // from the parent.
        _exit(fnBody());
    }
    return pid;
}

// Returns the raw wait status, not the exit code: exit code 7 comes back as 7 << 8, which is 1792.
// If waitpid fails the result stays -1, which WIFEXITED does not take for a normal exit.
int Reap(pid_t pid) {
    int nStatus = -1;
    waitpid(pid, &nStatus, 0);
    return nStatus;
}

// Replaces the process with pszPath under an empty environment, and returns 127 only if that
// failed. The argument pointers lead into vecArgs, which must stay unchanged until execve has run.
int ExecArgs(const char* pszPath, const std::vector<std::string>& vecArgs) {
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs) {
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vecArgv.push_back(nullptr);
    char* aEnv[] = {nullptr};
    execve(pszPath, vecArgv.data(), aEnv);
    return 127;
}

// Builds a fresh source and an empty record of events for each test. The source is ready before
// the test body starts a child, so the child's fork and exec fall within what it watches.
class EbpfProcessSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pSource = std::make_unique<CEbpfProcessSource>();
        if (!m_pSource->IsReady()) {
            GTEST_SKIP() << "the kernel refused the eBPF process program: " << m_pSource->Failure();
        }
    }
    std::unique_ptr<CEbpfProcessSource> m_pSource;
    SSeen m_seen;
};

TEST_F(EbpfProcessSourceTest, AChildIsRecordedWithItsProgramArgumentsUserParentAndExitStatus) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user 'nobody'";
    }
    const std::vector<std::string> vecArgs = {"sh", "-c", "exit 7", "trellow-marker"};
    const pid_t pid = StartChild([&] {
        // Groups and group id go first, since after setuid the process no longer has the right to
        // change them. Code 120 keeps a failure here apart from the shell's 7 and from ExecArgs'
        // 127.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            return 120;
        }
        return ExecArgs("/bin/sh", vecArgs);
    });
    // The exit is awaited before the child is reaped: as a zombie it still holds its process id,
    // so no other process can mix its events into the lookups.
    ASSERT_TRUE(ReadUntilExit(*m_pSource, pid, m_seen)) << "no exit within the deadline";
    const int nStatus = Reap(pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(WEXITSTATUS(nStatus), 7);

    const SProcessEvent* pFork = m_seen.Find(SProcessEvent::kForked, pid);
    ASSERT_NE(pFork, nullptr);
    EXPECT_EQ(pFork->dwParentId, static_cast<uint32_t>(getpid()));
    ASSERT_EQ(m_seen.mapExecs.count(static_cast<uint32_t>(pid)), 1u);
    const SExecFacts& exec = m_seen.mapExecs.find(static_cast<uint32_t>(pid))->second;
    // /bin/sh is often a symbolic link, while the source names the file that was really opened, so
    // the expected path is resolved first.
    EXPECT_EQ(exec.strPath, std::filesystem::canonical("/bin/sh").string());
    EXPECT_EQ(exec.details.eNameSource, ENameSource::kExe);
    EXPECT_TRUE(exec.details.bHasParent);
    EXPECT_EQ(exec.details.dwParentId, static_cast<uint32_t>(getpid()));
    EXPECT_TRUE(exec.details.bHasUser);
    EXPECT_EQ(exec.details.dwUserId, uid);
    EXPECT_TRUE(exec.details.bHasArgs);
    EXPECT_FALSE(exec.details.bArgsCut);
    // The expected area is "sh", "-c", "exit 7" and "trellow-marker", each with its NUL: 3 + 3 + 7
    // + 15 = 28 bytes.
    EXPECT_EQ(exec.details.strArgs, ArgumentArea(vecArgs));
    const SProcessEvent* pExit = m_seen.Find(SProcessEvent::kExited, pid);
    ASSERT_TRUE(pExit->bHasWaitStatus);
    EXPECT_EQ(pExit->nWaitStatus, nStatus);
    EXPECT_EQ(m_seen.Count(SProcessEvent::kExited, pid), 1u);
}

// A copy of /bin/true in a memfd, named "trellow-memfd".
int TrueInMemfd() {
    const int fdMemory = static_cast<int>(syscall(SYS_memfd_create, "trellow-memfd", 0));
    const int fdTrue = open("/bin/true", O_RDONLY | O_CLOEXEC);
    if (fdMemory < 0 || fdTrue < 0) {
        return -1;
    }
    char aBuffer[65536];
    ssize_t nRead;
    while ((nRead = read(fdTrue, aBuffer, sizeof(aBuffer))) > 0) {
        // A short write counts as a failure, since the copy must be complete to run as a program.
        if (write(fdMemory, aBuffer, static_cast<size_t>(nRead)) != nRead) {
            return -1;
        }
    }
    close(fdTrue);
    return fdMemory;
}

TEST_F(EbpfProcessSourceTest, AFailedExecLendsNoNameToTheMemfdProgramThatRunsNext) {
    // The decoy's exec opens its file, then fails on an argument longer
    // than the kernel takes (E2BIG); the memfd's runs.
    const pid_t pid = StartChild([] {
        const int fdMemory = TrueInMemfd();
        if (fdMemory < 0) {
            return 121;
        }
        // With 4 KiB pages Linux takes at most 131072 bytes for a single argument, so 200000 are
        // refused. The check of errno below makes sure that this was the reason, and not a missing
        // /bin/sleep, which would fail before any file was opened.
        ExecArgs("/bin/sleep", {"sleep", std::string(200000, 'x')});
        if (errno != E2BIG) {
            return 122;
        }
        char aArg0[] = "trellow-memfd-true";
        char* aArgv[] = {aArg0, nullptr};
        char* aEnv[] = {nullptr};
        fexecve(fdMemory, aArgv, aEnv);
        return 123;
    });
    ASSERT_TRUE(ReadUntilExit(*m_pSource, pid, m_seen)) << "no exit within the deadline";
    const int nStatus = Reap(pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(WEXITSTATUS(nStatus), 0) << "the child's steps failed (121-123)";
    // One exec and no more: the failed attempt must leave no record of its own, and its file name
    // must not show up in the one that follows.
    ASSERT_EQ(m_seen.mapExecs.count(static_cast<uint32_t>(pid)), 1u);
    const SExecFacts& exec = m_seen.mapExecs.find(static_cast<uint32_t>(pid))->second;
    EXPECT_EQ(exec.strPath, "/memfd:trellow-memfd");
    EXPECT_EQ(exec.details.strArgs, ArgumentArea({"trellow-memfd-true"}));
}

TEST_F(EbpfProcessSourceTest, ExecveatAndFexecveAreRecordedByTheFileTheyOpened) {
    // Neither call hands the kernel a full path: execveat gets the name "true" relative to an open
    // folder, fexecve just an open file. The recorded path therefore has to come from the file
    // itself.
    struct SCase {
        const char* pszName;
        std::function<void(char**, char**)> fnExec;
    };
    const std::vector<SCase> vecCases = {
        {"execveat",
         [](char** aArgv, char** aEnv) {
             const int fdFolder = open("/bin", O_RDONLY | O_DIRECTORY);
             syscall(SYS_execveat, fdFolder, "true", aArgv, aEnv, 0);
         }},
        {"fexecve",
         [](char** aArgv, char** aEnv) {
             const int fdTrue = open("/bin/true", O_RDONLY);
             fexecve(fdTrue, aArgv, aEnv);
         }},
    };
    for (const SCase& test : vecCases) {
        SCOPED_TRACE(test.pszName);
        const std::string strMarker = std::string("trellow-") + test.pszName;
        const pid_t pid = StartChild([&] {
            char* aArgv[] = {const_cast<char*>(strMarker.c_str()), nullptr};
            char* aEnv[] = {nullptr};
            test.fnExec(aArgv, aEnv);
            return 127;
        });
        ASSERT_TRUE(ReadUntilExit(*m_pSource, pid, m_seen)) << "no exit within the deadline";
        // A raw status of 0 proves that the exec worked and the program ended well; a failed exec
        // would fall through to 127 and give 127 << 8.
        EXPECT_EQ(Reap(pid), 0);
        ASSERT_EQ(m_seen.mapExecs.count(static_cast<uint32_t>(pid)), 1u);
        const SExecFacts& exec = m_seen.mapExecs.find(static_cast<uint32_t>(pid))->second;
        EXPECT_EQ(exec.strPath, std::filesystem::canonical("/bin/true").string());
        EXPECT_EQ(exec.details.strArgs, ArgumentArea({strMarker}));
    }
}

TEST_F(EbpfProcessSourceTest, ArgumentsAreWholeUpToTheBoundAndCutAndMarkedPastIt) {
    struct SCase {
        size_t nArgs;  // of 30,000 bytes each
        bool bCut;
    };
    // With "true" and its NUL the areas are 5 + n * 30001 bytes long: 30006, 60007 and 120009. The
    // first two stay below the 64 KiB that the bound has to reach, the last goes past it.
    for (const SCase& test : {SCase{1, false}, SCase{2, false}, SCase{4, true}}) {
        SCOPED_TRACE(test.nArgs);
        std::vector<std::string> vecArgs = {"true"};
        for (size_t n = 0; n < test.nArgs; ++n) {
            // A letter of its own for each argument makes pieces joined in the wrong order
            // visible. 30000 bytes also stay well below the kernel's limit for a single argument.
            vecArgs.push_back(std::string(30000, static_cast<char>('a' + n)));
        }
        const std::string strArea = ArgumentArea(vecArgs);
        const pid_t pid = StartChild([&] { return ExecArgs("/bin/true", vecArgs); });
        ASSERT_TRUE(ReadUntilExit(*m_pSource, pid, m_seen)) << "no exit within the deadline";
        EXPECT_EQ(Reap(pid), 0);
        ASSERT_EQ(m_seen.mapExecs.count(static_cast<uint32_t>(pid)), 1u);
        const SProcessDetails& details =
            m_seen.mapExecs.find(static_cast<uint32_t>(pid))->second.details;
        EXPECT_EQ(details.bArgsCut, test.bCut);
        if (test.bCut) {
            EXPECT_EQ(details.strArgs.size(), static_cast<size_t>(TRELLOW_ARGS_MOST));
            EXPECT_GE(details.strArgs.size(), 64u * 1024);
            // What is kept must be the exact start of the area, cut at the bound even in the
            // middle of an argument.
            EXPECT_EQ(details.strArgs, strArea.substr(0, TRELLOW_ARGS_MOST));
        } else {
            EXPECT_EQ(details.strArgs, strArea);
        }
    }
}

TEST_F(EbpfProcessSourceTest, EventsLostToAFullBufferAreCountedOnce) {
    EXPECT_EQ(m_pSource->TakeLost(), 0u);
    // Unread, more than the buffer holds (2 MiB): each exec sends 65 KiB
    // of its arguments.
    constexpr int kExecs = 100;
    char szTrue[] = "true";
    // Long enough to fill the source's share of the arguments, yet below the 131072 bytes that
    // Linux allows one argument with 4 KiB pages. 100 execs of 65 KiB make 6500 KiB, about three
    // times the buffer.
    std::string strLong(100000, 'x');
    char* aArgv[] = {szTrue, strLong.data(), nullptr};
    char* aEnv[] = {nullptr};
    std::vector<pid_t> vecChildren(kExecs, -1);
    for (pid_t& pid : vecChildren) {
        ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, aArgv, aEnv), 0);
    }
    // All children are reaped before the source is asked anything, so the buffer has had its whole
    // load while nobody read from it.
    for (const pid_t pid : vecChildren) {
        ASSERT_EQ(Reap(pid), 0);
    }
    EXPECT_GT(m_pSource->TakeLost(), 0u);
    // Taking the count also resets it; a second call would otherwise report the same loss again.
    EXPECT_EQ(m_pSource->TakeLost(), 0u);
    // What the buffer held is still read, in one batch.
    ReadInto(*m_pSource, m_seen);
    EXPECT_FALSE(m_seen.mapExecs.empty());
}

// Builds a process whose leader ends while a second thread lives on, held by a read on a pipe. No
// exit may be told while that thread is waiting, and exactly one once the parent closes the pipe
// and lets it go.
TEST_F(EbpfProcessSourceTest, AProcessEndsWithItsLastThreadNotWithItsLeader) {
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = StartChild([&] {
        // The child has to give up its copy of the write end, or its thread would never see end of
        // file when the parent closes the other copy.
        close(aPipe[1]);
        pthread_t thread;
        static int s_nReadFd;
        // The thread's function is a lambda without captures, as pthread_create needs a plain
        // function pointer, so the descriptor reaches it through a static variable.
        s_nReadFd = aPipe[0];
        // Both threads leave by the raw exit system call, which ends the calling thread alone.
        // Returning from the leader's body would lead to _exit, which ends every thread of the
        // process at once.
        pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
                char c;
                while (read(s_nReadFd, &c, 1) > 0) {
                }
                // This thread alone, the last one: the process ends here.
                syscall(SYS_exit, 0);
                return nullptr;
            },
            nullptr);
        // The leader leaves first, with a status of its own.
        syscall(SYS_exit, 5);
        return 0;
    });
    close(aPipe[0]);
    // The leader has ended once it is a zombie; the process has not.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::string strState;
    while (strState.find("State:\tZ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        ReadInto(*m_pSource, m_seen);
        strState.clear();
        const int fdStatus = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY);
        char aBuffer[4096];
        const ssize_t nRead = fdStatus >= 0 ? read(fdStatus, aBuffer, sizeof(aBuffer)) : 0;
        if (nRead > 0) {
            strState.assign(aBuffer, static_cast<size_t>(nRead));
        }
        if (fdStatus >= 0) {
            close(fdStatus);
        }
        // With no descriptors to watch, poll is just a pause of 1 ms between two looks at the
        // state.
        poll(nullptr, 0, 1);
    }
    ASSERT_NE(strState.find("State:\tZ"), std::string::npos) << "the leader did not end";
    // Reads once more after the zombie was seen, so that an exit wrongly told for the leader would
    // be in m_seen by the time of the check.
    ReadInto(*m_pSource, m_seen);
    EXPECT_EQ(m_seen.Find(SProcessEvent::kExited, pid), nullptr);
    // This closes the last write end: the thread's read returns 0 and the thread leaves.
    close(aPipe[1]);
    ASSERT_TRUE(ReadUntilExit(*m_pSource, pid, m_seen)) << "no exit within the deadline";
    const int nStatus = Reap(pid);
    // The two threads left with different codes, 5 and 0, so the expected status is the one
    // waitpid gave and not a fixed number.
    EXPECT_EQ(m_seen.Find(SProcessEvent::kExited, pid)->nWaitStatus, nStatus);
    EXPECT_EQ(m_seen.Count(SProcessEvent::kExited, pid), 1u);
}

}  // namespace

namespace {

TEST(EbpfProcessSourceRights, WithoutRightsTheKernelRefusesTheProgramAndTheSourceSaysWhy) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root and a user 'nobody'";
    }
    // 0: refused with a reason; 1: loaded; 2: refused without one.
    const int nOutcome = RunAsUser(uid, gid, [] {
        CEbpfProcessSource source;
        // A refusal with an empty reason gives 2 and fails the test just as a successful load
        // does.
        return source.IsReady() ? 1 : source.Failure().empty() ? 2 : 0;
    });
    EXPECT_EQ(nOutcome, 0);
}

// Keeps only the capabilities given, for the calling thread.
bool KeepOnlyCapabilities(const std::vector<int>& vecKept) {
    // The pid in the header stays 0, which means the calling thread. Version 3 takes two data
    // elements of 32 bits each: CAP_BPF, number 39, is bit 7 of element 1. Whatever is not listed
    // is dropped from the permitted set too and cannot be raised again, so call this only in a
    // process made for it.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct aData[2] = {};
    for (const int nCapability : vecKept) {
        const auto nBit = static_cast<__u32>(1u << (nCapability % 32));
        aData[nCapability / 32].permitted |= nBit;
        aData[nCapability / 32].effective |= nBit;
    }
    return syscall(SYS_capset, &header, aData) == 0;
}

TEST(EbpfProcessSourceRights, CapBpfAndCapPerfmonAreEnoughAndCapBpfAloneIsNot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to choose the capabilities";
    }
    {
        // Tries the load with the rights the test itself has. If that fails, the kernel is the
        // obstacle and the cases below would say nothing about capabilities.
        CEbpfProcessSource probe;
        if (!probe.IsReady()) {
            GTEST_SKIP() << "the kernel refused the eBPF process program: " << probe.Failure();
        }
    }
    struct SCase {
        std::vector<int> vecKept;
        bool bLoads;
    };
    for (const SCase& test : {SCase{{CAP_BPF, CAP_PERFMON}, true}, SCase{{CAP_BPF}, false},
                              SCase{{CAP_PERFMON}, false}}) {
        SCOPED_TRACE(test.vecKept.size() == 2     ? "both"
                     : test.vecKept[0] == CAP_BPF ? "CAP_BPF"
                                                  : "CAP_PERFMON");
        // 0: loaded, 1: refused, 2: the capabilities could not be set.
        const pid_t pid = StartChild([&] {
            // Runs in the child, because the dropped capabilities are gone for good and the next
            // case needs them again.
            if (!KeepOnlyCapabilities(test.vecKept)) {
                return 2;
            }
            return CEbpfProcessSource().IsReady() ? 0 : 1;
        });
        const int nStatus = Reap(pid);
        ASSERT_TRUE(WIFEXITED(nStatus));
        // Code 2 equals neither expected value, so a failed capset cannot pass for a refused load.
        EXPECT_EQ(WEXITSTATUS(nStatus), test.bLoads ? 0 : 1);
    }
}

}  // namespace
