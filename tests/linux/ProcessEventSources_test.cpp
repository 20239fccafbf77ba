/*
 * Runs the sources of process events against real children, and the connector also against
 * datagrams built by hand. Some sources add events to a list whenever their descriptor polls
 * ready; the fanotify and taskstats ones instead keep what they learn under a process id and hand
 * it out once. A source is opened before the child it is to notice, as it tells of nothing
 * earlier. To show that an event does not come, a test waits for a later event and then looks at
 * what was read before it. Where a test finds that the kernel or the rights do not allow a source,
 * it is skipped.
 */
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/LeaderlessChild.h"
#include "support/ScratchDir.h"
#include "util/linux/Capabilities.h"
#include "util/linux/FanotifyExecWatcher.h"
#include "util/linux/InotifyStartProbe.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcCommandName.h"
#include "util/linux/ProcConnector.h"
#include "util/linux/TaskstatsEnds.h"
#include "util/ProcessDetails.h"

namespace {

// Bounds only a failing wait: one that succeeds returns as soon as its event is read.
constexpr auto kDeadline = std::chrono::seconds(10);
// The usual id of user nobody on Linux, used as the group id too.
constexpr uid_t kNobody = 65534;

using EventList = std::vector<SProcessEvent>;

// Reads the source as an event loop would until the condition holds for
// everything read so far, or the deadline passes.
bool ReadUntil(IProcessEventSource& source, EventList& vecEvents,
               const std::function<bool(const EventList&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // The condition is tried before the first read, so events left in the list by an earlier call
    // count as well. A caller that wants only new ones has to clear the list first.
    while (!condition(vecEvents)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd ready{source.ReadyFd(), POLLIN, 0};
        // Waits 10 ms at most, so the deadline is looked at again even while the descriptor stays
        // quiet.
        if (poll(&ready, 1, 10) > 0) {
            source.ReadReady(vecEvents);
        }
    }
    return true;
}

// What the kernel would say of a program run under that file name.
SExecWitness CommandWitness(const std::string& strCommand) {
    // Only the command name is set, not the file, so a path is judged by its file name alone. The
    // name is cut to the length the kernel keeps.
    SExecWitness witness;
    witness.bHasCommand = true;
    witness.strCommand = strCommand.substr(0, SExecWitness::kCommandBytes);
    return witness;
}

// Matches by kind and id. The wanted event carries no wait status, yet it equals an exit that has
// one, so the status has to be checked apart.
bool Has(const EventList& vecEvents, SProcessEvent::EKind eKind, pid_t pid) {
    const SProcessEvent wanted{eKind, static_cast<uint32_t>(pid)};
    return std::find(vecEvents.begin(), vecEvents.end(), wanted) != vecEvents.end();
}

// A child that lives until its pipe is closed (Release), or runs a program.
class CChild {
public:
    // The child sits in read until every copy of the pipe's write end is closed. A child forked
    // later inherits the copy this process holds, so of two such children the one made first ends
    // only after the other has ended too, or when it is killed.
    CChild() {
        int aPipe[2];
        if (pipe(aPipe) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // The child's own copy of the write end has to go, or its read would never see the end
            // of the pipe.
            close(aPipe[1]);
            char c;
            while (read(aPipe[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(aPipe[0]);
        m_nWriteFd = aPipe[1];
    }
    // No pipe is made here: the write end stays -1 and Release does nothing. The status 127 marks
    // an exec that failed, as it does in a shell.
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
    // Kills a child that still runs, then reaps it. A child that has ended but was not reaped is
    // not touched by the signal, and the waitpid frees its id.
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
    // The check runs in a fork because dropping root cannot be undone and the other tests still
    // need it. The answer comes back as text through a pipe, since expectations that fail in the
    // child would not count in this process.
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return "<no pipe>";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        std::string strAnswer = "<could not drop privileges>";
        // The user id goes last: once it is changed, the process may no longer change its groups.
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
            strAnswer = check();
        }
        const ssize_t nWritten = write(aPipe[1], strAnswer.data(), strAnswer.size());
        // Leaves without running the test program's own exit work, which belongs to the parent.
        _exit(nWritten == static_cast<ssize_t>(strAnswer.size()) ? 0 : 1);
    }
    // Closed before reading: while this process held a write end of its own, the loop below would
    // never reach the end. A child that dies early leaves an empty answer, which is why success
    // has to be a word.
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
    // Nothing has ended yet, so this has to return at once with no events and not block.
    watcher.ReadReady(vecEvents);
    EXPECT_TRUE(vecEvents.empty());

    // The other child ends first because it was forked second and holds a copy of the watched
    // child's write end; until it is gone, releasing the watched one would not end it.
    other.Release();
    other.WaitExited();
    watched.Release();
    ASSERT_TRUE(ReadUntil(watcher, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, watched.Pid());
    }));
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kExited, other.Pid()));
    // One event in all: watching the same id twice does not report its end twice. The watch is
    // gone with the report, as the next line checks.
    EXPECT_EQ(vecEvents.size(), 1u);
    EXPECT_FALSE(watcher.IsWatched(watched.Pid()));
}

TEST(PidfdExitWatcherTest, DeclinesPastItsBudgetAndRaisesTheSoftLimit) {
    // A budget of two, so the third watch has to be declined though the system has descriptors
    // left.
    CPidfdExitWatcher watcher(2);
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Each watched process costs a descriptor, so the soft limit is raised to the hard one. It is
    // a limit of the whole process and stays raised for the tests after this one.
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

    CChild first, second, third;
    EXPECT_TRUE(watcher.Watch(first.Pid()));
    EXPECT_TRUE(watcher.Watch(second.Pid()));
    EXPECT_FALSE(watcher.Watch(third.Pid()));
    // The budget counts the watches held now, not those ever made: giving one up makes room for
    // the third child.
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
    // Once reaped, the id names no process any more, so there is nothing to open a pidfd on.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_FALSE(watcher.Watch(pid));
}

TEST(PidfdExitWatcherTest, TellsWhileARowItWasAskedToWatchIsNotWatched) {
    // With room for one, the first child takes the place and the second is declined.
    // WatchesEveryOne is to turn false when a process asked for could not be watched, and true
    // again when that process is taken back.
    CPidfdExitWatcher watcher(1);
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    CChild first, second;
    EXPECT_TRUE(watcher.WatchesEveryOne());
    watcher.WatchProcess(static_cast<uint32_t>(first.Pid()));
    EXPECT_TRUE(watcher.WatchesEveryOne());
    // Past the budget: its end would go unseen.
    watcher.WatchProcess(static_cast<uint32_t>(second.Pid()));
    EXPECT_FALSE(watcher.WatchesEveryOne());
    // Its row ended (a listing saw it go): nothing is left unwatched.
    watcher.UnwatchProcess(static_cast<uint32_t>(second.Pid()));
    EXPECT_TRUE(watcher.WatchesEveryOne());

    // Gone before its watch.
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    // Frees the only place first, so that the decline that follows comes from the missing process
    // and not from the budget.
    watcher.UnwatchProcess(static_cast<uint32_t>(first.Pid()));
    watcher.WatchProcess(static_cast<uint32_t>(pid));
    EXPECT_FALSE(watcher.WatchesEveryOne());
    watcher.UnwatchProcess(static_cast<uint32_t>(pid));
    EXPECT_TRUE(watcher.WatchesEveryOne());
}

