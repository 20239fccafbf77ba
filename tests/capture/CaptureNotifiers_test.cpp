// The drain timer of a source that wakes the event loop only when it was
// read empty, on Qt's real event loop: each case waits for its sequence of
// reads with a deadline, whatever the timer's period.
#include "app/capture/CaptureNotifiers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <QCoreApplication>
#include <string>
#include <utility>
#include <vector>

namespace {

class CNullSink : public IProcessEventSink {
public:
    void ProcessStarted(uint32_t, const char*) override {}
    void ProcessExited(uint32_t) override {}
};

// Serves one scripted batch per read and logs the reads and what it is
// told; readable (an eventfd) until its script is spent.
class CDrainedSource : public IProcessEventSource {
public:
    CDrainedSource(std::deque<size_t> deqBatches, std::vector<std::string>& vecLog)
        : m_deqBatches(std::move(deqBatches)), m_vecLog(vecLog) {
        m_nFd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~CDrainedSource() override { close(m_nFd); }
    CDrainedSource(const CDrainedSource&) = delete;
    CDrainedSource& operator=(const CDrainedSource&) = delete;

    int ReadyFd() const override { return m_nFd; }
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override {
        size_t nEvents = 0;
        if (!m_deqBatches.empty()) {
            nEvents = m_deqBatches.front();
            m_deqBatches.pop_front();
        }
        if (m_deqBatches.empty()) {
            uint64_t nCount = 0;
            (void)!read(m_nFd, &nCount, sizeof(nCount));
        }
        for (size_t n = 0; n < nEvents; ++n) {
            vecEvents.push_back({SProcessEvent::kForked, 100 + static_cast<uint32_t>(n)});
        }
        m_vecLog.push_back("read " + std::to_string(nEvents));
    }
    int DrainPeriodMs() const override { return 1; }
    void SetDraining(bool bDraining) override {
        m_vecLog.push_back(bDraining ? "draining" : "wake-ups");
    }

private:
    int m_nFd = -1;
    std::deque<size_t> m_deqBatches;
    std::vector<std::string>& m_vecLog;
};

TEST(CaptureNotifiers, ADrainedSourceIsReadOnItsTimerWhileEventsFlowThenWakesTheLoopAgain) {
    int nArgc = 1;
    char szName[] = "CaptureNotifiers_test";
    char* aArgv[] = {szName, nullptr};
    QCoreApplication app(nArgc, aArgv);
    struct SCase {
        const char* pszName;
        std::deque<size_t> deqBatches;
        std::vector<std::string> vecExpected;
    };
    const std::vector<SCase> vecCases = {
        {"a burst, then quiet",
         {1, 2, 0, 0},
         {"read 1", "draining", "read 2", "draining", "read 0", "wake-ups", "read 0"}},
        // The read after the hand-over still finds events: back to the timer.
        {"events at the hand-over",
         {1, 0, 3, 0, 0},
         {"read 1", "draining", "read 0", "wake-ups", "read 3", "draining", "read 0", "wake-ups",
          "read 0"}},
    };
    for (const SCase& test : vecCases) {
        SCOPED_TRACE(test.pszName);
        std::vector<std::string> vecLog;
        CNullSink sink;
        CEventCapture capture(sink);
        capture.AddSource(std::make_unique<CDrainedSource>(test.deqBatches, vecLog), "drained");
        CCaptureNotifiers notifiers(capture);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (vecLog.size() < test.vecExpected.size() &&
               std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // Nothing more comes once the source is spent and wakes nobody.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(vecLog, test.vecExpected);
    }
}

}  // namespace
