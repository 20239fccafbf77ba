/*
 * Checks how polling turns successive process snapshots into history rows: a new id appends a row,
 * a missing id or a changed name writes End, and an empty or failed listing changes nothing. Each
 * test puts a time in the fake clock and a process list in the fake source, polls, then compares
 * the rows of the list and the table of running processes. The clock's state is static, so the
 * fixture resets its counters before a test. The last test adds a row limit and single start and
 * exit events.
 */
#include "app/HistoryTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "util/TimeStamp.h"

namespace {

using Row = CMemoryHistoryList::SRow;

// The clock the tracker reads: a fixed time that the test moves, and how
// far the snapshot had got when it was read.
struct SFakeClock {
    static CTimeStamp s_now;
    static int s_nReads;
    // One entry for each reading: the number of snapshots taken by then. A reading before the
    // first snapshot adds 0, one between the first and the second adds 1.
    static std::vector<size_t> s_vecSnapshotsAtRead;
    // Not owned, and dereferenced at each reading, so it has to point to a live source as long as
    // this clock is installed.
    static const CFakeProcessSource* s_pSource;

    static CTimeStamp Read() {
        ++s_nReads;
        s_vecSnapshotsAtRead.push_back(s_pSource->m_nSnapshots);
        return s_now;
    }
};
CTimeStamp SFakeClock::s_now(2008, 11, 19, 14, 5, 9, 0);
int SFakeClock::s_nReads = 0;
std::vector<size_t> SFakeClock::s_vecSnapshotsAtRead;
const CFakeProcessSource* SFakeClock::s_pSource = nullptr;

constexpr const char* kT1 = "2008/11/19 14:05:09";
constexpr const char* kT2 = "2008/11/19 14:05:10";
constexpr const char* kT3 = "2008/11/19 14:07:00";

// Records every list operation.
class CRecordingList : public CMemoryHistoryList {
public:
    int InsertItem(int nIndex, const char* pszText) override {
        m_vecCalls.push_back("insert " + std::to_string(nIndex) + " " + pszText);
        return CMemoryHistoryList::InsertItem(nIndex, pszText);
    }
    // Logged as row, column and text: "set 1,3 ..." is the End of row 1, while column 1 takes the
    // name and column 2 the Start. The log is written first, so it keeps the order of arrival.
    void SetItemText(int nRow, int nColumn, const char* pszText) override {
        m_vecCalls.push_back("set " + std::to_string(nRow) + "," + std::to_string(nColumn) + " " +
                             pszText);
        CMemoryHistoryList::SetItemText(nRow, nColumn, pszText);
    }

    std::vector<std::string> m_vecCalls;
};

class HistoryTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static state outlives a single test, so counts left by the one before would spoil
        // the checks on readings. The source is set before the clock goes in, since a reading goes
        // through that pointer.
        SFakeClock::s_pSource = &m_fake;
        SFakeClock::s_nReads = 0;
        SFakeClock::s_vecSnapshotsAtRead.clear();
        CTimeStamp::SetClock(&SFakeClock::Read);
    }
    void TearDown() override {
        CTimeStamp::SetClock(nullptr);
        SFakeClock::s_pSource = nullptr;
    }

    // One poll at the given time, seeing exactly these processes.
    void PollAt(const CTimeStamp& now, const std::vector<CProcessInfo>& vecProcesses) {
        SFakeClock::s_now = now;
        m_fake.ServeProcesses(vecProcesses);
        m_tracker.Poll();
    }

    std::vector<uint32_t> RunningIds() const {
        std::vector<uint32_t> vecIds;
        for (const auto& entry : m_tracker.Running()) {
            vecIds.push_back(entry.first);
        }
        return vecIds;
    }

    static CTimeStamp At(uint32_t nMinute, uint32_t nSecond) {
        return CTimeStamp(2008, 11, 19, 14, nMinute, nSecond, 0);
    }

    CFakeProcessSource m_fake;
    CMirroredList<CRecordingList> m_list;
    // Declared last because it is built from the list and the source, and members are constructed
    // in the order of their declaration.
    CHistoryTracker m_tracker{m_list.History(), m_fake};
};

