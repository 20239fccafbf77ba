#include "app/capture/EventCapture.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/HistoryTracker.h"
#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "support/NobodyUser.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcCommandName.h"
#include "util/linux/ProcfsStat.h"
#include "util/TimeStamp.h"

namespace {

// Records what the capture hands on, as "start 12" / "exit 12".
class CRecordingSink : public IProcessEventSink {
public:
    void ProcessStarted(uint32_t dwProcessId, const char* pszSeenName) override {
        m_vecCalls.push_back("start " + std::to_string(dwProcessId) +
                             (pszSeenName != nullptr ? std::string(" ") + pszSeenName : ""));
    }
    void ProcessExited(uint32_t dwProcessId) override {
        m_vecCalls.push_back("exit " + std::to_string(dwProcessId));
    }
    void ProcessExecedAfterFork(uint32_t dwProcessId) override {
        m_vecCalls.push_back("new program " + std::to_string(dwProcessId));
    }
    std::vector<std::string> m_vecCalls;
};

// Serves one scripted batch of events per ReadReady.
class CScriptedSource : public IProcessEventSource {
public:
    explicit CScriptedSource(std::deque<std::vector<SProcessEvent>>& batches)
        : m_deqBatches(batches) {}
    int ReadyFd() const override { return -1; }
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override {
        if (!m_deqBatches.empty()) {
            vecEvents.insert(vecEvents.end(), m_deqBatches.front().begin(),
                             m_deqBatches.front().end());
            m_deqBatches.pop_front();
        }
    }

private:
    std::deque<std::vector<SProcessEvent>>& m_deqBatches;
};

struct SFixture {
    SFixture() {
        auto pSource = std::make_unique<CScriptedSource>(m_deqBatches);
        m_pSource = pSource.get();
        m_capture.AddSource(std::move(pSource), "scripted (starts, exits)");
    }
    std::deque<std::vector<SProcessEvent>> m_deqBatches;
    CRecordingSink m_sink;
    CEventCapture m_capture{m_sink};
    CScriptedSource* m_pSource = nullptr;
};

TEST(EventCaptureTest, HandsStartsAndExitsOnInTheirOrder) {
    SFixture fixture;
    fixture.m_deqBatches = {{{SProcessEvent::kStarted, 7}, {SProcessEvent::kExited, 7}},
                            {{SProcessEvent::kStarted, 9}}};
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_EQ(fixture.m_sink.m_vecCalls,
              (std::vector<std::string>{"start 7", "exit 7", "start 9"}));
}

TEST(EventCaptureTest, DropsWhatComesWhileInactive) {
    SFixture fixture;
    fixture.m_deqBatches = {{{SProcessEvent::kStarted, 7}}, {{SProcessEvent::kExited, 8}}};
    fixture.m_capture.SetActive(false);
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_TRUE(fixture.m_sink.m_vecCalls.empty());
    // Read all the same: nothing stale is left for later.
    EXPECT_EQ(fixture.m_deqBatches.size(), 1u);
    fixture.m_capture.SetActive(true);
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_EQ(fixture.m_sink.m_vecCalls, (std::vector<std::string>{"exit 8"}));
}

TEST(EventCaptureTest, ListsItsSourcesAndDescribesThem) {
    SFixture fixture;
    auto pWatcher = std::make_unique<CPidfdExitWatcher>();
    if (!pWatcher->IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    fixture.m_capture.UseExitWatcher(std::move(pWatcher));
    EXPECT_EQ(fixture.m_capture.Sources().size(), 2u);
    EXPECT_EQ(fixture.m_capture.Description(), "scripted (starts, exits), pidfd (exits)");
}

TEST(EventCaptureTest, WatchesTheExitOfEveryRunningRow) {
    SFixture fixture;
    auto pWatcher = std::make_unique<CPidfdExitWatcher>();
    if (!pWatcher->IsReady()) {
        GTEST_SKIP() << "this kernel has no pidfd_open (Linux 5.3 or later)";
    }
    CPidfdExitWatcher& watcher = *pWatcher;
    fixture.m_capture.UseExitWatcher(std::move(pWatcher));
    const auto dwSelf = static_cast<uint32_t>(getpid());
    fixture.m_capture.RowStarted(dwSelf);
    EXPECT_TRUE(watcher.IsWatched(getpid()));
    fixture.m_capture.RowEnded(dwSelf);
    EXPECT_FALSE(watcher.IsWatched(getpid()));
}

TEST(EventCaptureTest, WithoutTheConnectorEveryPollReadsEveryName) {
    SFixture fixture;
    // Scripted starts are not every exec of the machine.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fixture.m_capture.TakeListing(), IRunningObserver::EListing::kEveryName);
    }
}

TEST(EventCaptureTest, AProcessForkedAndStillUnchangedAtAPollIsStartedThen) {
    SFixture fixture;
    fixture.m_deqBatches = {{{SProcessEvent::kForked, 7},
                             {SProcessEvent::kForked, 8},
                             {SProcessEvent::kForked, 9},
                             {SProcessEvent::kStarted, 8},
                             {SProcessEvent::kExited, 9}}};
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_EQ(fixture.m_sink.m_vecCalls, (std::vector<std::string>{"start 8", "exit 9"}));
    fixture.m_capture.TakeListing();
    EXPECT_EQ(fixture.m_sink.m_vecCalls,
              (std::vector<std::string>{"start 8", "exit 9", "start 7"}));
    // Once.
    fixture.m_capture.TakeListing();
    EXPECT_EQ(fixture.m_sink.m_vecCalls.size(), 3u);
    // Its exec is a program of its own, whatever its name; a later exec is
    // a start as any.
    fixture.m_deqBatches = {{{SProcessEvent::kStarted, 7}, {SProcessEvent::kStarted, 7}}};
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_EQ(fixture.m_sink.m_vecCalls, (std::vector<std::string>{"start 8", "exit 9", "start 7",
                                                                   "new program 7", "start 7"}));
}

TEST(EventCaptureTest, AProcessGoneBeforeItsLookUpIsNamedByItsCommandNameMarked) {
    SFixture fixture;
    // A zombie child: gone for the look-up, its command name still there.
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    std::string strName;
    const bool bNamed = fixture.m_capture.NameWhenGone(static_cast<uint32_t>(pid), strName);
    waitpid(pid, nullptr, 0);
    std::string strSelf;
    ASSERT_TRUE(ReadCommandName(static_cast<uint32_t>(getpid()), strSelf));
    EXPECT_TRUE(bNamed);
    EXPECT_EQ(strName, "[" + strSelf + "]");
    // Reaped: nothing names it.
    EXPECT_FALSE(fixture.m_capture.NameWhenGone(static_cast<uint32_t>(pid), strName));
}

// A kernel thread of this machine, found by its flags; 0 when none is
// visible (a /proc of another PID namespace).
uint32_t AnyKernelThread() {
    for (uint32_t dwId = 2; dwId < 4096; ++dwId) {
        char szPath[32];
        std::snprintf(szPath, sizeof(szPath), "/proc/%u/stat", static_cast<unsigned>(dwId));
        FILE* pFile = std::fopen(szPath, "re");
        if (pFile == nullptr) {
            continue;
        }
        char szText[512];
        const size_t nRead = std::fread(szText, 1, sizeof(szText), pFile);
        std::fclose(pFile);
        SProcStat stat;
        if (ParseProcStat(szText, nRead, stat) && stat.IsKernelThread()) {
            return dwId;
        }
    }
    return 0;
}

TEST(EventCaptureTest, AKernelThreadFoundByAnEventIsNoProgramAndGetsNoName) {
    const uint32_t dwThread = AnyKernelThread();
    if (dwThread == 0) {
        GTEST_SKIP() << "no kernel thread is visible in this /proc";
    }
    std::string strCommand;
    bool bKernelThread = false;
    EXPECT_FALSE(ReadCommandName(dwThread, strCommand, &bKernelThread));
    EXPECT_TRUE(bKernelThread);
    SFixture fixture;
    std::string strName;
    EXPECT_FALSE(fixture.m_capture.NameWhenGone(dwThread, strName));
    EXPECT_TRUE(strName.empty());
    // A program still is named.
    EXPECT_TRUE(ReadCommandName(static_cast<uint32_t>(getpid()), strCommand, &bKernelThread));
    EXPECT_FALSE(bKernelThread);
}

// Stands in for any of the four kernel sources: serves scripted batches,
// answers the role's questions as told, and records what it was asked.
class CFakeRoleSource : public IProcessEventSource {
public:
    int ReadyFd() const override { return -1; }
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override {
        ++m_nReads;
        if (!m_deqBatches.empty()) {
            vecEvents.insert(vecEvents.end(), m_deqBatches.front().begin(),
                             m_deqBatches.front().end());
            m_deqBatches.pop_front();
        }
    }
    uint64_t TakeLost() override {
        const uint64_t nLost = m_nLost;
        m_nLost = 0;
        return nLost;
    }
    bool CommandName(uint32_t dwProcessId, std::string& strCommand) override {
        if (dwProcessId != m_dwCommandOf) {
            return false;
        }
        strCommand = m_strCommand;
        return true;
    }
    void OnPoll() override { m_vecCalls.push_back("poll"); }
    // A path that agrees by name with the witness it is given, as fanotify's.
    bool TakeExecPath(uint32_t dwProcessId, const SExecWitness& witness,
                      std::string& strPath) override {
        m_vecCalls.push_back("path? " + std::to_string(dwProcessId) + " after " +
                             std::to_string(m_nReads) + " reads");
        m_vecWitnesses.push_back(witness.bHasCommand ? witness.strCommand : "<none>");
        if (dwProcessId != m_dwPathOf ||
            !witness.CommandAgreesWith(m_strPath.data(), m_strPath.size())) {
            return false;
        }
        strPath = m_strPath;
        return true;
    }
    bool TakeEndedProgram(uint32_t dwProcessId, SExecWitness& witness) override {
        m_vecCalls.push_back("ended? " + std::to_string(dwProcessId) + " after " +
                             std::to_string(m_nReads) + " reads");
        if (dwProcessId != m_dwEndedOf) {
            return false;
        }
        witness.bHasCommand = true;
        witness.strCommand = m_strEndedCommand;
        return true;
    }
    void WatchProcess(uint32_t dwProcessId) override {
        m_vecCalls.push_back("watch " + std::to_string(dwProcessId));
    }
    void UnwatchProcess(uint32_t dwProcessId) override {
        m_vecCalls.push_back("unwatch " + std::to_string(dwProcessId));
    }
    void ForgetProcess(uint32_t dwProcessId) override {
        m_vecCalls.push_back("forget " + std::to_string(dwProcessId));
    }
    bool TakeEveryIdSeen() override {
        ++m_nIdQuestions;
        return m_bEveryIdSeen;
    }
    bool WatchesEveryOne() const override { return m_bEveryOneWatched; }

