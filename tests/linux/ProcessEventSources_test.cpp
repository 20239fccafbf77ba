#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "util/linux/FanotifyExecWatcher.h"
#include "util/linux/InotifyStartProbe.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcConnector.h"
#include "util/ProcessDetails.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);
constexpr uid_t kNobody = 65534;

using EventList = std::vector<SProcessEvent>;

// Reads the source as an event loop would until the condition holds for
// everything read so far, or the deadline passes.
bool ReadUntil(IProcessEventSource& source, EventList& vecEvents,
               const std::function<bool(const EventList&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition(vecEvents)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd ready{source.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            source.ReadReady(vecEvents);
        }
    }
    return true;
}

bool Has(const EventList& vecEvents, SProcessEvent::EKind eKind, pid_t pid) {
    const SProcessEvent wanted{eKind, static_cast<uint32_t>(pid)};
    return std::find(vecEvents.begin(), vecEvents.end(), wanted) != vecEvents.end();
}

// A child that lives until its pipe is closed (Release), or runs a program.
class CChild {
public:
    CChild() {
        int aPipe[2];
        if (pipe(aPipe) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(aPipe[1]);
            char c;
            while (read(aPipe[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(aPipe[0]);
        m_nWriteFd = aPipe[1];
    }
    explicit CChild(const std::vector<const char*>& vecArgv) {
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<char*> vecArgs;
            for (const char* pszArg : vecArgv) {
                vecArgs.push_back(const_cast<char*>(pszArg));
            }
            vecArgs.push_back(nullptr);
            execv(vecArgs[0], vecArgs.data());
            _exit(127);
        }
    }
    ~CChild() {
        Release();
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    pid_t Pid() const { return m_pid; }
    void Release() {
        if (m_nWriteFd >= 0) {
            close(m_nWriteFd);
            m_nWriteFd = -1;
        }
    }
    // Waits for the exit without reaping it: the id stays taken.
    void WaitExited() const {
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
    }

private:
    pid_t m_pid = -1;
    int m_nWriteFd = -1;
};

// Runs check in a child process as user nobody; its text comes back ("ok"
// when all went well, else what went wrong).
std::string RunAsNobody(const std::function<std::string()>& check) {
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return "<no pipe>";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        std::string strAnswer = "<could not drop privileges>";
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
            strAnswer = check();
        }
        const ssize_t nWritten = write(aPipe[1], strAnswer.data(), strAnswer.size());
        _exit(nWritten == static_cast<ssize_t>(strAnswer.size()) ? 0 : 1);
    }
    close(aPipe[1]);
    std::string strAnswer;
    char szBuffer[256];
    for (ssize_t n; (n = read(aPipe[0], szBuffer, sizeof(szBuffer))) > 0;) {
        strAnswer.append(szBuffer, static_cast<size_t>(n));
    }
    close(aPipe[0]);
    waitpid(pid, nullptr, 0);
    return strAnswer;
}

// ------------------------------------------------------------ pidfd exits

TEST(PidfdExitWatcherTest, ReportsTheExitOfAWatchedProcessOnly) {
    CPidfdExitWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    CChild watched;
    CChild other;
    ASSERT_TRUE(watcher.Watch(watched.Pid()));
    EXPECT_TRUE(watcher.Watch(watched.Pid()));  // again: no second descriptor
    ASSERT_TRUE(watcher.Watch(other.Pid()));
    watcher.Unwatch(other.Pid());
    EventList vecEvents;
    watcher.ReadReady(vecEvents);
    EXPECT_TRUE(vecEvents.empty());

    other.Release();
    other.WaitExited();
    watched.Release();
    ASSERT_TRUE(ReadUntil(watcher, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, watched.Pid());
    }));
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kExited, other.Pid()));
    EXPECT_EQ(vecEvents.size(), 1u);
    EXPECT_FALSE(watcher.IsWatched(watched.Pid()));
}

TEST(PidfdExitWatcherTest, DeclinesPastItsBudgetAndRaisesTheSoftLimit) {
    CPidfdExitWatcher watcher(2);
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

    CChild first, second, third;
    EXPECT_TRUE(watcher.Watch(first.Pid()));
    EXPECT_TRUE(watcher.Watch(second.Pid()));
    EXPECT_FALSE(watcher.Watch(third.Pid()));
    watcher.Unwatch(first.Pid());
    EXPECT_TRUE(watcher.Watch(third.Pid()));
}

TEST(PidfdExitWatcherTest, DeclinesAnIdThatIsGone) {
    CPidfdExitWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_FALSE(watcher.Watch(pid));
}