TEST_F(HistoryTrackerTest, FirstPollAppendsEveryProcessInSnapshotOrder) {
    // The ids are out of order, so rows sorted by id would fail. 4294967295 is the largest 32-bit
    // value and would show as -1 if printed as signed.
    PollAt(At(5, 9), {{"/usr/bin/bash", 300}, {"init", 1}, {"/opt/x y/z", 4294967295u}});

    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"300", "/usr/bin/bash", kT1, ""},
                                                  {"1", "init", kT1, ""},
                                                  {"4294967295", "/opt/x y/z", kT1, ""}}));
    const auto& running = m_tracker.Running();
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running.at(300), std::make_pair(0, std::string("/usr/bin/bash")));
    EXPECT_EQ(running.at(1), std::make_pair(1, std::string("init")));
    EXPECT_EQ(running.at(4294967295u), std::make_pair(2, std::string("/opt/x y/z")));
}

TEST_F(HistoryTrackerTest, UnchangedSnapshotChangesNothing) {
    const std::vector<CProcessInfo> processes = {{"/bin/a", 10}, {"/bin/b", 20}};
    PollAt(At(5, 9), processes);
    const std::vector<Row> rows = m_list.m_vecRows;
    const size_t nCalls = m_list.m_vecCalls.size();

    // Also what a process looks like that ended and came back with the same
    // id and name between two polls: the tracker cannot tell, and keeps it.
    PollAt(At(5, 10), processes);
    PollAt(At(7, 0), processes);

    EXPECT_EQ(m_list.m_vecRows, rows);
    EXPECT_EQ(m_list.m_vecCalls.size(), nCalls);
    EXPECT_EQ(RunningIds(), (std::vector<uint32_t>{10, 20}));
}

TEST_F(HistoryTrackerTest, EndedProcessGetsTheEndTimeAndIsNeverWrittenAgain) {
    PollAt(At(5, 9), {{"/bin/a", 10}, {"/bin/b", 20}, {"/bin/c", 30}});
    PollAt(At(5, 10), {{"/bin/a", 10}, {"/bin/c", 30}});

    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"10", "/bin/a", kT1, ""},
                                                  {"20", "/bin/b", kT1, kT2},
                                                  {"30", "/bin/c", kT1, ""}}));
    EXPECT_EQ(RunningIds(), (std::vector<uint32_t>{10, 30}));

    // The same id and name later: a new process, a new row.
    PollAt(At(7, 0), {{"/bin/a", 10}, {"/bin/b", 20}, {"/bin/c", 30}});
    // Id 20 now has two rows. The old one keeps its End, and the running table points to row 3,
    // where a later End belongs.
    EXPECT_EQ(m_list.m_vecRows[1], (Row{"20", "/bin/b", kT1, kT2}));
    ASSERT_EQ(m_list.m_vecRows.size(), 4u);
    EXPECT_EQ(m_list.m_vecRows[3], (Row{"20", "/bin/b", kT3, ""}));
    EXPECT_EQ(m_tracker.Running().at(20).first, 3);
}

TEST_F(HistoryTrackerTest, NameChangeUnderTheSameIdEndsTheRowAndAppendsANewOne) {
    struct SCase {
        const char* pszBefore;
        const char* pszAfter;
    };
    const SCase cases[] = {
        {"/usr/bin/other", "/usr/bin/vim"},  // the id was reused
        {"/usr/bin/Vim", "/usr/bin/vim"},    // letter case
        {"/usr/bin/vim", "vim"},             // path, then bare name
        {"vim", "/usr/bin/vim"},             // bare name, then path
    };
    // A fresh source, list and tracker for each case make the row numbers start over: 1 is row 0,
    // 77 is row 1 and, under its new name, row 2.
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszBefore) + " -> " + c.pszAfter);
        CFakeProcessSource fake;
        SFakeClock::s_pSource = &fake;
        CMirroredList<> list;
        CHistoryTracker tracker(list.History(), fake);
        SFakeClock::s_now = At(5, 9);
        fake.ServeProcesses({{"/bin/sh", 1}, {c.pszBefore, 77}});
        tracker.Poll();
        SFakeClock::s_now = At(5, 10);
        fake.ServeProcesses({{"/bin/sh", 1}, {c.pszAfter, 77}});
        tracker.Poll();

        // Names are compared exactly, so a change of letter case or path is enough. The old row's
        // End equals the new row's Start, as one poll writes both.
        EXPECT_EQ(list.m_vecRows, (std::vector<Row>{{"1", "/bin/sh", kT1, ""},
                                                    {"77", c.pszBefore, kT1, kT2},
                                                    {"77", c.pszAfter, kT2, ""}}));
        EXPECT_EQ(tracker.Running().at(77), std::make_pair(2, std::string(c.pszAfter)));
    }
    // The local source of the last case is gone here, so the clock must not keep pointing to it.
    SFakeClock::s_pSource = &m_fake;
}