    std::deque<std::vector<SProcessEvent>> m_deqBatches;
    uint64_t m_nLost = 0;
    uint32_t m_dwCommandOf = 0;
    std::string m_strCommand;
    uint32_t m_dwPathOf = 0;
    std::string m_strPath;
    std::vector<std::string> m_vecWitnesses;  // the command names the paths were checked with
    uint32_t m_dwEndedOf = 0;
    std::string m_strEndedCommand;
    int m_nReads = 0;
    std::vector<std::string> m_vecCalls;
    bool m_bEveryIdSeen = true;
    bool m_bEveryOneWatched = true;
    int m_nIdQuestions = 0;
};

// Stopped, the polls read every name; after the restart the first one
// does once more, the next ones list nothing.
void ExpectARestartListsEveryNameOnce(CEventCapture& capture) {
    using EListing = IRunningObserver::EListing;
    capture.SetActive(false);
    EXPECT_EQ(capture.TakeListing(), EListing::kEveryName);
    capture.SetActive(true);
    EXPECT_EQ(capture.TakeListing(), EListing::kEveryName);
    EXPECT_EQ(capture.TakeListing(), EListing::kNone);
}

// The four roles filled with stand-ins, each reachable after the hand-over.
struct SFakeRoles {
    SFakeRoles() {
        auto pConnector = std::make_unique<CFakeRoleSource>();
        auto pExecPaths = std::make_unique<CFakeRoleSource>();
        auto pExitWatcher = std::make_unique<CFakeRoleSource>();
        auto pStartProbe = std::make_unique<CFakeRoleSource>();
        m_pConnector = pConnector.get();
        m_pExecPaths = pExecPaths.get();
        m_pExitWatcher = pExitWatcher.get();
        m_pStartProbe = pStartProbe.get();
        m_capture.UseConnector(std::move(pConnector));
        m_capture.UseExecPaths(std::move(pExecPaths));
        m_capture.UseExitWatcher(std::move(pExitWatcher));
        m_capture.UseStartProbe(std::move(pStartProbe));
    }
    CRecordingSink m_sink;
    CEventCapture m_capture{m_sink};
    CFakeRoleSource* m_pConnector;
    CFakeRoleSource* m_pExecPaths;
    CFakeRoleSource* m_pExitWatcher;
    CFakeRoleSource* m_pStartProbe;
};

TEST(EventCaptureRoles, TheModeFollowsTheRolesFilled) {
    struct SCase {
        bool bConnector;
        bool bStartProbe;
        bool bExitWatcher;
        ECaptureMode eMode;
    };
    const SCase kCases[] = {
        {true, false, false, ECaptureMode::kKernelEvents},
        {true, true, true, ECaptureMode::kKernelEvents},
        {false, true, true, ECaptureMode::kStartProbe},
        {false, true, false, ECaptureMode::kStartProbe},
        {false, false, true, ECaptureMode::kExitWatch},
        {false, false, false, ECaptureMode::kPollOnly},
    };
    for (const SCase& c : kCases) {
        CRecordingSink sink;
        CEventCapture capture(sink);
        if (c.bConnector) {
            capture.UseConnector(std::make_unique<CFakeRoleSource>());
        }
        if (c.bStartProbe) {
            capture.UseStartProbe(std::make_unique<CFakeRoleSource>());
        }
        if (c.bExitWatcher) {
            capture.UseExitWatcher(std::make_unique<CFakeRoleSource>());
        }
        EXPECT_EQ(capture.CaptureMode(), c.eMode)
            << c.bConnector << c.bStartProbe << c.bExitWatcher;
    }
}

TEST(EventCaptureRoles, EachSourceIsAskedWhatItsRoleKnows) {
    SFakeRoles roles;
    EXPECT_EQ(roles.m_capture.Description(),
              "process connector (starts, exits), fanotify (exec paths), pidfd (exits), "
              "inotify start probe (starts)");
    // fanotify is read with the connector, not watched on its own.
    EXPECT_EQ(roles.m_capture.Sources().size(), 3u);
    roles.m_pConnector->m_deqBatches = {
        {{SProcessEvent::kStarted, 7}, {SProcessEvent::kStarted, 9}, {SProcessEvent::kExited, 8}}};
    EXPECT_EQ(roles.m_capture.ReadReady(*roles.m_pConnector), 3u);
    EXPECT_EQ(roles.m_sink.m_vecCalls, (std::vector<std::string>{"start 7", "start 9", "exit 8"}));
    // The paths noted before the starts were read first; each start's is
    // dropped once the start is handled, as is what an ended process left.
    EXPECT_EQ(roles.m_pExecPaths->m_nReads, 1);
    EXPECT_EQ(roles.m_pExecPaths->m_vecCalls,
              (std::vector<std::string>{"forget 7", "forget 9", "forget 8"}));
    EXPECT_EQ(roles.m_pStartProbe->m_vecCalls, (std::vector<std::string>{"forget 8"}));

    // A batch of forks alone needs no paths.
    roles.m_pConnector->m_deqBatches = {{{SProcessEvent::kForked, 10}}};
    roles.m_capture.ReadReady(*roles.m_pConnector);
    EXPECT_EQ(roles.m_pExecPaths->m_nReads, 1);

    roles.m_capture.RowStarted(12);
    roles.m_capture.RowEnded(12);
    EXPECT_EQ(roles.m_pExitWatcher->m_vecCalls,
              (std::vector<std::string>{"watch 12", "unwatch 12"}));
    EXPECT_TRUE(roles.m_pConnector->m_vecCalls.empty());
}

// Ids no process has here.
constexpr uint32_t kGoneId = 4000000001u;
constexpr uint32_t kRenamedId = 4000000002u;
constexpr uint32_t kNoneId = 4000000003u;

TEST(EventCaptureRoles, AProcessGoneBeforeItsLookUpIsNamedByAPathOnlyWhereTheKernelAgrees) {
    struct SCase {
        const char* pszWhat;
        const char* pszEndedAs;  // null: no record of its end
        const char* pszPath;
        const char* pszName;
    };
    const SCase aCases[] = {
        {"its program's path", "seven", "/usr/bin/seven", "/usr/bin/seven"},
        // A failed exec left the path of another program: the command name
        // the process ended with names it, marked.
        {"a failed exec's path", "memfd:prog", "/usr/bin/sudo", "[memfd:prog]"},
        // Nothing the kernel said to check the path with.
        {"no record", nullptr, "/usr/bin/sudo", nullptr},
    };
    for (const SCase& test : aCases) {
        SCOPED_TRACE(test.pszWhat);
        SFakeRoles roles;
        roles.m_pExecPaths->m_dwPathOf = kGoneId;
        roles.m_pExecPaths->m_strPath = test.pszPath;
        auto pEnds = std::make_unique<CFakeRoleSource>();
        CFakeRoleSource& ends = *pEnds;
        roles.m_capture.UseEndedPrograms(std::move(pEnds));
        if (test.pszEndedAs != nullptr) {
            ends.m_dwEndedOf = kGoneId;
            ends.m_strEndedCommand = test.pszEndedAs;
        }
        std::string strName;
        EXPECT_EQ(roles.m_capture.NameWhenGone(kGoneId, strName), test.pszName != nullptr);
        EXPECT_EQ(strName, test.pszName != nullptr ? test.pszName : "");
        // The records were read before the one of the process was taken.
        EXPECT_EQ(ends.m_vecCalls, (std::vector<std::string>{"ended? " + std::to_string(kGoneId) +
                                                             " after 1 reads"}));
        EXPECT_EQ(
            roles.m_pExecPaths->m_vecWitnesses,
            (std::vector<std::string>{test.pszEndedAs != nullptr ? test.pszEndedAs : "<none>"}));
    }
}

TEST(EventCaptureRoles, ANameTheProcessSetItselfChecksNoPathAndNamesItMarked) {
    SFakeRoles roles;
    auto pEnds = std::make_unique<CFakeRoleSource>();
    pEnds->m_dwEndedOf = kRenamedId;
    pEnds->m_strEndedCommand = "sudo";
    roles.m_capture.UseEndedPrograms(std::move(pEnds));
    roles.m_pExecPaths->m_dwPathOf = kRenamedId;
    roles.m_pExecPaths->m_strPath = "/usr/bin/sudo";
    roles.m_pConnector->m_dwCommandOf = kRenamedId;
    roles.m_pConnector->m_strCommand = "sudo";
    std::string strName;
    ASSERT_TRUE(roles.m_capture.NameWhenGone(kRenamedId, strName));
    EXPECT_EQ(strName, "[sudo]");
    EXPECT_EQ(roles.m_pExecPaths->m_vecWitnesses, (std::vector<std::string>{"<none>"}));
    // No such process: nothing names it, and the probe stops reporting it
    // again (one that was named may still exec).
    EXPECT_FALSE(roles.m_capture.NameWhenGone(kNoneId, strName));
    EXPECT_EQ(roles.m_pStartProbe->m_vecCalls,
              (std::vector<std::string>{"forget " + std::to_string(kNoneId)}));
}

TEST(EventCaptureRoles, TheRecordsOfEndsAreReadWithTheConnectorAndGoWithTheirEnds) {
    SFakeRoles roles;
    auto pEnds = std::make_unique<CFakeRoleSource>();
    CFakeRoleSource& ends = *pEnds;
    roles.m_capture.UseEndedPrograms(std::move(pEnds));
    EXPECT_EQ(roles.m_capture.Sources().size(), 3u);
    roles.m_pConnector->m_deqBatches = {{{SProcessEvent::kForked, 10}},
                                        {{SProcessEvent::kExited, 8}}};
    roles.m_capture.ReadReady(*roles.m_pConnector);
    EXPECT_EQ(ends.m_nReads, 0);
    roles.m_capture.ReadReady(*roles.m_pConnector);
    EXPECT_EQ(ends.m_nReads, 1);
    roles.m_capture.TakeListing();
    EXPECT_EQ(ends.m_vecCalls, (std::vector<std::string>{"forget 8", "poll"}));
}

TEST(EventCaptureRoles, PollsListOnlyAtTheStartAfterLostEventsAfterARestartAndToReconcile) {
    using EListing = IRunningObserver::EListing;
    SFakeRoles roles;
    std::vector<std::string> vecReports;
    roles.m_capture.SetReport(
        [&vecReports](const std::string& strReport) { vecReports.push_back(strReport); });
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    for (uint32_t i = 1; i < CEventCapture::kPollsPerReconciliation; ++i) {
        ASSERT_EQ(roles.m_capture.TakeListing(), EListing::kNone) << i;
    }
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kNewIdsOnly);
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kNone);
    // Each poll lets fanotify look at the mounts.
    EXPECT_EQ(std::count(roles.m_pExecPaths->m_vecCalls.begin(),
                         roles.m_pExecPaths->m_vecCalls.end(), "poll"),
              static_cast<std::ptrdiff_t>(CEventCapture::kPollsPerReconciliation + 2));

    // A burst of lost events over two polls: every name read each time, one
    // report with the count once the burst is over.
    roles.m_pConnector->m_nLost = 3;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    roles.m_pConnector->m_nLost = 2;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    EXPECT_TRUE(vecReports.empty());
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kNone);
    ASSERT_EQ(vecReports.size(), 1u);
    EXPECT_EQ(vecReports[0].rfind("5 process events were lost", 0), 0u) << vecReports[0];
    EXPECT_EQ(roles.m_capture.LostEvents(), 5u);
    // Lost exec paths: every name read again, nothing reported.
    roles.m_pExecPaths->m_nLost = 1;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    EXPECT_EQ(vecReports.size(), 1u);

    // Events dropped while stopped: the first poll after the restart reads
    // every name again, the next ones list nothing.
    ExpectARestartListsEveryNameOnce(roles.m_capture);
}