// Whether the running kernel is at least major.minor.
bool KernelAtLeast(int nMajor, int nMinor) {
    utsname name{};
    int nHave = 0;
    int nHaveMinor = 0;
    // Compares numbers and not text, so 6.8 counts as older than 6.15. A release that does not
    // begin with two numbers counts as too old.
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &nHave, &nHaveMinor) == 2 &&
           (nHave > nMajor || (nHave == nMajor && nHaveMinor >= nMinor));
}

// The end of the watched process, with its wait status; "" when all is as
// expected, else what went wrong (tests run it as root and as nobody).
std::string CheckEndOfLeaderlessChild() {
    CPidfdExitWatcher watcher;
    if (!watcher.IsReady()) {
        return "<no pidfd>";
    }
    // Traceable by this user, as the programs it starts are.
    prctl(PR_SET_DUMPABLE, 1);
    // Declared after the watcher and before the marker. Its first thread has to have ended before
    // the watch is asked for, so the watch is made on a process that goes on without that thread.
    CLeaderlessChild child;
    if (!child.WaitLeaderEnded() || !watcher.Watch(child.Pid())) {
        return "<not watched>";
    }
    // A process watched and ended after the first thread's end: its end is
    // read with anything that was ready before.
    CChild marker;
    if (!watcher.Watch(marker.Pid())) {
        return "<marker not watched>";
    }
    marker.Release();
    EventList vecEvents;
    if (!ReadUntil(watcher, vecEvents, [&](const EventList& vecSoFar) {
            return Has(vecSoFar, SProcessEvent::kExited, marker.Pid());
        })) {
        return "<no end of the marker>";
    }
    // The marker's end was read by now, so an early end of this process would be in the list as
    // well.
    if (Has(vecEvents, SProcessEvent::kExited, child.Pid())) {
        return "ended with its first thread";
    }
    child.Release();
    if (!ReadUntil(watcher, vecEvents, [&](const EventList& vecSoFar) {
            return Has(vecSoFar, SProcessEvent::kExited, child.Pid());
        })) {
        return "<no end>";
    }
    // Only the marker and this child are watched, and the marker's end was already in the list, so
    // the last event is the child's.
    const SProcessEvent& end = vecEvents.back();
    if (!end.bHasWaitStatus) {
        return "ended without its status";
    }
    const SExitStatus status = SExitStatus::FromWaitStatus(end.nWaitStatus);
    return status == SExitStatus{SExitStatus::kCode, CLeaderlessChild::kExitCode}
               ? ""
               : "ended with status " + std::to_string(end.nWaitStatus);
}

TEST(PidfdExitWatcherTest, ReportsTheEndOfAProcessWhenItsLastThreadEnds) {
    if (!CPidfdExitWatcher().IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    EXPECT_EQ(CheckEndOfLeaderlessChild(), "");
    if (geteuid() == 0) {
        // The same check runs again without root, as telling the status may depend on what the
        // user may see of the process.
        EXPECT_EQ(RunAsNobody([] {
                      const std::string strProblem = CheckEndOfLeaderlessChild();
                      // The check answers with an empty text when all went well, but so does a
                      // child that died without a word; the word sets the two apart.
                      return strProblem.empty() ? std::string("ok") : strProblem;
                  }),
                  "ok");
    }
}

// How a watched process ended, whether its parent reaps it before the
// watcher reads or after; not known for a process this user may not trace
// until it is reaped.
TEST(PidfdExitWatcherTest, TellsHowAWatchedProcessEnded) {
    CPidfdExitWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    // bReapFirst lets the parent collect the status before the watcher reads, so the watcher can
    // no longer get it from a waiting process.
    struct SCase {
        const char* pszWhat;
        std::vector<const char*> vecArgv;
        bool bReapFirst;
        SExitStatus expected;
    };
    const std::vector<SCase> vecCases = {
        {"exit 3, waiting", {"/bin/sh", "-c", "exit 3"}, false, {SExitStatus::kCode, 3}},
        {"exit 0, waiting", {"/bin/sh", "-c", "exit 0"}, false, {SExitStatus::kCode, 0}},
        {"killed, waiting", {"/bin/sh", "-c", "kill -9 $$"}, false, {SExitStatus::kSignal, 9}},
        {"exit 3, reaped", {"/bin/sh", "-c", "exit 3"}, true, {SExitStatus::kCode, 3}},
    };
    for (const SCase& c : vecCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bReapFirst && !KernelAtLeast(6, 15)) {
            continue;  // a reaped process's status comes from Linux 6.15 on
        }
        // Watched while it runs or once it has ended: a pidfd takes either.
        CChild child(c.vecArgv);
        // The pidfd is opened before any reaping: it goes on naming this process afterwards, while
        // the id alone would find nothing.
        ASSERT_TRUE(watcher.Watch(child.Pid()));
        child.WaitExited();
        if (c.bReapFirst) {
            // From here on the id is free, and the status has to come through the pidfd the
            // watcher holds.
            ASSERT_EQ(waitpid(child.Pid(), nullptr, 0), child.Pid());
        }
        EventList vecEvents;
        ASSERT_TRUE(ReadUntil(watcher, vecEvents, [&](const EventList& vecSoFar) {
            return Has(vecSoFar, SProcessEvent::kExited, child.Pid());
        }));
        ASSERT_TRUE(vecEvents.back().bHasWaitStatus);
        EXPECT_EQ(SExitStatus::FromWaitStatus(vecEvents.back().nWaitStatus), c.expected);
    }
}

TEST(PidfdExitWatcherTest, WorksWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody([] {
                  // Opened in the child, after the rights are dropped: a watcher made as root and
                  // inherited would not show that an ordinary user can have one.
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
    // Listens before the child is forked, as the kernel sends an event only to those listening at
    // that time.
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
    // The list keeps the order of reading, so the smaller iterator is the earlier event: the start
    // has to come before the exit.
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
    // The exit comes after anything else the child could cause, so once it is read, a start would
    // have been read too. That makes the missing start below a finding and not a matter of time.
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
    // The kill waits for the exec: a child killed before it would have no start to compare with
    // its fork further down.
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, killed.Pid());
    }));
    kill(killed.Pid(), SIGKILL);
    // Gives the whole event, so its parent and wait status can be read. The result points into
    // vecEvents and is lost when a read adds to the list, so it is used only after the last
    // ReadUntil.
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
        // The parent is this test process, which forked both children.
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
                  // The connector is made inside the child, after the rights are dropped, as its
                  // opening is what has to be refused.
                  return CProcConnector().IsReady() ? std::string("<ready>")
                                                    : std::string("refused");
              }),
              "refused");
}

