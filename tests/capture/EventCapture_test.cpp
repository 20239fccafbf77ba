#include "app/capture/EventCapture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcConnector.h"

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

TEST(EventCaptureTest, NamesAreCurrentOnlyWithTheConnectorAndNothingMissed) {
    SFixture fixture;
    // Scripted starts are not every exec of the machine.
    EXPECT_FALSE(fixture.m_capture.TakeExecsComplete());

    auto pConnector = std::make_unique<CProcConnector>();
    if (!pConnector->IsReady()) {
        GTEST_SKIP() << "the process connector is not allowed here (needs CAP_NET_ADMIN in the "
                        "initial namespaces)";
    }
    CRecordingSink sink;
    CEventCapture capture(sink);
    capture.UseConnector(std::move(pConnector));
    EXPECT_TRUE(capture.TakeExecsComplete());
    // Events dropped while stopped: the first poll after the restart reads
    // every name again, the next ones need not.
    capture.SetActive(false);
    EXPECT_FALSE(capture.TakeExecsComplete());
    capture.SetActive(true);
    EXPECT_FALSE(capture.TakeExecsComplete());
    EXPECT_TRUE(capture.TakeExecsComplete());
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
    bool TakeLost() override {
        const bool bLost = m_bLost;
        m_bLost = false;
        return bLost;
    }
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

    std::deque<std::vector<SProcessEvent>> m_deqBatches;
    bool m_bLost = false;
    uint32_t m_dwPathOf = 0;
    std::string m_strPath;
    int m_nReads = 0;
    std::vector<std::string> m_vecCalls;
};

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
    roles.m_pExecPaths->m_dwPathOf = 7;
    roles.m_pExecPaths->m_strPath = "/usr/bin/seven";
    roles.m_pConnector->m_deqBatches = {
        {{SProcessEvent::kStarted, 7}, {SProcessEvent::kStarted, 9}, {SProcessEvent::kExited, 8}}};
    roles.m_capture.ReadReady(*roles.m_pConnector);
    EXPECT_EQ(roles.m_sink.m_vecCalls,
              (std::vector<std::string>{"start 7 /usr/bin/seven", "start 9", "exit 8"}));
    // The paths noted before the starts are read before they are asked for.
    EXPECT_EQ(roles.m_pExecPaths->m_vecCalls,
              (std::vector<std::string>{"path? 7 after 1 reads", "path? 9 after 1 reads"}));
    EXPECT_EQ(roles.m_pStartProbe->m_vecCalls, (std::vector<std::string>{"forget 8"}));

    roles.m_capture.RowStarted(12);
    roles.m_capture.RowEnded(12);
    EXPECT_EQ(roles.m_pExitWatcher->m_vecCalls,
              (std::vector<std::string>{"watch 12", "unwatch 12"}));
    EXPECT_TRUE(roles.m_pConnector->m_vecCalls.empty());
}

TEST(EventCaptureRoles, NamesAreCurrentUntilTheConnectorLosesEvents) {
    SFakeRoles roles;
    EXPECT_TRUE(roles.m_capture.TakeExecsComplete());
    roles.m_pConnector->m_bLost = true;
    EXPECT_FALSE(roles.m_capture.TakeExecsComplete());
    EXPECT_TRUE(roles.m_capture.TakeExecsComplete());
}

TEST(EventCaptureRoles, ASourceOfOtherKindInTheConnectorsRoleNeverVouchesForTheNames) {
    CRecordingSink sink;
    CEventCapture capture(sink);
    std::deque<std::vector<SProcessEvent>> batches;
    capture.UseConnector(std::make_unique<CScriptedSource>(batches));
    EXPECT_FALSE(capture.TakeExecsComplete());
    EXPECT_FALSE(capture.TakeExecsComplete());
}

}  // namespace