TEST_F(HistoryTrackerTest, FirstPollAfterAPauseCatchesUpInOneStep) {
    PollAt(At(5, 9), {{"/bin/a", 10}, {"/bin/b", 20}});
    // Polling stopped; meanwhile 20 ended, 30 started, and 40 came and went.
    PollAt(At(7, 0), {{"/bin/a", 10}, {"/bin/c", 30}});

    // Times are those of the poll that noticed the change: 20 gets 14:07:00 as its End however
    // long ago it went, and 40, seen by no poll, leaves no row.
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"10", "/bin/a", kT1, ""},
                                                  {"20", "/bin/b", kT1, kT3},
                                                  {"30", "/bin/c", kT3, ""}}));
}

TEST_F(HistoryTrackerTest, SnapshotWithoutEntriesChangesNothing) {
    PollAt(At(5, 9), {{"/bin/a", 10}, {"/bin/b", 20}});
    const std::vector<Row> rows = m_list.m_vecRows;
    const CHistoryTracker::RunningTable running = m_tracker.Running();
    const size_t nCalls = m_list.m_vecCalls.size();

    // An empty listing counts as no answer, not as every process having ended. Otherwise both rows
    // would get an End here and the same processes would come back as new rows at the next poll.
    PollAt(At(5, 10), {});
    EXPECT_EQ(m_list.m_vecRows, rows);
    EXPECT_EQ(m_tracker.Running(), running);
    EXPECT_EQ(m_list.m_vecCalls.size(), nCalls);

    // Enumeration works again: the processes are still the same ones.
    PollAt(At(7, 0), {{"/bin/a", 10}, {"/bin/b", 20}});
    EXPECT_EQ(m_list.m_vecRows, rows);
    EXPECT_EQ(m_tracker.Running(), running);
}

TEST_F(HistoryTrackerTest, FailedSourceLeavesTheListAsItWas) {
    m_fake.m_bFail = true;
    PollAt(At(5, 9), {{"/bin/a", 10}});
    EXPECT_TRUE(m_list.m_vecRows.empty());
    EXPECT_TRUE(m_tracker.Running().empty());

    m_fake.m_bFail = false;
    // The row starts at 14:05:10, the first poll that got a listing, not at the failed one a
    // second before.
    PollAt(At(5, 10), {{"/bin/a", 10}});
    m_fake.m_bFail = true;
    PollAt(At(7, 0), {});
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"10", "/bin/a", kT2, ""}}));
    EXPECT_EQ(RunningIds(), (std::vector<uint32_t>{10}));
}