// An exit still queued when a listing is due reaches the tracker first: the
// listing would end the row without the exit's status. Polls that list
// nothing read nothing.
TEST(EventCaptureRoles, EventsQueuedBeforeAListingAreHandedOnFirst) {
    using EListing = IRunningObserver::EListing;
    SFakeRoles roles;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    roles.m_pConnector->m_deqBatches = {{{SProcessEvent::kExited, 7}},
                                        {{SProcessEvent::kExited, 8}}};
    for (uint32_t i = 1; i < CEventCapture::kPollsPerReconciliation; ++i) {
        ASSERT_EQ(roles.m_capture.TakeListing(), EListing::kNone) << i;
    }
    EXPECT_TRUE(roles.m_sink.m_vecCalls.empty());
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kNewIdsOnly);
    EXPECT_EQ(roles.m_sink.m_vecCalls, (std::vector<std::string>{"exit 7", "exit 8"}));
    // Lost events: the same before the listing of every name.
    roles.m_pConnector->m_deqBatches = {{{SProcessEvent::kExited, 9}}};
    roles.m_pConnector->m_nLost = 1;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    EXPECT_EQ(roles.m_sink.m_vecCalls.back(), "exit 9");
}

TEST(EventCaptureRoles, ASourceOfOtherKindInTheConnectorsRoleNeverVouchesForTheNames) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    std::deque<std::vector<SProcessEvent>> batches;
    capture.UseConnector(std::make_unique<CScriptedSource>(batches));
    std::vector<std::string> vecReports;
    capture.SetReport(
        [&vecReports](const std::string& strReport) { vecReports.push_back(strReport); });
    EXPECT_EQ(capture.TakeListing(), IRunningObserver::EListing::kEveryName);
    EXPECT_EQ(capture.TakeListing(), IRunningObserver::EListing::kEveryName);
    EXPECT_TRUE(vecReports.empty());
}