// A datagram as the connector sends it: one netlink message holding one
// process event; nCut takes bytes off the event's stated length.
std::vector<char> ConnectorDatagram(proc_event event, uint32_t dwSequence, size_t nCut = 0,
                                    uint32_t dwStatedExtra = 0) {
    // Sized for a whole event whatever nCut is, so the copy of the event below stays inside the
    // buffer; the resize at the end takes off what was cut.
    std::vector<char> vecData(NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_event)), 0);
    auto* pHeader = reinterpret_cast<nlmsghdr*>(vecData.data());
    pHeader->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event) - nCut);
    pHeader->nlmsg_type = NLMSG_DONE;
    cn_msg message{};
    message.id.idx = CN_IDX_PROC;
    message.id.val = CN_VAL_PROC;
    message.seq = dwSequence;
    // dwStatedExtra raises this inner length alone. With 64, the event claims 64 bytes more than
    // the netlink message around it holds.
    message.len = static_cast<uint16_t>(sizeof(proc_event) - nCut + dwStatedExtra);
    std::memcpy(vecData.data() + NLMSG_HDRLEN, &message, sizeof(message));
    // The event begins at byte 36, after 16 bytes of netlink header and 20 of cn_msg. Its 64-bit
    // time stamp wants a multiple of 8, so it is copied and not written through a pointer.
    std::memcpy(vecData.data() + NLMSG_HDRLEN + sizeof(cn_msg), &event, sizeof(event));
    vecData.resize(pHeader->nlmsg_len);
    return vecData;
}

// Thread id and process id are the same here, as after a real exec, where the calling thread takes
// over the process's id. The CPU matters to the count of lost events, which follows each CPU's
// numbers apart.
proc_event ExecEvent(uint32_t dwId, uint32_t dwCpu = 0) {
    proc_event event{};
    event.what = proc_event::PROC_EVENT_EXEC;
    event.cpu = dwCpu;
    event.event_data.exec.process_pid = static_cast<__kernel_pid_t>(dwId);
    event.event_data.exec.process_tgid = static_cast<__kernel_pid_t>(dwId);
    return event;
}

// Hands the bytes to the connector without a socket, so the tests built on it need no rights and
// do not ask whether the connector is ready.
EventList Read(CProcConnector& connector, const std::vector<char>& vecData) {
    EventList vecEvents;
    connector.ReadDatagram(vecData.data(), vecData.size(), vecEvents);
    return vecEvents;
}

// Each length that a datagram states has to fit the one around it. Cutting all but 20 bytes leaves
// the event's 16-byte head and 4 of the 8 bytes that hold an exec's two ids, so it must not be
// read as an exec.
TEST(ProcConnectorTest, ReadsOnlyMessagesOfAValidLength) {
    CProcConnector connector;
    const EventList vecExec{{SProcessEvent::kStarted, 42}};
    EXPECT_EQ(Read(connector, ConnectorDatagram(ExecEvent(42), 1)), vecExec);
    // The event's data cut short of what an exec carries.
    EXPECT_TRUE(
        Read(connector, ConnectorDatagram(ExecEvent(42), 2, sizeof(proc_event) - 20)).empty());
    // A stated length past the end of the message.
    EXPECT_TRUE(Read(connector, ConnectorDatagram(ExecEvent(42), 3, 0, 64)).empty());
    // A netlink length past the end of the datagram.
    std::vector<char> vecLong = ConnectorDatagram(ExecEvent(42), 4);
    // Only the stated length grows; the vector keeps its size, so the message claims 64 bytes that
    // are not there.
    reinterpret_cast<nlmsghdr*>(vecLong.data())->nlmsg_len += 64;
    EXPECT_TRUE(Read(connector, vecLong).empty());
    // A datagram shorter than a netlink header.
    EXPECT_TRUE(Read(connector, std::vector<char>(8, 0)).empty());
}

TEST(ProcConnectorTest, CountsTheEventsLostFromTheGapsInTheirNumbers) {
    CProcConnector connector;
    // Numbers run for each CPU on its own, and the first one from a CPU only sets its start. One
    // count over both would take the step from 10 to 500 for a loss.
    Read(connector, ConnectorDatagram(ExecEvent(1, 0), 10));
    Read(connector, ConnectorDatagram(ExecEvent(2, 1), 500));
    Read(connector, ConnectorDatagram(ExecEvent(3, 0), 11));
    EXPECT_EQ(connector.TakeLost(), 0u);
    Read(connector, ConnectorDatagram(ExecEvent(4, 0), 15));   // 12, 13, 14 lost
    Read(connector, ConnectorDatagram(ExecEvent(5, 1), 502));  // 501 lost
    // CPU 0 went from 11 to 15 and misses 3, CPU 1 from 500 to 502 and misses 1, which makes 4.
    // Taking the count sets it back to 0, as the next line shows.
    EXPECT_EQ(connector.TakeLost(), 4u);
    EXPECT_EQ(connector.TakeLost(), 0u);
}

TEST(ProcConnectorTest, ReportsForksOfProcessesAndKeepsTheCommandNamesTheySet) {
    CProcConnector connector;
    // The child's two ids tell a process from a thread: 70 in 70 is a new process, 73 in 70 a
    // thread of it. Only the first kind is to be reported as a fork.
    auto fork = [](uint32_t dwChild, uint32_t dwChildTgid) {
        proc_event event{};
        event.what = proc_event::PROC_EVENT_FORK;
        event.event_data.fork.child_pid = static_cast<__kernel_pid_t>(dwChild);
        event.event_data.fork.child_tgid = static_cast<__kernel_pid_t>(dwChildTgid);
        return event;
    };
    proc_event comm{};
    comm.what = proc_event::PROC_EVENT_COMM;
    comm.event_data.comm.process_pid = 70;
    comm.event_data.comm.process_tgid = 70;
    std::memcpy(comm.event_data.comm.comm, "worker-0123456789", 16);  // no terminator
    EXPECT_EQ(Read(connector, ConnectorDatagram(fork(70, 70), 1)),
              (EventList{{SProcessEvent::kForked, 70}}));
    EXPECT_TRUE(Read(connector, ConnectorDatagram(fork(73, 70), 2)).empty());  // a thread
    EXPECT_TRUE(Read(connector, ConnectorDatagram(comm, 3)).empty());
    std::string strCommand;
    ASSERT_TRUE(connector.CommandName(70, strCommand));
    // The field's 16 bytes are all used, so the name ends with the field and not at a zero byte.
    // The last character of the longer text was never copied.
    EXPECT_EQ(strCommand, "worker-012345678");
    EXPECT_FALSE(connector.CommandName(71, strCommand));
    // A new program: the name the old one set is gone.
    Read(connector, ConnectorDatagram(ExecEvent(70), 4));
    EXPECT_FALSE(connector.CommandName(70, strCommand));
    EXPECT_EQ(connector.TakeLost(), 0u);
}

