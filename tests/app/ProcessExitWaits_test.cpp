// Exact ends from waits on single processes, over a scripted wait platform,
// process source and clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/HistoryTracker.h"
#include "app/ProcessExitWaits.h"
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
void At(int nSecond) {
    g_now = CTimeStamp(2008, 11, 19, 14, 5, nSecond, 0);
}
constexpr const char* kT9 = "2008/11/19 14:05:09";
constexpr const char* kT10 = "2008/11/19 14:05:10";
constexpr const char* kT11 = "2008/11/19 14:05:11";

// Milliseconds since 1970 UTC of a second of the test's minute.
int64_t UtcMsAt(int nSecond, int nMs = 0) {
    return ClockMsOf(CTimeStamp(2008, 11, 19, 14, 5, nSecond, nMs)).UtcMs();
}

// Waits that the test ends by hand; ids in m_setRefused cannot be opened.
// The process under an id was made at m_mapCreatedUtcMs's time, long ago
// unless the test says otherwise.
class CFakeWaitPlatform : public IProcessWaitPlatform {
public:
    void SetSink(IProcessExitSink* pSink) override { m_pSink = pSink; }
    bool Watch(uint32_t dwProcessId, uint32_t nKey, int64_t& nCreatedUtcMs) override {
        if (m_setRefused.count(dwProcessId) != 0) {
            return false;
        }
        const auto it = m_mapCreatedUtcMs.find(dwProcessId);
        nCreatedUtcMs = it != m_mapCreatedUtcMs.end() ? it->second : UtcMsAt(0) - 3600000;
        EXPECT_EQ(m_mapWatched.count(nKey), 0u) << "key " << nKey << " used twice";
        m_mapWatched[nKey] = dwProcessId;
        m_mapLastKey[dwProcessId] = nKey;
        return true;
    }
    void Unwatch(uint32_t nKey) override {
        EXPECT_EQ(m_mapWatched.count(nKey), 1u) << "key " << nKey << " not watched";
        m_mapWatched.erase(nKey);
    }
    bool ExitCode(uint32_t nKey, uint32_t& dwExitCode) override {
        const auto it = m_mapExitCodes.find(nKey);
        if (it == m_mapExitCodes.end()) {
            return false;
        }
        dwExitCode = it->second;
        return true;
    }

    // The process's end, as the GUI thread receives it.
    void End(uint32_t dwProcessId, uint32_t dwExitCode) {
        const uint32_t nKey = m_mapLastKey.at(dwProcessId);
        m_mapExitCodes[nKey] = dwExitCode;
        m_pSink->WatchedProcessExited(nKey);
    }
    std::set<uint32_t> WatchedIds() const {
        std::set<uint32_t> setIds;
        for (const auto& entry : m_mapWatched) {
            setIds.insert(entry.second);
        }
        return setIds;
    }

    IProcessExitSink* m_pSink = nullptr;
    std::set<uint32_t> m_setRefused;
    std::map<uint32_t, uint32_t> m_mapWatched;  // key -> id
    std::map<uint32_t, uint32_t> m_mapLastKey;  // id -> key of its last wait
    std::map<uint32_t, uint32_t> m_mapExitCodes;
    std::map<uint32_t, int64_t> m_mapCreatedUtcMs;  // id -> creation time
};

class ProcessExitWaitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        At(9);
        CTimeStamp::SetClock(&ReadClock);
        m_tracker.KeepDetails(true);
    }
    SExitStatus ExitOfRow(int nRow) const {
        SRowDetails row;
        EXPECT_TRUE(m_details.Row(nRow, row)) << "row " << nRow;
        return row.exit;
    }
    void TearDown() override { CTimeStamp::SetClock(nullptr); }

    CFakeProcessSource m_source;
    CMirroredList<> m_list;
    CHistoryTracker m_tracker{m_list.History(), m_source};
    CHistoryDetails& m_details = m_list.History().Details();
    CFakeWaitPlatform m_platform;
};