// The roles of a recorder without root: the start probe and the exit
// watcher, no connector.
struct SUnprivilegedRoles {
    SUnprivilegedRoles() {
        auto pExitWatcher = std::make_unique<CFakeRoleSource>();
        auto pStartProbe = std::make_unique<CFakeRoleSource>();
        m_pExitWatcher = pExitWatcher.get();
        m_pStartProbe = pStartProbe.get();
        m_capture.UseExitWatcher(std::move(pExitWatcher));
        m_capture.UseStartProbe(std::move(pStartProbe));
    }
    CRecordingSink m_sink;
    CEventCapture m_capture{m_sink};
    CFakeRoleSource* m_pExitWatcher;
    CFakeRoleSource* m_pStartProbe;
};

TEST(EventCaptureUnprivileged, PollsListOnlyWhileIdsWerePassedOverOrEndsGoUnwatched) {
    using EListing = IRunningObserver::EListing;
    SUnprivilegedRoles roles;
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryName);
    for (uint32_t i = 1; i < CEventCapture::kPollsPerReconciliation; ++i) {
        ASSERT_EQ(roles.m_capture.TakeListing(), EListing::kNone) << i;
    }
    // The reconciliation reads every name: an exec under an old id shows.
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kEveryNameChecking);
    EXPECT_EQ(roles.m_capture.TakeListing(), EListing::kNone);
    // The probe is asked at every poll, so that its answer covers one poll.
    EXPECT_EQ(roles.m_pStartProbe->m_nIdQuestions,
              static_cast<int>(CEventCapture::kPollsPerReconciliation) + 2);

    struct SCase {
        const char* pszWhat;
        bool bEveryIdSeen;
        bool bEveryOneWatched;
        EListing eListing;
    };
    const SCase aCases[] = {
        {"ids passed over", false, true, EListing::kEveryName},
        {"a running row's exit unwatched", true, false, EListing::kEveryName},
        {"both", false, false, EListing::kEveryName},
        {"nothing amiss", true, true, EListing::kNone},
    };
    for (const SCase& testCase : aCases) {
        SCOPED_TRACE(testCase.pszWhat);
        roles.m_pStartProbe->m_bEveryIdSeen = testCase.bEveryIdSeen;
        roles.m_pExitWatcher->m_bEveryOneWatched = testCase.bEveryOneWatched;
        EXPECT_EQ(roles.m_capture.TakeListing(), testCase.eListing);
    }

    // Stopped and started again: every name read once.
    ExpectARestartListsEveryNameOnce(roles.m_capture);
}

TEST(EventCaptureUnprivileged, WithoutAnExitWatcherEveryPollReadsEveryName) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    auto pStartProbe = std::make_unique<CFakeRoleSource>();
    capture.UseStartProbe(std::move(pStartProbe));
    for (uint32_t i = 0; i < CEventCapture::kPollsPerReconciliation + 1; ++i) {
        ASSERT_EQ(capture.TakeListing(), IRunningObserver::EListing::kEveryName) << i;
    }
}

// The stat of processes as a test sets them.
struct SFakeStats {
    std::map<uint32_t, SProcStat> m_mapStats;
    void Set(uint32_t dwProcessId, const char* pszCommand, uint32_t dwParentId,
             uint64_t nStartTime = 1) {
        SProcStat& stat = m_mapStats[dwProcessId];
        stat.m_dwProcessId = dwProcessId;
        stat.m_strCommand = pszCommand;
        stat.m_chState = 'S';
        stat.m_dwParentId = dwParentId;
        stat.m_nStartTime = nStartTime;
    }
    CEventCapture::StatReader Reader() {
        return [this](uint32_t dwProcessId, SProcStat& stat) {
            const auto it = m_mapStats.find(dwProcessId);
            if (it == m_mapStats.end()) {
                return false;
            }
            stat = it->second;
            return true;
        };
    }
};

