// What the Windows recording is made of besides its window: the source its
// session polls and the exit waits as its event feed, over the platform's
// parts or over a stand-in source alone, on a hand-driven timer and clock.
#include "app/WindowsRecording.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/RecordingSession.h"
#include "support/FakeProcessSource.h"
#include "support/FakeThreadTimer.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "util/TimeStamp.h"

namespace {

using Row = CMemoryHistoryList::SRow;

CTimeStamp g_now(2008, 11, 19, 14, 5, 9, 0);
CTimeStamp ReadClock() {
    return g_now;
}

// Waits on every process asked for, made long before the recording; the
// test ends them by hand.
class CFakeWaitPlatform : public IProcessWaitPlatform {
public:
    void SetSink(IProcessExitSink* pSink) override { m_pSink = pSink; }
    // The caller chooses the key, and a later exit is reported by that key alone. It is stored
    // under the process id so that a test can end a process by its id.
    bool Watch(uint32_t dwProcessId, uint32_t nKey, int64_t& nCreatedUtcMs) override {
        nCreatedUtcMs = 0;
        m_mapKeys[dwProcessId] = nKey;
        return true;
    }
    void Unwatch(uint32_t nKey) override { (void)nKey; }
    // Any key gets the exit code 7, which the row's exit status is compared with later.
    bool ExitCode(uint32_t nKey, uint32_t& dwExitCode) override {
        (void)nKey;
        dwExitCode = 7;
        return true;
    }
    // The sink is called directly, so whatever it writes is in the list when this returns. An id
    // that was never watched makes at() throw.
    void End(uint32_t dwProcessId) { m_pSink->WatchedProcessExited(m_mapKeys.at(dwProcessId)); }

    IProcessExitSink* m_pSink = nullptr;
    std::map<uint32_t, uint32_t> m_mapKeys;  // id -> key of its wait
};

class CNullObserver : public IRecordingObserver {
public:
    void BeforePoll() override {}
    void AfterPoll() override {}
    void StateChanged() override {}
};

class WindowsRecordingTest : public ::testing::Test {
protected:
    // This source lists another program under another id than the one handed over as the
    // platform's, so the row in the list tells which of the two was polled.
    void SetUp() override {
        CTimeStamp::SetClock(&ReadClock);
        CWinTimer::UseThreadTimer(&m_timer);
        m_listing.ServeProcesses({{"C:\\listed.exe", 8}});
    }
    void TearDown() override {
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    // ASSERT_TRUE in a helper only leaves the helper. The calling test goes on after a failed
    // start and then fails on its missing row as well.
    void PollOnce(CRecordingSession& session) {
        ASSERT_TRUE(session.StartPolling());
        m_timer.FireAll();
    }

    CFakeThreadTimer m_timer;
    CFakeProcessSource m_listing;
    CMirroredList<> m_list;
    CNullObserver m_observer;
};

TEST_F(WindowsRecordingTest, AStandInSourceIsPolledAloneWithoutWaits) {
    // With neither a details source nor a wait platform, the recording passes on the listing
    // source itself, which the address comparison confirms.
    CWindowsRecording recording(m_listing, nullptr, nullptr);
    EXPECT_EQ(&recording.Source(), &m_listing);
    int nEndsWritten = 0;
    SRecordingOptions options = recording.Options(m_list.History(), [&] { ++nEndsWritten; });
    EXPECT_TRUE(options.bKeepDetails);
    EXPECT_FALSE(options.fnMakeEventFeed) << "a stand-in names no process to wait on";

    CRecordingSession session(m_list.History(), recording.Source(), m_observer, options);
    PollOnce(session);
    EXPECT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"8", "C:\\listed.exe", "2008/11/19 14:05:09", ""}}));
    // Checked after the session was made and polled, so it shows that neither step creates waits
    // when the options have no event feed.
    EXPECT_EQ(recording.ExitWaits(), nullptr);
    EXPECT_EQ(session.EventsDescription(), "");
}

TEST_F(WindowsRecordingTest, ThePlatformsSourceIsPolledAndItsWaitsWriteEndsBetweenPolls) {
    auto pDetails = std::make_unique<CFakeProcessSource>();
    // References are taken before the pointers are moved into the recording. They stay usable
    // because the recording owns both objects until the end of the test.
    CFakeProcessSource& details = *pDetails;
    details.ServeProcesses({{"C:\\detailed.exe", 12}});
    SProcessDetails user;
    user.bHasUser = true;
    user.strUserName = "HOST\\ann";
    details.m_mapDetails[12] = user;
    auto pPlatform = std::make_unique<CFakeWaitPlatform>();
    CFakeWaitPlatform& platform = *pPlatform;
    CWindowsRecording recording(m_listing, std::move(pDetails), std::move(pPlatform));
    EXPECT_EQ(&recording.Source(), &details);

    int nEndsWritten = 0;
    SRecordingOptions options = recording.Options(m_list.History(), [&] { ++nEndsWritten; });
    ASSERT_TRUE(options.fnChangeCount);
    // Only growth matters, so the count is kept from before the session and compared after the
    // first poll.
    const uint64_t nChangesBefore = options.fnChangeCount();
    CRecordingSession session(m_list.History(), recording.Source(), m_observer, options);
    // The session builds its event feed from the options, and only then does the recording have
    // exit waits to show.
    ASSERT_NE(recording.ExitWaits(), nullptr) << "made with the session";
    EXPECT_EQ(session.EventsDescription(), "exit waits");

    PollOnce(session);
    // Both kinds of snapshot are added up, so a single look at the listing source in either way
    // would fail this.
    EXPECT_EQ(m_listing.m_nSnapshots + m_listing.m_nSnapshotsKnowing, 0u);
    ASSERT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"12", "C:\\detailed.exe", "2008/11/19 14:05:09", ""}}));
    SRowDetails row;
    ASSERT_TRUE(m_list.History().Row(0, row));
    EXPECT_EQ(row.strUserName, "HOST\\ann") << "the details come from the platform's source";
    EXPECT_TRUE(recording.ExitWaits()->IsWatching(12));
    EXPECT_GT(options.fnChangeCount(), nChangesBefore);

    // The clock moves on by a second and no timer is fired after it. An end of 14:05:10 can
    // therefore only come from the exit reported on the next line.
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    platform.End(12);
    EXPECT_EQ(m_list.m_vecRows[0][3], "2008/11/19 14:05:10") << "written by the wait, not a poll";
    ASSERT_TRUE(m_list.History().Row(0, row));
    EXPECT_EQ(row.exit, (SExitStatus{SExitStatus::kCode, 7}));
    // One exit calls the callback given to Options once; the first poll, which only started a row,
    // did not call it.
    EXPECT_EQ(nEndsWritten, 1);
}

}  // namespace