TEST_F(ProcessExitWaitsTest, AWatchedEndWritesEndAtOnceWithItsExitCodeAndGivesTheHandleBack) {
    CProcessExitWaits waits(m_tracker, m_platform);
    int nEndsWritten = 0;
    waits.SetOnEndWritten([&] { ++nEndsWritten; });
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12}));

    At(10);
    m_platform.End(12, 3);
    EXPECT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"8", "C:\\a.exe", kT9, ""}, {"12", "C:\\b.exe", kT9, kT10}}));
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8}));
    EXPECT_TRUE(waits.IsWatching(8));
    EXPECT_FALSE(waits.IsWatching(12));
    EXPECT_EQ(ExitOfRow(1), (SExitStatus{SExitStatus::kCode, 3}));
    EXPECT_EQ(ExitOfRow(0), SExitStatus()) << "still running";
    EXPECT_EQ(nEndsWritten, 1);

    // The poll that no longer sees it changes nothing.
    At(11);
    m_source.ServeProcesses({{"C:\\a.exe", 8}});
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_vecRows[1][3], kT10);
}

TEST_F(ProcessExitWaitsTest, AProcessThatCannotBeOpenedEndsAtThePollAsBefore) {
    CProcessExitWaits waits(m_tracker, m_platform);
    m_platform.m_setRefused = {4};
    m_source.ServeProcesses({{"System", 4}, {"C:\\a.exe", 8}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8}));

    At(11);
    m_source.ServeProcesses({{"C:\\a.exe", 8}});
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_vecRows[0], (Row{"4", "System", kT9, kT11}));
}

TEST_F(ProcessExitWaitsTest, ARowThatAPollEndsGivesItsHandleBackAndALateEndIsIgnored) {
    CProcessExitWaits waits(m_tracker, m_platform);
    m_source.ServeProcesses({{"C:\\a.exe", 8}});
    m_tracker.Poll();
    const uint32_t nOldKey = m_platform.m_mapLastKey.at(8);

    // The poll ends the row, then the id comes back as another program.
    At(10);
    m_source.ServeProcesses({{"C:\\b.exe", 8}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.m_mapWatched.count(nOldKey), 0u) << "the old handle is closed";
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8}));

    // The old process's end was already on its way: it must not end the
    // new row.
    At(11);
    m_platform.m_mapExitCodes[nOldKey] = 1;
    m_platform.m_pSink->WatchedProcessExited(nOldKey);
    EXPECT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"8", "C:\\a.exe", kT9, kT10}, {"8", "C:\\b.exe", kT10, ""}}));
    EXPECT_EQ(ExitOfRow(0), SExitStatus()) << "the poll, not a wait, ended it";
}

// Windows exit codes use all 32 bits (0xC0000005 for an access violation);
// each stays with its row when older rows leave the history.
TEST_F(ProcessExitWaitsTest, AnExitCodeKeepsItsBitsAndItsRowWhenOlderRowsAreDropped) {
    CProcessExitWaits waits(m_tracker, m_platform);
    m_tracker.LimitRows(2);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
    m_tracker.Poll();
    At(10);
    m_platform.End(8, 1);
    m_source.ServeProcesses({{"C:\\b.exe", 12}, {"C:\\c.exe", 16}});
    m_tracker.Poll();
    ASSERT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"12", "C:\\b.exe", kT9, ""}, {"16", "C:\\c.exe", kT10, ""}}));

    At(11);
    m_platform.End(12, 0xC0000005u);
    const SExitStatus exit = ExitOfRow(0);
    EXPECT_EQ(exit.eKind, SExitStatus::kCode);
    EXPECT_EQ(static_cast<uint32_t>(exit.nValue), 0xC0000005u);
    EXPECT_EQ(ExitOfRow(1), SExitStatus()) << "still running";
}