TEST(EventCaptureUnprivileged, ARowSeenAsACopyOfItsParentIsLookedAtAgainAtEachPollWhileYoung) {
    SUnprivilegedRoles roles;
    SFakeStats stats;
    roles.m_capture.SetStatReader(stats.Reader());
    for (const uint32_t dwProcessId : {10u, 12u, 13u}) {
        stats.Set(dwProcessId, "c++", 5);  // forked, not yet exec'd
        roles.m_capture.RowStarted(dwProcessId);
        roles.m_capture.RowIsCopyOfParent(dwProcessId);
    }
    stats.Set(11, "ld", 5);
    roles.m_capture.RowStarted(11);
    EXPECT_EQ(roles.m_capture.WatchedCopies(), 3u);
    roles.m_capture.TakeListing();
    EXPECT_TRUE(roles.m_sink.m_vecCalls.empty());
    // 10 execs its own program; 12 ends and its id goes to another process
    // (another start time), which is no exec; 13's row ends.
    stats.Set(10, "cc1plus", 5);
    stats.Set(12, "cc1plus", 5, 2);
    roles.m_capture.RowEnded(13);
    roles.m_capture.TakeListing();
    EXPECT_EQ(roles.m_sink.m_vecCalls, (std::vector<std::string>{"new program 10"}));
    EXPECT_EQ(roles.m_capture.WatchedCopies(), 0u);

    // Looked at for kPollsWatchingACopy polls, then left to the
    // reconciliation.
    stats.Set(20, "c++", 5);
    roles.m_capture.RowStarted(20);
    roles.m_capture.RowIsCopyOfParent(20);
    for (uint32_t i = 0; i < CEventCapture::kPollsWatchingACopy; ++i) {
        ASSERT_EQ(roles.m_capture.WatchedCopies(), 1u) << i;
        roles.m_capture.TakeListing();
    }
    EXPECT_EQ(roles.m_capture.WatchedCopies(), 0u);
    stats.Set(20, "cc1plus", 5);
    roles.m_capture.TakeListing();
    EXPECT_EQ(roles.m_sink.m_vecCalls.size(), 1u);

    // Stopped: none watched.
    stats.Set(21, "c++", 5);
    roles.m_capture.RowStarted(21);
    roles.m_capture.RowIsCopyOfParent(21);
    roles.m_capture.SetActive(false);
    EXPECT_EQ(roles.m_capture.WatchedCopies(), 0u);
}

TEST(EventCaptureRoles, WithTheConnectorNoCopyIsLookedAtAgain) {
    SFakeRoles roles;
    SFakeStats stats;
    roles.m_capture.SetStatReader(stats.Reader());
    stats.Set(10, "c++", 5);
    roles.m_capture.RowStarted(10);
    roles.m_capture.RowIsCopyOfParent(10);
    EXPECT_EQ(roles.m_capture.WatchedCopies(), 0u);
}

struct SFixedClock {
    static CTimeStamp Read() { return CTimeStamp(2026, 12, 16, 9, 30, 0, 0); }
};

// The tracker over the unprivileged roles, as a recorder runs them.
class EventCaptureTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTimeStamp::SetClock(&SFixedClock::Read);
        m_tracker.SetRunningObserver(&m_capture);
    }
    void TearDown() override {
        m_tracker.SetRunningObserver(nullptr);
        CTimeStamp::SetClock(nullptr);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> vecNames;
        for (const CMemoryHistoryList::SRow& row : m_list.m_vecRows) {
            vecNames.push_back(row[0] + " " + row[1] + (row[3].empty() ? "" : " ended"));
        }
        return vecNames;
    }

    CFakeProcessSource m_source;
    CMirroredList<> m_list;
    CHistoryTracker m_tracker{m_list.History(), m_source};
    CEventCapture m_capture{m_tracker};
    CFakeRoleSource* m_pExitWatcher = nullptr;
    CFakeRoleSource* m_pStartProbe = nullptr;

    void UseRoles() {
        auto pExitWatcher = std::make_unique<CFakeRoleSource>();
        auto pStartProbe = std::make_unique<CFakeRoleSource>();
        m_pExitWatcher = pExitWatcher.get();
        m_pStartProbe = pStartProbe.get();
        m_capture.UseExitWatcher(std::move(pExitWatcher));
        m_capture.UseStartProbe(std::move(pStartProbe));
    }
};

TEST_F(EventCaptureTrackerTest, APollThatListsNothingStillLeavesTheEndOfAWatchedRowToItsPidfd) {
    UseRoles();
    m_source.ServeProcesses({{"/bin/a", 10}, {"/bin/b", 20}});
    m_tracker.Poll();
    EXPECT_EQ(m_pExitWatcher->m_vecCalls, (std::vector<std::string>{"watch 10", "watch 20"}));
    // 20 ends: a poll that lists would see it gone, this one lists nothing.
    m_source.ServeProcesses({{"/bin/a", 10}});
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshots, 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/a", "20 /bin/b"}));
    // Its pidfd fires.
    m_pExitWatcher->m_deqBatches = {{{SProcessEvent::kExited, 20}}};
    m_capture.ReadReady(*m_pExitWatcher);
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/a", "20 /bin/b ended"}));
    EXPECT_EQ(m_pExitWatcher->m_vecCalls.back(), "unwatch 20");
    // The probe's starts make rows at once as well.
    m_source.ServeProcesses({{"/bin/a", 10}, {"/bin/c", 30}});
    m_pStartProbe->m_deqBatches = {{{SProcessEvent::kStarted, 30}}};
    m_capture.ReadReady(*m_pStartProbe);
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshots, 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/a", "20 /bin/b ended", "30 /bin/c"}));
    EXPECT_EQ(m_tracker.MissedByEvents(), 0u);
}