// nWaitStatus has the form wait gives: 5 << 8 is an exit with code 5, and a plain 9 is a death by
// signal 9.
proc_event ExitEvent(uint32_t dwThread, uint32_t dwProcess, int nWaitStatus) {
    proc_event event{};
    event.what = proc_event::PROC_EVENT_EXIT;
    event.event_data.exit.process_pid = static_cast<__kernel_pid_t>(dwThread);
    event.event_data.exit.process_tgid = static_cast<__kernel_pid_t>(dwProcess);
    event.event_data.exit.exit_code = static_cast<__u32>(nWaitStatus);
    return event;
}

// A connector whose look at a thread group reads a scripted table (nothing
// known of an id not in it) and counts the looks.
struct SScriptedGroups {
    std::map<uint32_t, SThreadGroup> m_mapGroups;
    // Counts the looks, so a test can also show that none was made where the events alone tell
    // enough.
    int m_nLooks = 0;
    uint32_t m_dwSequence = 0;
    CProcConnector m_connector;

    SScriptedGroups() {
        // The reader holds this object's address, so the struct has to stay where it was made: a
        // copy's connector would go on reading the first one's table.
        m_connector.SetThreadGroupReader([this](uint32_t dwProcessId) {
            ++m_nLooks;
            const auto it = m_mapGroups.find(dwProcessId);
            return it != m_mapGroups.end() ? it->second : SThreadGroup();
        });
    }
    EventList Read(const proc_event& event) {
        // Each event gets the next number, so no loss is seen unless a test moves m_dwSequence
        // itself. The colons reach the free function, which this method's name hides.
        return ::Read(m_connector, ConnectorDatagram(event, ++m_dwSequence));
    }
};

// Other threads still run, so there is no status yet. The opposite, {false, true, status}, stands
// for a group that has ended and waits to be reaped with that status.
constexpr SThreadGroup kThreadsRun{true, false, 0};

// The end of the thread whose id is the process's own does not end the process while others run.
// Here 80 goes first, then 81, and both give nothing; the table then says the group is over, and
// the end of 82 becomes the end of process 80 with code 5.
TEST(ProcConnectorTest, EndsAProcessWithItsLastThreadNotItsFirst) {
    SScriptedGroups script;
    // The first thread ends (pthread_exit) while another runs on.
    script.m_mapGroups[80] = kThreadsRun;
    EXPECT_TRUE(script.Read(ExitEvent(80, 80, 0)).empty());
    // A thread ends, another still runs.
    EXPECT_TRUE(script.Read(ExitEvent(81, 80, 5 << 8)).empty());
    // The last one: the process ends with the status its parent gets.
    script.m_mapGroups[80] = SThreadGroup{false, true, 5 << 8};
    const EventList vecEnd = script.Read(ExitEvent(82, 80, 5 << 8));
    ASSERT_EQ(vecEnd, (EventList{{SProcessEvent::kExited, 80}}));
    ASSERT_TRUE(vecEnd[0].bHasWaitStatus);
    EXPECT_EQ(SExitStatus::FromWaitStatus(vecEnd[0].nWaitStatus),
              (SExitStatus{SExitStatus::kCode, 5}));
    // Threads ending after it (a group exit ends them all at once) end
    // nothing more.
    EXPECT_TRUE(script.Read(ExitEvent(83, 80, 5 << 8)).empty());
    // The threads of a process whose first thread runs are not looked at.
    const int nLooks = script.m_nLooks;
    // Thread 91 belongs to process 90, whose first thread has not been seen to end. That alone
    // says the process goes on.
    EXPECT_TRUE(script.Read(ExitEvent(91, 90, 0)).empty());
    EXPECT_EQ(script.m_nLooks, nLooks);
    EXPECT_EQ(script.m_connector.TakeLost(), 0u);
}

// Equal child ids make a process, differing ones a thread of dwChildProcess. The parent defaults
// to 1 for the tests that do not look at it.
proc_event ForkEvent(uint32_t dwChild, uint32_t dwChildProcess, uint32_t dwParentProcess = 1) {
    proc_event event{};
    event.what = proc_event::PROC_EVENT_FORK;
    event.event_data.fork.parent_tgid = static_cast<__kernel_pid_t>(dwParentProcess);
    event.event_data.fork.child_pid = static_cast<__kernel_pid_t>(dwChild);
    event.event_data.fork.child_tgid = static_cast<__kernel_pid_t>(dwChildProcess);
    return event;
}

TEST(ProcConnectorTest, AProcessKnownToRunOneThreadEndsWithItWithoutALookAtProc) {
    SScriptedGroups script;
    // Were they looked at, each would seem to run on.
    script.m_connector.SetThreadGroupReader([&script](uint32_t) {
        ++script.m_nLooks;
        return kThreadsRun;
    });
    // A look would answer that threads still run and so give no event. The exit therefore proves
    // that none was made, and its status 3 << 8 can only be the one in the event.
    const auto Ends = [&script](uint32_t dwId) {
        const EventList vecEvents = script.Read(ExitEvent(dwId, dwId, 3 << 8));
        return vecEvents == EventList{{SProcessEvent::kExited, dwId}} &&
               vecEvents[0].nWaitStatus == (3 << 8);
    };
    // Forked, or exec'd, and no thread made since.
    script.Read(ForkEvent(120, 120));
    // Its fork was never seen, but an exec leaves a process with a single thread, which is as good
    // a start for the count.
    script.Read(ExecEvent(121));
    script.Read(ForkEvent(122, 122));
    script.Read(ExecEvent(122));
    EXPECT_TRUE(Ends(120));
    EXPECT_TRUE(Ends(121));
    EXPECT_TRUE(Ends(122));
    EXPECT_EQ(script.m_nLooks, 0);
    // A thread made, a process never seen forked, one forked before events
    // were lost: asked.
    script.Read(ForkEvent(130, 130));
    // Thread 131 is made in process 130, so the end of 130's first thread no longer settles the
    // matter.
    script.Read(ForkEvent(131, 130, 130));
    script.Read(ForkEvent(150, 150));
    // The next event seems to follow three lost ones. Any of them could have been a new thread of
    // 150, so what was known of it no longer holds.
    script.m_dwSequence += 3;
    for (const uint32_t dwId : {130u, 140u, 150u}) {
        EXPECT_TRUE(script.Read(ExitEvent(dwId, dwId, 0)).empty()) << dwId;
    }
    // One look for each of the three ids, and none left over from the processes above.
    EXPECT_EQ(script.m_nLooks, 3);
}