// The row's process ended between the listing and the wait, and the id
// went to a newer process of the same program: that process's end and exit
// code are not the row's, which ends at the next poll; the newer process
// then gets a row and a wait of its own.
TEST_F(ProcessExitWaitsTest, AnIdTakenByANewerProcessBeforeTheWaitIsNotFollowed) {
    CProcessExitWaits waits(m_tracker, m_platform);
    m_platform.m_mapCreatedUtcMs[12] = UtcMsAt(9, 600);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8})) << "12 opened, then let go";
    EXPECT_FALSE(waits.IsWatching(12));

    At(10);
    m_platform.End(12, 3);
    EXPECT_EQ(m_list.m_vecRows[1][3], "") << "the newer process's end";
    EXPECT_EQ(ExitOfRow(1), SExitStatus());

    At(11);
    m_platform.m_mapCreatedUtcMs[12] = UtcMsAt(10, 500);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"8", "C:\\a.exe", kT9, ""},
                                                  {"12", "C:\\b.exe", kT9, kT11},
                                                  {"12", "C:\\b.exe", kT11, ""}}));
    EXPECT_EQ(ExitOfRow(1), SExitStatus()) << "how it ended is not known";
    EXPECT_TRUE(waits.IsWatching(12)) << "the newer process's own row";
    m_platform.End(12, 4);
    EXPECT_EQ(m_list.m_vecRows[2][3], kT11);
    EXPECT_EQ(ExitOfRow(2), (SExitStatus{SExitStatus::kCode, 4}));
    EXPECT_EQ(m_list.m_vecRows[1][3], kT11) << "the old row keeps its End";
}

// Whether a creation time is the row's process: made before the listing
// that found the row was done, within the clock's tick.
TEST_F(ProcessExitWaitsTest, AProcessIsFollowedWhenMadeByTheSightOfItsRow) {
    struct SCase {
        int64_t nCreatedUtcMs;
        bool bFollowed;
    };
    const int64_t nSight = UtcMsAt(9);
    const SCase aCases[] = {
        {nSight - 86400000, true},
        {nSight, true},
        {nSight + CProcessExitWaits::kClockSlackMs, true},
        {nSight + CProcessExitWaits::kClockSlackMs + 1, false},
        {nSight + 5000, false},
    };
    for (const SCase& test : aCases) {
        CMirroredList<> list;
        CHistoryTracker tracker(list.History(), m_source);
        CFakeWaitPlatform platform;
        CProcessExitWaits waits(tracker, platform);
        platform.m_mapCreatedUtcMs[8] = test.nCreatedUtcMs;
        At(9);
        m_source.ServeProcesses({{"C:\\a.exe", 8}});
        tracker.Poll();
        EXPECT_EQ(waits.IsWatching(8), test.bFollowed) << test.nCreatedUtcMs - nSight;
        At(10);
        tracker.Poll();
        EXPECT_EQ(list.m_vecRows[0][3], test.bFollowed ? "" : kT10) << test.nCreatedUtcMs - nSight;
    }
}

// A wait started polls after its row is checked against that row's sight,
// also when the id got a new row while it waited its turn.
TEST_F(ProcessExitWaitsTest, AWaitStartedLaterChecksTheProcessAgainstItsOwnRow) {
    CProcessExitWaits waits(m_tracker, m_platform, 100, 1);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}, {"C:\\c.exe", 16}});
    m_tracker.Poll();
    ASSERT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8}));

    // 12 gives its id to a newer process before its turn; 16 runs another
    // program, which the poll sees.
    m_platform.m_mapCreatedUtcMs[12] = UtcMsAt(9, 700);
    m_platform.m_mapCreatedUtcMs[16] = UtcMsAt(9, 800);
    At(10);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}, {"C:\\d.exe", 16}});
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"8", "C:\\a.exe", kT9, ""},
                                                  {"12", "C:\\b.exe", kT9, kT10},
                                                  {"16", "C:\\c.exe", kT9, kT10},
                                                  {"12", "C:\\b.exe", kT10, ""},
                                                  {"16", "C:\\d.exe", kT10, ""}}));
    At(11);
    m_tracker.Poll();
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12, 16}));
    EXPECT_EQ(waits.PendingCount(), 0u);
    EXPECT_EQ(m_list.m_vecRows.size(), 5u) << "no row ended since";
}

TEST_F(ProcessExitWaitsTest, EndsArrivingWhilePausedAreLeftToThePollAfterTheRestart) {
    CProcessExitWaits waits(m_tracker, m_platform);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
    m_tracker.Poll();
    int nEndsWritten = 0;
    waits.SetOnEndWritten([&] { ++nEndsWritten; });
    waits.SetActive(false);
    At(10);
    m_platform.End(12, 0);
    EXPECT_EQ(nEndsWritten, 0);
    EXPECT_EQ(m_list.m_vecRows[1][3], "") << "the list does not change while paused";

    waits.SetActive(true);
    At(11);
    m_source.ServeProcesses({{"C:\\a.exe", 8}});
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_vecRows[1][3], kT11);
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8}));
}

