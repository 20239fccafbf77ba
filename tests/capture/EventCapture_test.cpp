#include "app/capture/EventCapture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
        : m_batches(batches) {}
    int ReadyFd() const override { return -1; }
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override {
        if (!m_batches.empty()) {
            vecEvents.insert(vecEvents.end(), m_batches.front().begin(), m_batches.front().end());
            m_batches.pop_front();
        }
    }

private:
    std::deque<std::vector<SProcessEvent>>& m_batches;
};

struct SFixture {
    SFixture() {
        auto pSource = std::make_unique<CScriptedSource>(m_batches);
        m_pSource = pSource.get();
        m_capture.AddSource(std::move(pSource), "scripted (starts, exits)");
    }
    std::deque<std::vector<SProcessEvent>> m_batches;
    CRecordingSink m_sink;
    CEventCapture m_capture{m_sink};
    CScriptedSource* m_pSource = nullptr;
};

TEST(EventCaptureTest, HandsStartsAndExitsOnInTheirOrder) {
    SFixture fixture;
    fixture.m_batches = {{{SProcessEvent::kStarted, 7}, {SProcessEvent::kExited, 7}},
                         {{SProcessEvent::kStarted, 9}}};
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_EQ(fixture.m_sink.m_vecCalls,
              (std::vector<std::string>{"start 7", "exit 7", "start 9"}));
}

TEST(EventCaptureTest, DropsWhatComesWhileInactive) {
    SFixture fixture;
    fixture.m_batches = {{{SProcessEvent::kStarted, 7}}, {{SProcessEvent::kExited, 8}}};
    fixture.m_capture.SetActive(false);
    fixture.m_capture.ReadReady(*fixture.m_pSource);
    EXPECT_TRUE(fixture.m_sink.m_vecCalls.empty());
    // Read all the same: nothing stale is left for later.
    EXPECT_EQ(fixture.m_batches.size(), 1u);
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

}  // namespace