TEST_F(HistoryTrackerTest, OnePollReadsTheClockOnceBeforeTheSnapshot) {
    PollAt(At(5, 9), {{"/bin/a", 10}, {"/bin/b", 20}, {"/bin/c", 30}, {"/bin/d", 40}});
    m_list.m_vecCalls.clear();

    // 10 ends by the sweep, 20 under a new name, 30 stays, 50 and 60 start.
    PollAt(At(5, 10), {{"/bin/new", 60}, {"/bin/b2", 20}, {"/bin/c", 30}, {"/bin/e", 50}});

    EXPECT_EQ(SFakeClock::s_nReads, 2);
    // No snapshot had been taken at the first reading and one at the second, so each poll read the
    // clock before its own snapshot.
    EXPECT_EQ(SFakeClock::s_vecSnapshotsAtRead, (std::vector<size_t>{0, 1}));
    // New rows in snapshot order, then the sweep in ascending id order.
    EXPECT_EQ(m_list.m_vecCalls, (std::vector<std::string>{
                                     "insert 4 60",
                                     "set 4,1 /bin/new",
                                     std::string("set 4,2 ") + kT2,
                                     std::string("set 1,3 ") + kT2,
                                     "insert 5 20",
                                     "set 5,1 /bin/b2",
                                     std::string("set 5,2 ") + kT2,
                                     "insert 6 50",
                                     "set 6,1 /bin/e",
                                     std::string("set 6,2 ") + kT2,
                                     std::string("set 0,3 ") + kT2,
                                     std::string("set 3,3 ") + kT2,
                                 }));
}

}  // namespace

namespace {

// Past the limit, the oldest ended rows go, front first; running rows stay
// however old, and their End still lands in their own row.
TEST_F(HistoryTrackerTest, TheRowLimitDropsTheOldestEndedRowsOnly) {
    int nFirstDrops = 0;
    m_tracker.LimitRows(4, [&nFirstDrops] { ++nFirstDrops; });
    PollAt(At(5, 9), {{"init", 1}, {"/bin/a", 10}, {"/bin/b", 20}});
    PollAt(At(5, 10), {{"init", 1}, {"/bin/c", 30}});  // a, b end
    EXPECT_EQ(nFirstDrops, 0);
    EXPECT_EQ(m_list.m_vecRows.size(), 4u);

    // Row 0 is init, still running, so the first ended row goes instead, that of 10. One drop
    // brings 5 rows back to 4, and b stays although it ended at the same poll as a.
    PollAt(At(7, 0), {{"init", 1}, {"/bin/d", 40}});  // c ends, d starts: 5 rows
    EXPECT_EQ(nFirstDrops, 1);
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"1", "init", kT1, ""},
                                                  {"20", "/bin/b", kT1, kT2},
                                                  {"30", "/bin/c", kT2, kT3},
                                                  {"40", "/bin/d", kT3, ""}}));
    // The running table follows the shift: 40 came in as row 4 and is row 3 once a row before it
    // is gone. With the old number its End would miss its row.
    EXPECT_EQ(m_tracker.Running().at(40).first, 3);

    // Events between polls: their rows come in, the oldest ended go.
    SFakeClock::s_now = At(7, 0);
    m_fake.ServeProcesses({{"init", 1}, {"/bin/d", 40}, {"/bin/e", 50}});
    // The start of 50 makes 5 rows and pushes out 20. The exit of 40 then has to find it at row 2,
    // its place after that drop.
    m_tracker.ProcessStarted(50, nullptr);
    m_tracker.ProcessExited(40);
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"1", "init", kT1, ""},
                                                  {"30", "/bin/c", kT2, kT3},
                                                  {"40", "/bin/d", kT3, kT3},
                                                  {"50", "/bin/e", kT3, ""}}));

    // Only running rows left: nothing more can go, however many there are.
    PollAt(At(7, 0), {{"init", 1}, {"/bin/e", 50}, {"/bin/f", 60}, {"/bin/g", 70}});
    PollAt(At(7, 0), {{"init", 1}, {"/bin/e", 50}, {"/bin/f", 60}, {"/bin/g", 70}, {"/bin/h", 80}});
    EXPECT_EQ(m_list.m_vecRows.size(), 5u);
    for (const Row& row : m_list.m_vecRows) {
        EXPECT_EQ(row[3], "") << row[1];
    }
    EXPECT_EQ(nFirstDrops, 1);
    // init ends at last: now the oldest ended row, it goes at once.
    PollAt(At(7, 0), {{"/bin/e", 50}, {"/bin/f", 60}, {"/bin/g", 70}, {"/bin/h", 80}});
    EXPECT_EQ(m_list.m_vecRows.size(), 4u);
    EXPECT_EQ(m_list.m_vecRows.front(), (Row{"50", "/bin/e", kT3, ""}));
    EXPECT_EQ(m_tracker.Running().at(80).first, 3);
}

}  // namespace