TEST_F(EventCaptureTrackerTest, TheReconciliationFindsAnExecUnderAnOldIdAndCountsIt) {
    UseRoles();
    m_source.ServeProcesses({{"/bin/sh", 10}});
    m_tracker.Poll();
    // 10 runs another program; no new id, and the probe had not found 10
    // recently, so no event told of it.
    m_source.ServeProcesses({{"/usr/bin/long-running", 10}});
    for (uint32_t i = 1; i < CEventCapture::kPollsPerReconciliation; ++i) {
        m_tracker.Poll();
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/sh"}));
    m_tracker.Poll();
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/sh ended", "10 /usr/bin/long-running"}));
    // One row ended, one started, by a listing while the events were
    // believed complete.
    EXPECT_EQ(m_tracker.MissedByEvents(), 2u);
    EXPECT_EQ(m_source.m_nSnapshots, 2u);
}

TEST_F(EventCaptureTrackerTest, AnUnwatchedRowKeepsThePollsListingUntilItsEndIsSeen) {
    UseRoles();
    m_source.ServeProcesses({{"/bin/a", 10}});
    m_tracker.Poll();
    // Its pidfd was declined (gone already, or past the budget).
    m_pExitWatcher->m_bEveryOneWatched = false;
    m_source.ServeProcesses({{"/bin/other", 11}});
    m_tracker.Poll();
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/a ended", "11 /bin/other"}));
    EXPECT_EQ(m_tracker.MissedByEvents(), 0u);
}

// ------------------------------------------------- the kernel's own sources

constexpr auto kKernelDeadline = std::chrono::seconds(20);
constexpr int kPrograms = 100;

// In the calling child, as user nobody: runs kPrograms programs from a
// memory file (a copy of /bin/true), each in a child of its own that, when
// pszDecoy is given, first tries to exec the decoy, which opens it and then
// fails for its arguments' size. Writes each child's id to nPidFd; the
// exit status is 0 when every program ran.
[[noreturn]] void RunMemoryFilePrograms(uid_t uid, gid_t gid, const char* pszDecoy, int nPidFd) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        _exit(120);
    }
    const int nMemoryFd = memfd_create("trellow-prog", MFD_CLOEXEC);
    const int nSource = open("/bin/true", O_RDONLY | O_CLOEXEC);
    char szBuffer[65536];
    for (ssize_t nRead; (nRead = read(nSource, szBuffer, sizeof(szBuffer))) > 0;) {
        if (write(nMemoryFd, szBuffer, static_cast<size_t>(nRead)) != nRead) {
            _exit(121);
        }
    }
    const std::string strHuge(200 * 1024, 'x');
    int nFailed = 0;
    for (int i = 0; i < kPrograms; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (pszDecoy != nullptr) {
                execl(pszDecoy, pszDecoy, strHuge.c_str(), static_cast<char*>(nullptr));
                if (errno != E2BIG) {
                    _exit(122);
                }
            }
            char* aArgs[] = {const_cast<char*>("prog"), nullptr};
            char* aEnvironment[] = {nullptr};
            fexecve(nMemoryFd, aArgs, aEnvironment);
            _exit(123);
        }
        if (pid < 0 || write(nPidFd, &pid, sizeof(pid)) != sizeof(pid)) {
            _exit(124);
        }
        int nStatus = 0;
        if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
            ++nFailed;
        }
    }
    _exit(nFailed == 0 ? 0 : 125);
}

// The capture with the sources this machine gives root where the eBPF
// program is not used (--no-ebpf, or a kernel that refuses it), feeding a
// tracker over the real /proc, run as a recorder's event loop runs it.
class EventCaptureKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FindNobody(m_uidNobody, m_gidNobody)) {
            GTEST_SKIP() << "needs root and user nobody";
        }
        m_tracker.SetRunningObserver(&m_capture);
        m_capture.SetEbpfLoader(nullptr);
        m_capture.StartSources();
        for (const char* pszSource : {"process connector", "fanotify", "taskstats"}) {
            if (m_capture.Description().find(pszSource) == std::string::npos) {
                GTEST_SKIP() << pszSource
                             << " is not allowed here (sources in use: " << m_capture.Description()
                             << ")";
            }
        }
    }
    void TearDown() override { m_tracker.SetRunningObserver(nullptr); }

    // Runs the programs as nobody while the recorder is busy elsewhere (as
    // under load): each has ended and been reaped before its exec is read.
    // Then runs the recorder's loop until every program has a row named by
    // its memory file, or the deadline passes.
    void Record(const char* pszDecoy) {
        int aPipe[2];
        ASSERT_EQ(pipe2(aPipe, O_CLOEXEC), 0);
        const pid_t pidRunner = fork();
        if (pidRunner == 0) {
            close(aPipe[0]);
            RunMemoryFilePrograms(m_uidNobody, m_gidNobody, pszDecoy, aPipe[1]);
        }
        close(aPipe[1]);
        int nRunnerStatus = -1;
        const bool bRan = waitpid(pidRunner, &nRunnerStatus, 0) == pidRunner &&
                          WIFEXITED(nRunnerStatus) && WEXITSTATUS(nRunnerStatus) == 0;
        for (pid_t pid; read(aPipe[0], &pid, sizeof(pid)) == sizeof(pid);) {
            m_vecPrograms.push_back(static_cast<uint32_t>(pid));
        }
        close(aPipe[0]);
        ASSERT_TRUE(bRan) << "the programs did not all run: status " << nRunnerStatus;
        ASSERT_EQ(m_vecPrograms.size(), static_cast<size_t>(kPrograms));

        std::vector<pollfd> vecReady;
        for (IProcessEventSource* pSource : m_capture.Sources()) {
            vecReady.push_back({pSource->ReadyFd(), POLLIN, 0});
        }
        const auto deadline = std::chrono::steady_clock::now() + kKernelDeadline;
        auto nextPoll = std::chrono::steady_clock::now();
        while (!Unnamed().empty() && std::chrono::steady_clock::now() < deadline) {
            if (std::chrono::steady_clock::now() >= nextPoll) {
                m_tracker.Poll();
                nextPoll += std::chrono::milliseconds(CHistoryTracker::kPollPeriodMs);
            }
            poll(vecReady.data(), vecReady.size(), 10);
            for (size_t i = 0; i < vecReady.size(); ++i) {
                if ((vecReady[i].revents & POLLIN) != 0) {
                    m_capture.ReadReady(*m_capture.Sources()[i]);
                }
            }
        }
    }

    // The names of the rows of the process.
    std::vector<std::string> NamesOf(uint32_t dwProcessId) const {
        std::vector<std::string> vecNames;
        const std::string strId = std::to_string(dwProcessId);
        for (const CMemoryHistoryList::SRow& row : m_list.m_vecRows) {
            if (row[0] == strId) {
                vecNames.push_back(row[1]);
            }
        }
        return vecNames;
    }

    // The programs without a row named by their memory file: the kernel
    // names it "memfd:trellow-prog", the exe link "/memfd:trellow-prog",
    // the command name "memfd:trellow-p".
    std::vector<uint32_t> Unnamed() const {
        std::vector<uint32_t> vecMissing;
        for (const uint32_t dwProcessId : m_vecPrograms) {
            const std::vector<std::string> vecNames = NamesOf(dwProcessId);
            if (std::none_of(vecNames.begin(), vecNames.end(), [](const std::string& strName) {
                    return strName == "/memfd:trellow-prog" || strName == "[memfd:trellow-p]";
                })) {
                vecMissing.push_back(dwProcessId);
            }
        }
        return vecMissing;
    }

    uid_t m_uidNobody = 0;
    gid_t m_gidNobody = 0;
    CMirroredList<> m_list;
    CHistoryTracker m_tracker{m_list.History()};
    CEventCapture m_capture{m_tracker};
    std::vector<uint32_t> m_vecPrograms;
};

TEST_F(EventCaptureKernelTest, AFailedExecOfADecoyNamesNeitherTheProgramThatRunsNorAnyOther) {
    char szDecoy[PATH_MAX];
    ASSERT_NE(realpath("/bin/sleep", szDecoy), nullptr);
    Record(szDecoy);
    size_t nDecoys = 0;
    for (const uint32_t dwProcessId : m_vecPrograms) {
        const std::vector<std::string> vecNames = NamesOf(dwProcessId);
        nDecoys += static_cast<size_t>(std::count(vecNames.begin(), vecNames.end(), szDecoy));
    }
    EXPECT_EQ(nDecoys, 0u) << "rows of the " << kPrograms << " programs named " << szDecoy;
    EXPECT_EQ(Unnamed().size(), 0u) << "programs without a row of their own";
}

