#include "app/capture/EventCapture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/HistoryTracker.h"
#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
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
    bool TakeExecPath(uint32_t dwProcessId, std::string& strPath) override {
        m_vecCalls.push_back("path? " + std::to_string(dwProcessId) + " after " +
                             std::to_string(m_nReads) + " reads");
        if (dwProcessId != m_dwPathOf) {
            return false;
        }
        strPath = m_strPath;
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

TEST(EventCaptureRoles, AProcessGoneBeforeItsLookUpIsNamedByItsPathElseItsCommandName) {
    SFakeRoles roles;
    roles.m_pExecPaths->m_dwPathOf = 7;
    roles.m_pExecPaths->m_strPath = "/usr/bin/seven";
    // An id no process has here (8 may be a kernel thread, which gets no
    // name).
    roles.m_pConnector->m_dwCommandOf = 4000000001u;
    roles.m_pConnector->m_strCommand = "worker";
    std::string strName;
    ASSERT_TRUE(roles.m_capture.NameWhenGone(7, strName));
    EXPECT_EQ(strName, "/usr/bin/seven");
    ASSERT_TRUE(roles.m_capture.NameWhenGone(4000000001u, strName));
    EXPECT_EQ(strName, "[worker]");
    // No such process: nothing names it, and the probe stops reporting it
    // again (one that was named may still exec).
    EXPECT_FALSE(roles.m_capture.NameWhenGone(4000000000u, strName));
    EXPECT_EQ(roles.m_pStartProbe->m_vecCalls, (std::vector<std::string>{"forget 4000000000"}));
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
    CMemoryHistoryList m_list;
    CHistoryTracker m_tracker{m_list, m_source};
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
    CHistoryDetails details;
    m_tracker.SetDetails(&details);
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
    EXPECT_EQ(row.userName, "someone");
    EXPECT_EQ(row.args, std::string("true\0-v\0", 8));
    EXPECT_FALSE(row.bArgsCut);
    EXPECT_EQ(row.eNameSource, ENameSource::kExe);
    EXPECT_EQ(row.exit, SExitStatus::FromWaitStatus(3 << 8));
    // The details keep what a read of /proc would: the first 4 KiB, marked.
    ASSERT_TRUE(details.Row(1, row));
    EXPECT_EQ(row.args, strLong.substr(0, SProcessDetails::kMaxArgsBytes));
    EXPECT_TRUE(row.bArgsCut);
}

TEST_F(EventCaptureTrackerTest, AForkCopyThatExecsTheSameFileGetsANewRowOnlyWithOtherArguments) {
    CHistoryDetails details;
    m_tracker.SetDetails(&details);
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
    EXPECT_EQ(row.args, std::string("sh\0-c\0true\0", 12));
    EXPECT_EQ(row.dwParentId, 10u);
}

}  // namespace