TEST(ProcConnectorTest, TakesTheWaitStatusTheKernelKeepsForTheParent) {
    struct SCase {
        const char* pszWhat;
        SThreadGroup group;  // as read at the first thread's end
        int nEventStatus;
        int nExpected;
    };
    // The status is the group's when that is not 0, else the one in the event. With a group at 5
    // << 8 and an event at 0 it is 5 << 8; with a group at 0 and an event at 3 << 8 it is 3 << 8.
    // With both at 0, it is a plain exit 0.
    const SCase cases[] = {
        // The others ended before the first thread's end was read: the
        // group's code (exit 5) is kept with the waiting first thread.
        {"group ended meanwhile", {false, true, 5 << 8}, 0, 5 << 8},
        {"killed", {false, true, SIGKILL}, SIGKILL, SIGKILL},
        // Reaped already, or hidden from this reader: the thread's own.
        {"reaped", {}, 3 << 8, 3 << 8},
        {"not traceable", {false, true, 0}, 3 << 8, 3 << 8},
        {"exit 0", {false, true, 0}, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        SScriptedGroups script;
        script.m_mapGroups[80] = c.group;
        const EventList vecEnd = script.Read(ExitEvent(80, 80, c.nEventStatus));
        ASSERT_EQ(vecEnd, (EventList{{SProcessEvent::kExited, 80}}));
        ASSERT_TRUE(vecEnd[0].bHasWaitStatus);
        EXPECT_EQ(vecEnd[0].nWaitStatus, c.nExpected);
    }
}

TEST(ProcConnectorTest, AProcessWithoutItsFirstThreadMayExecOrLoseItsIdToANewOne) {
    SScriptedGroups script;
    script.m_mapGroups[100] = kThreadsRun;
    script.m_mapGroups[110] = kThreadsRun;
    // Both first threads end while others run, so both processes are kept as going on without
    // theirs. The two then part ways: 100 execs, and 110 comes back as a new process.
    EXPECT_TRUE(script.Read(ExitEvent(100, 100, 0)).empty());
    EXPECT_TRUE(script.Read(ExitEvent(110, 110, 0)).empty());
    // A remaining thread execs: the process goes on under its id, and the
    // threads the exec ended end nothing.
    EXPECT_EQ(script.Read(ExecEvent(100)), (EventList{{SProcessEvent::kStarted, 100}}));
    // The table now knows nothing of 100, which at the end of a thread would pass for a process
    // that is gone. That thread 102 still ends nothing shows that the exec took 100 off the kept
    // ones.
    script.m_mapGroups.erase(100);
    EXPECT_TRUE(script.Read(ExitEvent(102, 100, SIGKILL)).empty());
    // A new process under the id: the old one has ended, its last end lost.
    const EventList vecEvents = script.Read(ForkEvent(110, 110));
    // The order counts: the old process has to be gone from a list before the new one comes in
    // under the same id.
    ASSERT_EQ(vecEvents, (EventList{{SProcessEvent::kExited, 110}, {SProcessEvent::kForked, 110}}));
    // The status would have come with the last thread's exit, which was never read, so none is
    // made up.
    EXPECT_FALSE(vecEvents[0].bHasWaitStatus);
}

TEST(ProcConnectorTest, ForgetsProcessesWithoutTheirFirstThreadPastABoundAsLost) {
    SScriptedGroups script;
    script.m_connector.SetThreadGroupReader([](uint32_t) { return kThreadsRun; });
    // Fills the store exactly: as threads run on in each process, every first thread's end leaves
    // one entry, and none is lost up to the bound.
    for (uint32_t dwId = 1; dwId <= CProcConnector::kMostLeadersEnded; ++dwId) {
        script.Read(ExitEvent(dwId, dwId, 0));
    }
    EXPECT_EQ(script.m_connector.TakeLost(), 0u);
    script.Read(
        ExitEvent(CProcConnector::kMostLeadersEnded + 1, CProcConnector::kMostLeadersEnded + 1, 0));
    // Entries given up mean ends that will not be reported. They are told through the same count
    // as lost events, so the caller learns that its picture may have gaps.
    EXPECT_EQ(script.m_connector.TakeLost(), 1u);
    // The ones forgotten end with nothing more; the last one noted still does.
    script.m_connector.SetThreadGroupReader([](uint32_t) { return SThreadGroup(); });
    // The reader now knows of no group, so a thread's end finishes any process still kept. Process
    // 1 is no longer among them and gives nothing. The thread ids lie far above the process ids
    // used, so neither is taken for a first thread.
    EXPECT_TRUE(script.Read(ExitEvent(100000000, 1, 0)).empty());
    EXPECT_EQ(script.Read(ExitEvent(100000001, CProcConnector::kMostLeadersEnded + 1, 0)),
              (EventList{{SProcessEvent::kExited, CProcConnector::kMostLeadersEnded + 1}}));
}

// The real kernel: a child's first thread ends while another runs on; the
// process is not reported as ended until the other one ends it with exit 5.
TEST(ProcConnectorTest, ReportsTheEndOfAProcessWhenItsLastThreadEnds) {
    CProcConnector connector;
    if (!connector.IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    CLeaderlessChild child;
    ASSERT_TRUE(child.WaitLeaderEnded());
    // A process started and ended after the first thread's end is reported
    // after it: once its end is read, so is everything before.
    CChild marker;
    marker.Release();
    EventList vecEvents;
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, marker.Pid());
    }));
    // The kernel did send an exit for the first thread before the marker's; it must not have been
    // passed on as the end of the process.
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kExited, child.Pid()));
    child.Release();
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kExited, child.Pid());
    }));
    const auto itEnd =
        std::find(vecEvents.begin(), vecEvents.end(),
                  SProcessEvent{SProcessEvent::kExited, static_cast<uint32_t>(child.Pid())});
    ASSERT_TRUE(itEnd->bHasWaitStatus);
    EXPECT_EQ(SExitStatus::FromWaitStatus(itEnd->nWaitStatus),
              (SExitStatus{SExitStatus::kCode, CLeaderlessChild::kExitCode}));
    // The kernel sends an exit for each thread, but the list may hold only one end for the
    // process.
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(),
                         SProcessEvent{SProcessEvent::kExited, child.Id()}),
              1);
}

TEST(ProcConnectorTest, IgnoresMessagesThatDoNotComeFromTheKernel) {
    CProcConnector connector;
    if (!connector.IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    const int nSenderFd = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    ASSERT_GE(nSenderFd, 0);
    sockaddr_nl self{};
    // The port stays 0, so bind lets the kernel choose one. The message then comes from a port
    // other than 0, which is the kernel's own and what the connector can tell the sender by.
    self.nl_family = AF_NETLINK;
    ASSERT_EQ(bind(nSenderFd, reinterpret_cast<sockaddr*>(&self), sizeof(self)), 0);
    sockaddr_nl target{};
    target.nl_family = AF_NETLINK;
    target.nl_pid = connector.Port();
    // Far above the highest id Linux hands out, 4194304, so no real exec can be mistaken for it.
    // The casts to pid_t and back in Has keep the value.
    constexpr uint32_t kForgedId = 3999999999u;
    const std::vector<char> vecForged = ConnectorDatagram(ExecEvent(kForgedId), 1);
    const ssize_t nSent = sendto(nSenderFd, vecForged.data(), vecForged.size(), 0,
                                 reinterpret_cast<sockaddr*>(&target), sizeof(target));
    close(nSenderFd);
    // The message has to have gone out whole, or its absence below would show nothing.
    ASSERT_EQ(nSent, static_cast<ssize_t>(vecForged.size()));
    // A real exec after it: once that is read, so is the forged one.
    CChild child({"/bin/sh", "-c", "exit 0"});
    EventList vecEvents;
    ASSERT_TRUE(ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
    }));
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kStarted, static_cast<pid_t>(kForgedId)));
}