// The recording session runs the waits as its event feed: ends are written
// while it polls, and dropped while it is stopped.
TEST_F(ProcessExitWaitsTest, AsTheSessionsEventFeedEndsAreWrittenOnlyWhilePolling) {
    CFakeThreadTimer timer;
    CWinTimer::UseThreadTimer(&timer);
    {
        IRecordingObserver observer;
        const CProcessExitWaits* pWaits = nullptr;
        SRecordingOptions options;
        options.fnMakeEventFeed = [&](CHistoryTracker& tracker) {
            auto pMade = std::make_unique<CProcessExitWaits>(tracker, m_platform);
            pWaits = pMade.get();
            return std::unique_ptr<IEventFeed>(std::move(pMade));
        };
        CRecordingSession session(m_list.History(), m_source, observer, options);
        ASSERT_NE(pWaits, nullptr);
        session.Tracker().KeepDetails(true);
        EXPECT_EQ(session.EventsDescription(), "exit waits");
        m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
        ASSERT_TRUE(session.StartPolling());
        ASSERT_TRUE(timer.Fire(session.m_nTimerId));
        EXPECT_TRUE(pWaits->IsWatching(12));

        At(10);
        m_platform.End(12, 3);
        EXPECT_EQ(m_list.m_vecRows[1][3], kT10);
        EXPECT_EQ(ExitOfRow(1), (SExitStatus{SExitStatus::kCode, 3}));

        session.StopPolling();
        m_platform.End(8, 0);
        EXPECT_EQ(m_list.m_vecRows[0][3], "") << "stopped, the list does not change";
    }
    CWinTimer::UseThreadTimer(nullptr);
}

TEST_F(ProcessExitWaitsTest, TheHandlesHeldAreBoundedAndFreedRoomIsUsedAgain) {
    CProcessExitWaits waits(m_tracker, m_platform, 2);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}, {"C:\\c.exe", 16}});
    m_tracker.Poll();
    EXPECT_EQ(waits.WaitCount(), 2u);
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12}));

    m_platform.End(8, 0);
    EXPECT_EQ(waits.WaitCount(), 1u);
    m_source.ServeProcesses({{"C:\\b.exe", 12}, {"C:\\c.exe", 16}, {"C:\\d.exe", 20}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{12, 20}));
}

TEST_F(ProcessExitWaitsTest, AFirstPollOfManyProcessesStartsTheirWaitsOverLaterPolls) {
    CProcessExitWaits waits(m_tracker, m_platform, 100, 2);
    m_source.ServeProcesses({{"C:\\a.exe", 8},
                             {"C:\\b.exe", 12},
                             {"C:\\c.exe", 16},
                             {"C:\\d.exe", 20},
                             {"C:\\e.exe", 24}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12}));
    EXPECT_EQ(waits.PendingCount(), 3u);

    // 16 ends before its turn: the poll ends its row, and whatever wait it
    // got on the way.
    m_source.ServeProcesses(
        {{"C:\\a.exe", 8}, {"C:\\b.exe", 12}, {"C:\\d.exe", 20}, {"C:\\e.exe", 24}});
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12, 20}));
    m_tracker.Poll();
    EXPECT_EQ(m_platform.WatchedIds(), (std::set<uint32_t>{8, 12, 20, 24}));
    EXPECT_EQ(waits.PendingCount(), 0u);
    EXPECT_EQ(m_list.m_vecRows[2][3], kT9) << "16 ended by the poll";
}

TEST_F(ProcessExitWaitsTest, GoingAwayGivesEveryHandleBackAndLeavesTheTrackerAlone) {
    {
        CProcessExitWaits waits(m_tracker, m_platform);
        m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\b.exe", 12}});
        m_tracker.Poll();
        EXPECT_EQ(m_platform.m_mapWatched.size(), 2u);
    }
    EXPECT_TRUE(m_platform.m_mapWatched.empty());
    EXPECT_EQ(m_platform.m_pSink, nullptr);
    m_source.ServeProcesses({{"C:\\a.exe", 8}, {"C:\\c.exe", 16}});
    m_tracker.Poll();  // no observer left to call
    EXPECT_EQ(m_list.m_vecRows.size(), 3u);
}

}  // namespace