TEST(PidfdExitWatcherTest, WorksWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody([] {
                  CPidfdExitWatcher watcher;
                  CChild child;
                  if (!watcher.IsReady() || !watcher.Watch(child.Pid())) {
                      return std::string("<not watched>");
                  }
                  child.Release();
                  EventList vecEvents;
                  return ReadUntil(watcher, vecEvents,
                                   [&](const EventList& vecSoFar) {
                                       return Has(vecSoFar, SProcessEvent::kExited, child.Pid());
                                   })
                             ? std::string("ok")
                             : std::string("<no exit>");
              }),
              "ok");
}

// ------------------------------------------------------ process connector

TEST(ProcConnectorTest, ReportsAnExecAndTheExitOfTheProcess) {
    CProcConnector connector;
    if (!connector.IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    CChild child({"/bin/sh", "-c", "exit 0"});
    EventList vecEvents;
    EXPECT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, child.Pid()) &&
               Has(vecSoFar, SProcessEvent::kExited, child.Pid());
    }));
    const auto itStart =
        std::find(vecEvents.begin(), vecEvents.end(),
                  SProcessEvent{SProcessEvent::kStarted, static_cast<uint32_t>(child.Pid())});
    const auto itExit =
        std::find(vecEvents.begin(), vecEvents.end(),
                  SProcessEvent{SProcessEvent::kExited, static_cast<uint32_t>(child.Pid())});
    EXPECT_LT(itStart, itExit);
}

TEST(ProcConnectorTest, ReportsNoForkWithoutExecNorThreadExits) {
    CProcConnector connector;
    if (!connector.IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    CChild forkOnly;
    forkOnly.Release();
    EventList vecEvents;
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, forkOnly.Pid());
    }));
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kStarted, forkOnly.Pid()));
}

TEST(ProcConnectorTest, NamesTheForkParentAndTellsHowEachProcessEnded) {
    CProcConnector connector;
    if (!connector.IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    CChild exits3({"/bin/sh", "-c", "exit 3"});
    CChild killed({"/bin/sleep", "60"});
    EventList vecEvents;
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, killed.Pid());
    }));
    kill(killed.Pid(), SIGKILL);
    const auto find = [&](SProcessEvent::EKind eKind, pid_t pid) {
        return std::find_if(vecEvents.begin(), vecEvents.end(), [&](const SProcessEvent& event) {
            return event.eKind == eKind && event.dwProcessId == static_cast<uint32_t>(pid);
        });
    };
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, exits3.Pid()) &&
               Has(vecSoFar, SProcessEvent::kExited, killed.Pid());
    }));
    for (const pid_t pid : {exits3.Pid(), killed.Pid()}) {
        const auto itFork = find(SProcessEvent::kForked, pid);
        ASSERT_NE(itFork, vecEvents.end());
        EXPECT_EQ(itFork->dwParentId, static_cast<uint32_t>(getpid()));
        EXPECT_LT(itFork, find(SProcessEvent::kStarted, pid));
    }
    const auto itExit3 = find(SProcessEvent::kExited, exits3.Pid());
    ASSERT_TRUE(itExit3->bHasWaitStatus);
    EXPECT_EQ(SExitStatus::FromWaitStatus(itExit3->nWaitStatus),
              (SExitStatus{SExitStatus::kCode, 3}));
    const auto itKilled = find(SProcessEvent::kExited, killed.Pid());
    ASSERT_TRUE(itKilled->bHasWaitStatus);
    EXPECT_EQ(SExitStatus::FromWaitStatus(itKilled->nWaitStatus),
              (SExitStatus{SExitStatus::kSignal, SIGKILL}));
}

TEST(ProcConnectorTest, IsRefusedWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody([] {
                  return CProcConnector().IsReady() ? std::string("<ready>")
                                                    : std::string("refused");
              }),
              "refused");
}

// ------------------------------------------------------ fanotify exec paths

TEST(FanotifyExecWatcherTest, NotesTheProgramAStartedProcessRunsNotItsLoader) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    char szProgram[4096];
    ASSERT_NE(realpath("/bin/sleep", szProgram), nullptr);
    CChild child({"/bin/sleep", "0.05"});
    std::string strPath;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    EventList vecEvents;
    while (!watcher.TakeExecPath(static_cast<uint32_t>(child.Pid()), strPath) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watcher.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            watcher.ReadReady(vecEvents);
        }
    }
    EXPECT_EQ(strPath, szProgram);
    EXPECT_TRUE(vecEvents.empty());
    // Taken once: the loader's later open did not leave a second path.
    child.WaitExited();
    watcher.ReadReady(vecEvents);
    EXPECT_FALSE(watcher.TakeExecPath(static_cast<uint32_t>(child.Pid()), strPath));
}