TEST(ProcConnectorTest, KeepsReportingOnceTheRightToListenIsDropped) {
    if (!CProcConnector().IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    // In a child, as the capabilities of the whole test must stay.
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        // Opened while the right is still there. The kernel asks for it when listening begins, and
        // this test shows that reading goes on without it.
        CProcConnector connector;
        // Dropped for real: a connector opened now is refused.
        const bool bDropped = DropCapabilities({CAP_NET_ADMIN}) && !HasCapability(CAP_NET_ADMIN) &&
                              !CProcConnector().IsReady();
        CChild child({"/bin/sh", "-c", "exit 0"});
        EventList vecEvents;
        const bool bReported = ReadUntil(connector, vecEvents, [&](const EventList& vecSoFar) {
            return Has(vecSoFar, SProcessEvent::kStarted, child.Pid()) &&
                   Has(vecSoFar, SProcessEvent::kExited, child.Pid());
        });
        // One letter tells the parent which step failed, the drop before the events, as a failure
        // noted by the test library in this fork would not reach the parent's results.
        const char chAnswer = !bDropped ? 'd' : !bReported ? 'r' : 'k';
        _exit(write(aPipe[1], &chAnswer, 1) == 1 ? 0 : 1);
    }
    // With its own write end closed, the parent reads 0 bytes if the child dies before answering,
    // and does not wait forever.
    close(aPipe[1]);
    char chAnswer = '?';
    const ssize_t nRead = read(aPipe[0], &chAnswer, 1);
    close(aPipe[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(nRead, 1);
    EXPECT_EQ(chAnswer, 'k') << "d: not dropped, r: no events after the drop";
    // The test's own process keeps its rights.
    EXPECT_TRUE(HasCapability(CAP_NET_ADMIN));
}

// ------------------------------------------------------ fanotify exec paths

TEST(FanotifyExecWatcherTest, NotesTheProgramAStartedProcessRunsNotItsLoader) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    char szProgram[4096];
    // The expected path is resolved, as /bin may be a link to /usr/bin and the program a link
    // itself, while the kernel names the file that was opened.
    ASSERT_NE(realpath("/bin/sleep", szProgram), nullptr);
    CChild child({"/bin/sleep", "0.05"});
    const auto dwChild = static_cast<uint32_t>(child.Pid());
    // Every open of its exec (the program, and its loader unless ignored)
    // has been queued once it has ended.
    child.WaitExited();
    EventList vecEvents;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (watcher.KeptOpens(dwChild) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watcher.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            watcher.ReadReady(vecEvents);
        }
    }
    // Reads once more after the first open was kept, so that a second one, the loader's, would
    // show in the count below.
    watcher.ReadReady(vecEvents);
    // The loader (a dynamic program's) was not even reported.
    EXPECT_EQ(watcher.KeptOpens(dwChild), 1u);
    std::string strPath;
    EXPECT_TRUE(watcher.TakeExecPath(dwChild, CommandWitness("sleep"), strPath));
    EXPECT_EQ(strPath, szProgram);
    // This source adds no events to the list: it only keeps paths until they are asked for by id.
    EXPECT_TRUE(vecEvents.empty());
    // Taken once.
    EXPECT_FALSE(watcher.TakeExecPath(dwChild, CommandWitness("sleep"), strPath));
}

TEST(FanotifyExecWatcherTest, FollowsAFilesystemMountedAfterItStarted) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    CScratchDir dir;
    if (mount("trellow-test", dir.Root().c_str(), "tmpfs", MS_NOSUID, "size=8m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // The watcher sees the mount and marks the new filesystem.
    const bool bToldOfMount = watcher.FollowMounts();
    // A change of mounts is told once; without another one there is nothing to follow.
    EXPECT_FALSE(watcher.FollowMounts());  // once
    EventList vecEvents;
    pollfd ready{watcher.ReadyFd(), POLLIN, 0};
    const std::string strProgram = dir.Path("true-copy");
    // Errors are not checked here: without the copy the exec fails, no path is found and the
    // comparison at the end tells.
    std::error_code error;
    std::filesystem::copy_file("/bin/true", strProgram, error);
    std::filesystem::permissions(strProgram, std::filesystem::perms::owner_all, error);
    std::string strPath;
    {
        CChild child({strProgram.c_str()});
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        // Taking the path is itself the test of the loop, as it can be taken only once. The loop
        // ends with strPath filled, or empty at the deadline.
        while (!watcher.TakeExecPath(static_cast<uint32_t>(child.Pid()),
                                     CommandWitness("true-copy"), strPath) &&
               std::chrono::steady_clock::now() < deadline) {
            if (poll(&ready, 1, 10) > 0) {
                watcher.ReadReady(vecEvents);
            }
        }
    }
    // The child is gone by now, and the mount has to go before the scratch folder is removed. The
    // results are checked afterwards.
    umount2(dir.Root().c_str(), MNT_DETACH);
    EXPECT_TRUE(bToldOfMount);
    EXPECT_EQ(strPath, strProgram);
}

TEST(FanotifyExecWatcherTest, ForgetsThePathOfAProcess) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    // An exec that fails for its arguments' size leaves its path behind.
    const std::string strHuge(200 * 1024, 'x');
    const pid_t pid = fork();
    if (pid == 0) {
        // One argument of 204800 bytes is over the 131072 Linux allows with 4 KiB pages. The exec
        // therefore opens the program's file, which is reported, and then returns with E2BIG.
        execl("/bin/true", "/bin/true", strHuge.c_str(), static_cast<char*>(nullptr));
        _exit(errno == E2BIG ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "the exec did not fail";
    EventList vecEvents;
    pollfd ready{watcher.ReadyFd(), POLLIN, 0};
    // Makes sure that the open was there to be read; else the path would be missing below without
    // having been forgotten.
    ASSERT_GT(poll(&ready, 1, 10000), 0);
    watcher.ReadReady(vecEvents);
    watcher.ForgetProcess(static_cast<uint32_t>(pid));
    std::string strPath;
    EXPECT_FALSE(watcher.TakeExecPath(static_cast<uint32_t>(pid), CommandWitness("true"), strPath))
        << strPath;
}

// A copy of the program in a memory file, which no filesystem of the mount
// table holds; -1 when it could not be made.
int MemoryFileCopy(const char* pszProgram, const char* pszName) {
    const int nFd = memfd_create(pszName, MFD_CLOEXEC);
    const int nSource = open(pszProgram, O_RDONLY | O_CLOEXEC);
    char szBuffer[65536];
    ssize_t nRead = 0;
    // nRead ends at 0 when the source was read to its end and at -1 when a read or a write failed.
    // The check after the loop decides by it whether the copy is whole.
    while (nFd >= 0 && nSource >= 0 && (nRead = read(nSource, szBuffer, sizeof(szBuffer))) > 0) {
        if (write(nFd, szBuffer, static_cast<size_t>(nRead)) != nRead) {
            nRead = -1;
            break;
        }
    }
    if (nSource >= 0) {
        close(nSource);
    }
    if (nFd >= 0 && (nSource < 0 || nRead < 0)) {
        close(nFd);
        return -1;
    }
    return nFd;
}

// Reads the watcher until it keeps an open for the process.
bool ReadUntilKept(CFanotifyExecWatcher& watcher, uint32_t dwProcessId) {
    EventList vecEvents;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (watcher.KeptOpens(dwProcessId) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watcher.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            watcher.ReadReady(vecEvents);
        }
    }
    // Asked once more, so an open kept in the very last turn counts even when the deadline has
    // passed.
    return watcher.KeptOpens(dwProcessId) != 0;
}

TEST(FanotifyExecWatcherTest, LendsThePathOfAFailedExecToNoOtherProgram) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    const int nMemoryFd = MemoryFileCopy("/bin/true", "trellow-exec");
    ASSERT_GE(nMemoryFd, 0) << std::strerror(errno);
    // The exec of the decoy opens it, then fails for its arguments' size;
    // the program that runs comes from a memory file, whose exec opens
    // nothing that is watched.
    const std::string strHuge(200 * 1024, 'x');
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/true", "/bin/true", strHuge.c_str(), static_cast<char*>(nullptr));
        // The arguments call the program by the decoy's name, but the command name comes from the
        // file that was run. That name is what keeps the decoy's path from fitting.
        char* aArgs[] = {const_cast<char*>("true"), nullptr};
        char* aEnvironment[] = {nullptr};
        fexecve(nMemoryFd, aArgs, aEnvironment);
        _exit(127);
    }
    close(nMemoryFd);
    siginfo_t info{};
    // Waits without reaping, so that the command name can still be read from /proc; the waitpid
    // below lets the id go.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    std::string strCommand;
    const bool bRead = ReadCommandName(static_cast<uint32_t>(pid), strCommand);
    const bool bKept = ReadUntilKept(watcher, static_cast<uint32_t>(pid));
    waitpid(pid, nullptr, 0);
    // Checked only after the child is reaped, so a failed assertion leaves no process behind. A
    // status of 127 means that the second exec failed too.
    ASSERT_EQ(info.si_status, 0) << "the program in the memory file did not run";
    ASSERT_TRUE(bRead);
    ASSERT_TRUE(bKept) << "the decoy's open was not reported";
    std::string strPath;
    EXPECT_FALSE(
        watcher.TakeExecPath(static_cast<uint32_t>(pid), CommandWitness(strCommand), strPath))
        << strPath << " lent to the program named " << strCommand;
}