TEST_F(EventCaptureKernelTest, EveryProgramRunFromAMemoryFileByAnotherUserGetsItsRow) {
    Record(nullptr);
    EXPECT_EQ(Unnamed().size(), 0u) << "programs without a row of their own";
}

// Without root: a process first seen as a copy of its parent that execs
// later, past the time the start probe looks at what it found, gets a row
// of its new program within a poll or two.
class EventCaptureUnprivilegedKernelTest : public ::testing::TestWithParam<bool> {};

constexpr int kRecorderSkipped = 77;

// The recorder's loop, in the calling child as user nobody: once its first
// listing is done it says so on nReadyFd, then records until a row of the
// copy (forked here when bOwnCopy, else its id read from nCopyFd) shows its
// new program, or the deadline passes. The exit status: 0 when it showed
// in time, 1 when not, kRecorderSkipped without the start probe, 2 and up
// when the test could not run.
[[noreturn]] void RecordACopyThatExecsLate(uid_t uid, gid_t gid, bool bOwnCopy, int nReadyFd,
                                           int nCopyFd, int nCopyMs) {
    // Dumpable again after the change of user, as a login's processes are:
    // the copy's exe link is then readable, as its parent's.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
        prctl(PR_SET_DUMPABLE, 1) != 0) {
        _exit(2);
    }
    CMirroredList<> list;
    CHistoryTracker tracker(list.History());
    tracker.KeepDetails(true);
    CEventCapture capture(tracker);
    tracker.SetRunningObserver(&capture);
    capture.StartSources();
    if (capture.Description().find("start probe") == std::string::npos) {
        _exit(kRecorderSkipped);
    }
    tracker.Poll();
    const char chReady = 'r';
    pid_t pidCopy = -1;
    if (bOwnCopy) {
        pidCopy = fork();
        if (pidCopy == 0) {
            usleep(static_cast<useconds_t>(nCopyMs) * 1000u);
            execl("/bin/sleep", "/bin/sleep", "5", static_cast<char*>(nullptr));
            _exit(127);
        }
    } else if (write(nReadyFd, &chReady, 1) != 1 ||
               read(nCopyFd, &pidCopy, sizeof(pidCopy)) != sizeof(pidCopy)) {
        _exit(3);
    }
    const auto execAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(nCopyMs);
    // Two polls after the exec, and a margin for a loaded machine.
    const auto deadline = execAt + std::chrono::milliseconds(2 * CHistoryTracker::kPollPeriodMs) +
                          std::chrono::seconds(1);
    std::vector<pollfd> vecReady;
    for (IProcessEventSource* pSource : capture.Sources()) {
        vecReady.push_back({pSource->ReadyFd(), POLLIN, 0});
    }
    const std::string strCopy = std::to_string(pidCopy);
    const auto HasNewProgram = [&list, &strCopy] {
        return std::any_of(list.m_vecRows.begin(), list.m_vecRows.end(),
                           [&strCopy](const CMemoryHistoryList::SRow& row) {
                               return row[0] == strCopy && row[1].size() >= 6 &&
                                      row[1].compare(row[1].size() - 6, 6, "/sleep") == 0;
                           });
    };
    auto nextPoll = std::chrono::steady_clock::now();
    while (!HasNewProgram() && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextPoll) {
            tracker.Poll();
            nextPoll += std::chrono::milliseconds(CHistoryTracker::kPollPeriodMs);
        }
        poll(vecReady.data(), vecReady.size(), 10);
        for (size_t i = 0; i < vecReady.size(); ++i) {
            if ((vecReady[i].revents & POLLIN) != 0) {
                capture.ReadReady(*capture.Sources()[i]);
            }
        }
    }
    const bool bShown = HasNewProgram();
    if (bOwnCopy) {
        kill(pidCopy, SIGKILL);
        waitpid(pidCopy, nullptr, 0);
    }
    tracker.SetRunningObserver(nullptr);
    _exit(bShown ? 0 : 1);
}

TEST_P(EventCaptureUnprivilegedKernelTest, ACopyOfItsParentThatExecsLateGetsARowOfItsProgram) {
    const bool bOwnCopy = GetParam();
    uid_t uid = 0;
    gid_t gid = 0;
    if (!FindNobody(uid, gid)) {
        GTEST_SKIP() << "needs root to drop to user nobody in a child";
    }
    // Later than the start probe looks again at what it found: a second for
    // this user's processes, a quarter of one for the others'.
    const int nCopyMs = bOwnCopy ? 1300 : 600;
    int aReady[2];
    int aCopy[2];
    ASSERT_EQ(pipe2(aReady, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(aCopy, O_CLOEXEC), 0);
    const pid_t pidRecorder = fork();
    if (pidRecorder == 0) {
        RecordACopyThatExecsLate(uid, gid, bOwnCopy, aReady[1], aCopy[0], nCopyMs);
    }
    close(aReady[1]);
    close(aCopy[0]);
    pid_t pidCopy = -1;
    char chReady = 0;
    if (!bOwnCopy && read(aReady[0], &chReady, 1) == 1) {
        // Another user's (root's) copy of this program.
        pidCopy = fork();
        if (pidCopy == 0) {
            usleep(static_cast<useconds_t>(nCopyMs) * 1000u);
            execl("/bin/sleep", "/bin/sleep", "5", static_cast<char*>(nullptr));
            _exit(127);
        }
        EXPECT_EQ(write(aCopy[1], &pidCopy, sizeof(pidCopy)),
                  static_cast<ssize_t>(sizeof(pidCopy)));
    }
    int nStatus = -1;
    waitpid(pidRecorder, &nStatus, 0);
    close(aReady[0]);
    close(aCopy[1]);
    if (pidCopy > 0) {
        kill(pidCopy, SIGKILL);
        waitpid(pidCopy, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    if (WEXITSTATUS(nStatus) == kRecorderSkipped) {
        GTEST_SKIP() << "the start probe is not available to user nobody here";
    }
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "1: no row of the new program in time, 2 and up: "
                                          "the recorder could not run";
}

INSTANTIATE_TEST_SUITE_P(OwnAndOthers, EventCaptureUnprivilegedKernelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("ThisUsers") : std::string("Others");
                         });

}  // namespace

namespace {

// Stands in for the eBPF loader: hands over its source, or fails as a
// kernel that refuses the program.
struct SFakeLoader {
    CEventCapture::EbpfLoader Loader() {
        return [this]() -> std::unique_ptr<IProcessEventSource> {
            ++m_nCalls;
            return std::move(m_pSource);
        };
    }
    std::unique_ptr<IProcessEventSource> m_pSource;
    int m_nCalls = 0;
};

TEST(EventCaptureEbpf, ALoadedProgramTakesTheConnectorsRoleAndIsTheOnlySource) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    SFakeLoader loader;
    loader.m_pSource = std::make_unique<CFakeRoleSource>();
    capture.SetEbpfLoader(loader.Loader());
    capture.StartSources();
    EXPECT_EQ(loader.m_nCalls, 1);
    EXPECT_EQ(capture.Description(), "eBPF (starts, exits, details)");
    EXPECT_EQ(capture.Sources().size(), 1u);
    // In the connector's role: once the first listing is done, polls list
    // nothing while it loses nothing.
    EXPECT_EQ(capture.TakeListing(), IRunningObserver::EListing::kEveryName);
    EXPECT_EQ(capture.TakeListing(), IRunningObserver::EListing::kNone);
}

TEST(EventCaptureEbpf, AFailedLoadFallsBackSilentlyToTheOtherSources) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    SFakeLoader loader;
    capture.SetEbpfLoader(loader.Loader());
    capture.StartSources();
    EXPECT_EQ(loader.m_nCalls, 1);
    // The connector as root, the probe and pidfds otherwise: never eBPF.
    EXPECT_EQ(capture.Description().find("eBPF"), std::string::npos);
    EXPECT_NE(capture.Description(), "");
}