TEST(FanotifyExecWatcherTest, IsRefusedWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody([] {
                  return CFanotifyExecWatcher().IsReady() ? std::string("<ready>")
                                                          : std::string("refused");
              }),
              "refused");
}

// ------------------------------------------------------ inotify start probe

// A dynamically linked program opens the loader's cache and its libraries.
std::string ProbeFindsAStartedProgram() {
    CInotifyStartProbe probe;
    if (!probe.IsReady()) {
        return "<probe not ready>";
    }
    CChild child({"/bin/sleep", "0.2"});
    EventList vecEvents;
    return ReadUntil(probe, vecEvents,
                     [&](const EventList& vecSoFar) {
                         return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
                     })
               ? "ok"
               : "<start not reported>";
}

TEST(InotifyStartProbeTest, FindsAStartedProgram) {
    EXPECT_EQ(ProbeFindsAStartedProgram(), "ok");
}

TEST(InotifyStartProbeTest, KeepsFindingProgramsStartedOneAfterAnother) {
    CInotifyStartProbe probe;
    ASSERT_TRUE(probe.IsReady());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CChild child({"/bin/sleep", "0.2"});
        const SProcessEvent started{SProcessEvent::kStarted, static_cast<uint32_t>(child.Pid())};
        EventList vecEvents;
        ASSERT_TRUE(ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
            return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
        }));
        // More opens while the probe's follow-up is still due; then the
        // follow-up, after which nothing is due any more.
        const int nFd = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
        if (nFd >= 0) {
            close(nFd);
        }
        ASSERT_TRUE(ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
            return std::count(vecSoFar.begin(), vecSoFar.end(), started) >= 2;
        }));
    }
}

TEST(InotifyStartProbeTest, FindsAStartedProgramWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody(ProbeFindsAStartedProgram), "ok");
}

TEST(InotifyStartProbeTest, ReportsAProcessAgainWhenItExecsAnotherProgram) {
    CInotifyStartProbe probe;
    ASSERT_TRUE(probe.IsReady());
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Waits for its cue, then becomes another program under its id.
        close(aPipe[1]);
        char c;
        if (read(aPipe[0], &c, 1) == 1) {
            execl("/bin/sleep", "/bin/sleep", "0.2", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(aPipe[0]);
    const auto dwPid = static_cast<uint32_t>(pid);
    EventList vecEvents;
    // Opening a watched file asks for a probe, which finds the new child;
    // its follow-up reports it once more.
    const int nFd = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
    if (nFd >= 0) {
        close(nFd);
    }
    const bool bFoundTwice = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return std::count(vecSoFar.begin(), vecSoFar.end(),
                          SProcessEvent{SProcessEvent::kStarted, dwPid}) >= 2;
    });
    vecEvents.clear();
    const bool bCued = write(aPipe[1], "x", 1) == 1;
    const bool bFoundAfterExec = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, pid);
    });
    close(aPipe[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(bFoundTwice);
    EXPECT_TRUE(bCued);
    EXPECT_TRUE(bFoundAfterExec);
}

TEST(InotifyStartProbeTest, WatchesTheFoldersProgramsAreOpenedFrom) {
    const CInotifyStartProbe::SFolders folders = CInotifyStartProbe::DefaultFolders();
    const std::vector<std::string>& vecLoaded = folders.vecLoaded;
    const std::vector<std::string>& vecPrograms = folders.vecPrograms;
    EXPECT_NE(std::find(vecLoaded.begin(), vecLoaded.end(), "/etc"), vecLoaded.end());
    EXPECT_NE(std::find(vecPrograms.begin(), vecPrograms.end(), "/usr/bin"), vecPrograms.end());
    EXPECT_EQ(CInotifyStartProbe({{"/no/such/folder"}, {}}).IsReady(), false);
}

TEST(InotifyStartProbeTest, ReportsProcessesNotTheirThreads) {
    CInotifyStartProbe probe({{}, {"/etc"}});
    ASSERT_TRUE(probe.IsReady());
    // A thread's id comes from the same counter as a process's.
    std::promise<pid_t> threadId;
    std::promise<void> done;
    std::thread thread([&] {
        threadId.set_value(gettid());
        done.get_future().wait();
    });
    const pid_t tid = threadId.get_future().get();
    CChild child;
    const int nFd = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
    if (nFd >= 0) {
        close(nFd);
    }
    EventList vecEvents;
    const bool bFound = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
    });
    done.set_value();
    thread.join();
    ASSERT_TRUE(bFound);
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kStarted, tid));
}

}  // namespace