TEST(FanotifyExecWatcherTest, NamesTheProgramByItsFileWhereTheKernelToldIt) {
    CFanotifyExecWatcher watcher;
    if (!watcher.IsReady()) {
        GTEST_SKIP() << "fanotify is not allowed here (needs CAP_SYS_ADMIN)";
    }
    char szProgram[4096];
    ASSERT_NE(realpath("/bin/sleep", szProgram), nullptr);
    struct stat sleepFile {};
    struct stat otherFile {};
    ASSERT_EQ(stat(szProgram, &sleepFile), 0);
    ASSERT_EQ(stat("/bin/true", &otherFile), 0);
    struct SCase {
        // A reference, as both files are read once before the loop and outlive the cases.
        const struct stat& file;
        const char* pszCommand;
        bool bNamed;
    };
    // The file decides, whatever the command name says.
    for (const SCase& test : {SCase{sleepFile, "other", true}, SCase{otherFile, "sleep", false}}) {
        SCOPED_TRACE(test.pszCommand);
        CChild child({"/bin/sleep", "0.01"});
        child.WaitExited();
        ASSERT_TRUE(ReadUntilKept(watcher, static_cast<uint32_t>(child.Pid())));
        // The witness carries a name and a file that disagree. The file of sleep with the name
        // other has to give the path; the file of true with the name sleep has to be refused,
        // though the name alone would fit.
        SExecWitness witness = CommandWitness(test.pszCommand);
        witness.bHasFile = true;
        witness.nDevice = static_cast<uint64_t>(test.file.st_dev);
        witness.nInode = static_cast<uint64_t>(test.file.st_ino);
        std::string strPath;
        EXPECT_EQ(watcher.TakeExecPath(static_cast<uint32_t>(child.Pid()), witness, strPath),
                  test.bNamed);
        // A refusal leaves the caller's string as it was, here empty.
        EXPECT_EQ(strPath, test.bNamed ? szProgram : "");
    }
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

// ------------------------------------------------------ taskstats ends

constexpr const char* kTaskstatsRefused =
    "taskstats is not allowed here (needs CAP_NET_ADMIN in the initial namespaces and a kernel "
    "built with it)";

// Reads the records until the process's is there; false at the deadline.
bool ReadUntilEnded(CTaskstatsEnds& ends, uint32_t dwProcessId, SExecWitness& witness) {
    EventList vecEvents;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        // Reads before the first poll, so records that are already queued are taken without a
        // wait.
        ends.ReadReady(vecEvents);
        if (ends.TakeEndedProgram(dwProcessId, witness)) {
            // Found, but a success only if no process events were added along the way: this source
            // answers when asked and puts nothing in the list.
            return vecEvents.empty();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd ready{ends.ReadyFd(), POLLIN, 0};
        // The result does not matter, as the loop reads again either way; the poll only keeps it
        // from spinning.
        poll(&ready, 1, 10);
    }
}

TEST(TaskstatsEndsTest, TellsTheCommandNameAndProgramFileOfAReapedProcess) {
    CTaskstatsEnds ends;
    if (!ends.IsReady()) {
        GTEST_SKIP() << kTaskstatsRefused;
    }
    struct stat program {};
    ASSERT_EQ(stat("/bin/true", &program), 0);
    pid_t pid = -1;
    {
        CChild child({"/bin/true"});
        pid = child.Pid();
        // Needed before the scope ends: the destructor's SIGKILL could otherwise strike before the
        // exec, and the record would name the test program.
        child.WaitExited();
    }  // reaped
    SExecWitness witness;
    // The process is reaped, so /proc no longer knows it and the record is the only witness left.
    ASSERT_TRUE(ReadUntilEnded(ends, static_cast<uint32_t>(pid), witness));
    EXPECT_TRUE(witness.bHasCommand);
    EXPECT_EQ(witness.strCommand, "true");
    // Linux 6.0 and later name the program file.
    EXPECT_TRUE(witness.bHasFile);
    EXPECT_EQ(witness.nDevice, static_cast<uint64_t>(program.st_dev));
    EXPECT_EQ(witness.nInode, static_cast<uint64_t>(program.st_ino));
    // Taken once.
    EXPECT_FALSE(ends.TakeEndedProgram(static_cast<uint32_t>(pid), witness));
}

TEST(TaskstatsEndsTest, KeepsNoRecordOfAThreadButOfTheProcess) {
    CTaskstatsEnds ends;
    if (!ends.IsReady()) {
        GTEST_SKIP() << kTaskstatsRefused;
    }
    // The thread's record is queued before the join returns.
    pid_t tidThread = 0;
    // Written by the thread and read after the join, which orders the two, so a plain variable
    // will do.
    std::thread thread([&tidThread] { tidThread = gettid(); });
    thread.join();
    pid_t pid = -1;
    {
        CChild child({"/bin/true"});
        pid = child.Pid();
        child.WaitExited();
    }
    SExecWitness witness;
    // The child ends after the thread has been joined, so its record comes later: once it is
    // found, the thread's has been read too and must have been dropped.
    ASSERT_TRUE(ReadUntilEnded(ends, static_cast<uint32_t>(pid), witness));
    EXPECT_FALSE(ends.TakeEndedProgram(static_cast<uint32_t>(tidThread), witness));
}

TEST(TaskstatsEndsTest, KeepsTellingOnceTheRightToListenIsDropped) {
    if (!CTaskstatsEnds().IsReady()) {
        GTEST_SKIP() << kTaskstatsRefused;
    }
    // In a child, as the capabilities of the whole test must stay.
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        CTaskstatsEnds ends;
        // The drop counts only if a new listener is refused as well. Otherwise records that keep
        // coming to the old one would say nothing about the right.
        const bool bDropped = DropCapabilities({CAP_NET_ADMIN}) && !CTaskstatsEnds().IsReady();
        pid_t pidChild = -1;
        {
            CChild child({"/bin/true"});
            pidChild = child.Pid();
            child.WaitExited();
        }
        SExecWitness witness;
        const bool bTold = ReadUntilEnded(ends, static_cast<uint32_t>(pidChild), witness);
        const char chAnswer = !bDropped ? 'd' : !bTold ? 't' : 'k';
        _exit(write(aPipe[1], &chAnswer, 1) == 1 ? 0 : 1);
    }
    close(aPipe[1]);
    char chAnswer = '?';
    const ssize_t nRead = read(aPipe[0], &chAnswer, 1);
    close(aPipe[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(nRead, 1);
    EXPECT_EQ(chAnswer, 'k') << "d: not dropped, t: no records after the drop";
}

TEST(TaskstatsEndsTest, IsRefusedWithoutPrivileges) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    EXPECT_EQ(RunAsNobody([] {
                  return CTaskstatsEnds().IsReady() ? std::string("<ready>")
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
    // The program sleeps so that it is still there when the probe looks: inotify tells that a file
    // was opened but not by whom, and the probe has to find the process itself.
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
    // One probe serves all five rounds, so each start after the first has to be found by a probe
    // that has already done its follow-up.
    CInotifyStartProbe probe;
    ASSERT_TRUE(probe.IsReady());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CChild child({"/bin/sleep", "0.2"});
        // Counted below, as one start is reported twice: by the first look and by the follow-up
        // after it.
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
    // The function returns text rather than using expectations, so it can run both here and in the
    // child that has dropped its rights.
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
        // Goes on only for the cue byte; if the pipe is closed without one, the child leaves with
        // 127 and does not linger.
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
    // Both reports have to be in before the cue. A follow-up still due could otherwise be taken
    // for the report of the exec.
    const bool bFoundTwice = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return std::count(vecSoFar.begin(), vecSoFar.end(),
                          SProcessEvent{SProcessEvent::kStarted, dwPid}) >= 2;
    });
    // Cleared, so that only a report made after the cue can meet the next condition.
    vecEvents.clear();
    const bool bCued = write(aPipe[1], "x", 1) == 1;
    const bool bFoundAfterExec = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, pid);
    });
    // The child is ended and reaped before the results are checked, so none is left running if one
    // of them fails.
    close(aPipe[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(bFoundTwice);
    EXPECT_TRUE(bCued);
    EXPECT_TRUE(bFoundAfterExec);
}

TEST(InotifyStartProbeTest, FindsAProcessThatOpensNothingFromTheIdsHandedOut) {
    // A watched folder that nothing opens: only the sampling of the last
    // allocated id can find the child, which opens no file at all.
    CScratchDir dir;
    CInotifyStartProbe probe({{}, {dir.Root().string()}});
    ASSERT_TRUE(probe.IsReady());
    // A plain fork that runs no program, and so opens neither a loader nor a library.
    CChild child;
    EventList vecEvents;
    EXPECT_TRUE(ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
    }));
}