TEST(EventCaptureEbpf, WithoutALoaderTheProgramIsNotTried) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    capture.SetEbpfLoader(nullptr);
    capture.StartSources();
    EXPECT_EQ(capture.Description().find("eBPF"), std::string::npos);
}

// An exec as the eBPF source reports it.
SExecFacts Facts(const std::string& strPath, uint32_t dwParentId, const std::string& strArgs) {
    SExecFacts exec;
    exec.strPath = strPath;
    exec.details.eNameSource = ENameSource::kExe;
    exec.details.bHasParent = true;
    exec.details.dwParentId = dwParentId;
    exec.details.bHasUser = true;
    exec.details.dwUserId = 1000;
    exec.details.strUserName = "someone";
    exec.details.bHasArgs = true;
    exec.details.strArgs = strArgs;
    return exec;
}

TEST_F(EventCaptureTrackerTest, AnExecTheKernelDescribedIsRecordedWithoutAnyLookUp) {
    CHistoryDetails& details = m_list.History().Details();
    m_tracker.KeepDetails(true);
    auto pRecord = std::make_unique<CFakeRoleSource>();
    CFakeRoleSource* pRaw = pRecord.get();
    m_capture.UseKernelRecord(std::move(pRecord));
    m_tracker.Poll();
    const size_t nLookUps = m_source.m_nLookUps;
    const size_t nReads = m_source.m_nDetailReads;

    const std::string strLong(SProcessDetails::kMaxArgsBytes + 10, 'x');
    const SExecFacts short1 = Facts("/usr/bin/true", 7, std::string("true\0-v\0", 8));
    const SExecFacts long1 = Facts("/usr/bin/echo", 8, strLong);
    SProcessEvent exec1{SProcessEvent::kStarted, 41};
    exec1.pExec = &short1;
    SProcessEvent exec2{SProcessEvent::kStarted, 42};
    exec2.pExec = &long1;
    SProcessEvent exit1{SProcessEvent::kExited, 41};
    exit1.bHasWaitStatus = true;
    exit1.nWaitStatus = 3 << 8;
    pRaw->m_deqBatches = {{exec1, exec2, exit1}};
    m_capture.ReadReady(*pRaw);

    EXPECT_EQ(Names(), (std::vector<std::string>{"41 /usr/bin/true ended", "42 /usr/bin/echo"}));
    EXPECT_EQ(m_source.m_nLookUps, nLookUps);
    EXPECT_EQ(m_source.m_nDetailReads, nReads);
    SRowDetails row;
    ASSERT_TRUE(details.Row(0, row));
    EXPECT_EQ(row.dwParentId, 7u);
    EXPECT_EQ(row.dwUserId, 1000u);
    EXPECT_EQ(row.strUserName, "someone");
    EXPECT_EQ(row.strArgs, std::string("true\0-v\0", 8));
    EXPECT_FALSE(row.bArgsCut);
    EXPECT_EQ(row.eNameSource, ENameSource::kExe);
    EXPECT_EQ(row.exit, SExitStatus::FromWaitStatus(3 << 8));
    // The details keep what a read of /proc would: the first 4 KiB, marked.
    ASSERT_TRUE(details.Row(1, row));
    EXPECT_EQ(row.strArgs, strLong.substr(0, SProcessDetails::kMaxArgsBytes));
    EXPECT_TRUE(row.bArgsCut);
}

// Whether the store keeps command lines or only tells them apart (trellow-cli
// without --details), the same arguments make no new row.
class EventCaptureForkCopyTest : public EventCaptureTrackerTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(EventCaptureForkCopyTest, AForkCopyThatExecsTheSameFileGetsANewRowOnlyWithOtherArguments) {
    CHistoryDetails& details = m_list.History().Details();
    details.KeepArgs(GetParam());
    m_tracker.KeepDetails(true);
    auto pRecord = std::make_unique<CFakeRoleSource>();
    CFakeRoleSource* pRaw = pRecord.get();
    m_capture.UseKernelRecord(std::move(pRecord));
    m_source.ServeProcesses({{"/bin/sh", 10}});
    m_tracker.Poll();
    // 11 is forked from 10 and still runs its program at the next poll.
    m_source.ServeProcesses({{"/bin/sh", 10}, {"/bin/sh", 11}});
    m_source.m_mapDetails[11].bHasArgs = true;
    m_source.m_mapDetails[11].strArgs = std::string("sh\0", 3);
    SProcessEvent fork{SProcessEvent::kForked, 11};
    fork.dwParentId = 10;
    pRaw->m_deqBatches = {{fork}};
    m_capture.ReadReady(*pRaw);
    m_tracker.Poll();
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/sh", "11 /bin/sh"}));
    // Its exec of the same file with the same arguments is no new program;
    // with others it is.
    const SExecFacts same = Facts("/bin/sh", 10, std::string("sh\0", 3));
    const SExecFacts other = Facts("/bin/sh", 10, std::string("sh\0-c\0true\0", 12));
    SProcessEvent exec{SProcessEvent::kStarted, 11};
    exec.pExec = &same;
    pRaw->m_deqBatches = {{exec}};
    m_capture.ReadReady(*pRaw);
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/sh", "11 /bin/sh"}));
    // Another copy, 12, runs a program of its own under the same name.
    m_source.ServeProcesses({{"/bin/sh", 10}, {"/bin/sh", 12}});
    SProcessEvent fork2{SProcessEvent::kForked, 12};
    fork2.dwParentId = 10;
    pRaw->m_deqBatches = {{fork2}};
    m_capture.ReadReady(*pRaw);
    m_tracker.Poll();
    exec.dwProcessId = 12;
    exec.pExec = &other;
    pRaw->m_deqBatches = {{exec}};
    m_capture.ReadReady(*pRaw);
    EXPECT_EQ(Names(), (std::vector<std::string>{"10 /bin/sh", "11 /bin/sh", "12 /bin/sh ended",
                                                 "12 /bin/sh"}));
    SRowDetails row;
    ASSERT_TRUE(details.Row(3, row));
    if (GetParam()) {
        EXPECT_EQ(row.strArgs, std::string("sh\0-c\0true\0", 12));
    }
    EXPECT_EQ(row.dwParentId, 10u);
}

INSTANTIATE_TEST_SUITE_P(KeptOrNot, EventCaptureForkCopyTest, ::testing::Bool());

}  // namespace