TEST(InotifyStartProbeTest, WatchesTheFoldersProgramsAreOpenedFrom) {
    const CInotifyStartProbe::SFolders folders = CInotifyStartProbe::DefaultFolders();
    const std::vector<std::string>& vecLoaded = folders.vecLoaded;
    const std::vector<std::string>& vecPrograms = folders.vecPrograms;
    EXPECT_NE(std::find(vecLoaded.begin(), vecLoaded.end(), "/etc"), vecLoaded.end());
    EXPECT_NE(std::find(vecPrograms.begin(), vecPrograms.end(), "/usr/bin"), vecPrograms.end());
    // With no folder that it can watch, the probe has to say that it is not ready.
    EXPECT_EQ(CInotifyStartProbe({{"/no/such/folder"}, {}}).IsReady(), false);
}

TEST(InotifyStartProbeTest, ReportsProcessesNotTheirThreads) {
    CInotifyStartProbe probe({{}, {"/etc"}});
    ASSERT_TRUE(probe.IsReady());
    // A thread's id comes from the same counter as a process's.
    std::promise<pid_t> threadId;
    // Keeps the thread alive until the probe has looked: a thread already gone could not be
    // mistaken for a process, and the test would show nothing.
    std::promise<void> done;
    std::thread thread([&] {
        threadId.set_value(gettid());
        done.get_future().wait();
    });
    const pid_t tid = threadId.get_future().get();
    // Forked after the thread, so its id is handed out later by the same counter. A probe that has
    // come as far as this child has had the thread's id before it as well.
    CChild child;
    // An open under /etc, the folder given to the probe, sets off a look.
    const int nFd = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
    if (nFd >= 0) {
        close(nFd);
    }
    EventList vecEvents;
    const bool bFound = ReadUntil(probe, vecEvents, [&](const EventList& vecSoFar) {
        return Has(vecSoFar, SProcessEvent::kStarted, child.Pid());
    });
    // Released and joined before the assertion, whose return would otherwise destroy a thread
    // still joinable and end the whole program.
    done.set_value();
    thread.join();
    ASSERT_TRUE(bFound);
    EXPECT_FALSE(Has(vecEvents, SProcessEvent::kStarted, tid));
}

}  // namespace
