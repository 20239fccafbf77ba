// The history tracker between its polls: single processes reported by event
// sources, over a scripted source and clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/HistoryTracker.h"
#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "util/TimeStamp.h"

namespace {

using Row = CMemoryHistoryList::SRow;

struct SFakeClock {
    static CTimeStamp s_now;
    static CTimeStamp Read() { return s_now; }
};
CTimeStamp SFakeClock::s_now(2008, 11, 19, 14, 5, 9, 0);

constexpr const char* kT1 = "2008/11/19 14:05:09";
constexpr const char* kT2 = "2008/11/19 14:05:10";
constexpr const char* kT3 = "2008/11/19 14:05:11";

// What the tracker tells the event capture, and what it answers.
class CRecordingObserver : public IRunningObserver {
public:
    void RowStarted(uint32_t dwProcessId) override {
        m_vecCalls.push_back("started " + std::to_string(dwProcessId));
    }
    void RowEnded(uint32_t dwProcessId) override {
        m_vecCalls.push_back("ended " + std::to_string(dwProcessId));
    }
    EListing TakeListing() override { return m_eListing; }
    void RowIsCopyOfParent(uint32_t dwProcessId) override {
        m_vecCalls.push_back("copy " + std::to_string(dwProcessId));
    }
    bool NameWhenGone(uint32_t dwProcessId, std::string& strName) override {
        if (dwProcessId != m_dwGone) {
            return false;
        }
        strName = "[gone]";
        return true;
    }

    std::vector<std::string> m_vecCalls;
    EListing m_eListing = EListing::kEveryName;
    uint32_t m_dwGone = 0;
};

// Counts list calls, to show that nothing was written.
class CCountingList : public CMemoryHistoryList {
public:
    int InsertItem(int nIndex, const char* pszText) override {
        ++m_nCalls;
        return CMemoryHistoryList::InsertItem(nIndex, pszText);
    }
    void SetItemText(int nRow, int nColumn, const char* pszText) override {
        ++m_nCalls;
        CMemoryHistoryList::SetItemText(nRow, nColumn, pszText);
    }
    int m_nCalls = 0;
};

class HistoryTrackerEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTimeStamp::SetClock(&SFakeClock::Read);
        m_tracker.SetRunningObserver(&m_observer);
    }
    void TearDown() override { CTimeStamp::SetClock(nullptr); }

    static void At(uint32_t nSecond) {
        SFakeClock::s_now = CTimeStamp(2008, 11, 19, 14, 5, nSecond, 0);
    }

    CFakeProcessSource m_source;
    CMirroredList<CCountingList> m_list;
    CRecordingObserver m_observer;
    CHistoryTracker m_tracker{m_list.History(), m_source};
};

TEST_F(HistoryTrackerEventsTest, AStartAppendsARowAtOnceUnderTheLookedUpName) {
    m_source.ServeProcesses({{"/usr/bin/make", 40}});
    At(9);
    m_tracker.ProcessStarted(40, "/ignored/while/it/runs");

    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"40", "/usr/bin/make", kT1, ""}}));
    EXPECT_EQ(m_tracker.Running().at(40), std::make_pair(0, std::string("/usr/bin/make")));
    EXPECT_EQ(m_observer.m_vecCalls, (std::vector<std::string>{"started 40"}));
    EXPECT_EQ(m_source.m_nSnapshots, 0u);  // no poll for it

    // Reported again (a follow-up, or the poll) under the same name: nothing.
    const int nCalls = m_list.m_nCalls;
    m_tracker.ProcessStarted(40, nullptr);
    At(10);
    m_tracker.Poll();
    EXPECT_EQ(m_list.m_nCalls, nCalls);
    EXPECT_EQ(m_list.m_vecRows.size(), 1u);
}

TEST_F(HistoryTrackerEventsTest, AnExecUnderTheSameIdEndsTheOldRowAndStartsANewOne) {
    m_source.ServeProcesses({{"/usr/bin/env", 40}});
    At(9);
    m_tracker.Poll();
    m_source.ServeProcesses({{"/usr/bin/python3", 40}});
    At(10);
    m_tracker.ProcessStarted(40, nullptr);

    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"40", "/usr/bin/env", kT1, kT2},
                                                  {"40", "/usr/bin/python3", kT2, ""}}));
    EXPECT_EQ(m_tracker.Running().at(40), std::make_pair(1, std::string("/usr/bin/python3")));
    EXPECT_EQ(m_observer.m_vecCalls,
              (std::vector<std::string>{"started 40", "ended 40", "started 40"}));
}

// A row that names what its parent's running row names is a fork that has
// not exec'd yet, most likely: the capture is told, to look for its exec.
TEST_F(HistoryTrackerEventsTest, ARowNamedAsItsParentsRunningRowIsToldAsACopy) {
    m_tracker.KeepDetails(true);
    const auto Parent = [this](uint32_t dwId, uint32_t dwParentId) {
        SProcessDetails& served = m_source.m_mapDetails[dwId];
        served.bHasParent = true;
        served.dwParentId = dwParentId;
    };
    // Processes running before the recording are no young copies.
    m_source.ServeProcesses({{"/usr/bin/make", 4}, {"/usr/bin/make", 6}});
    Parent(6, 4);
    m_tracker.Poll();
    m_source.ServeProcesses({{"/usr/bin/make", 4},
                             {"/usr/bin/make", 6},
                             {"/usr/bin/c++", 5},
                             {"/usr/bin/c++", 10},
                             {"/usr/bin/ld", 11},
                             {"/usr/bin/c++", 12}});
    Parent(5, 4);
    Parent(10, 5);
    Parent(11, 5);
    Parent(12, 7);  // a parent without a running row
    m_observer.m_vecCalls.clear();
    for (const uint32_t dwId : {5u, 10u, 11u, 12u}) {
        m_tracker.ProcessStarted(dwId, nullptr);
    }
    EXPECT_EQ(m_observer.m_vecCalls, (std::vector<std::string>{"started 5", "started 10", "copy 10",
                                                               "started 11", "started 12"}));
    m_tracker.KeepDetails(false);
}

// A copy of its parent recorded at a poll that then execs the same file
// (python3 starting python3) shows a command line of its own: a new row. A
// copy caught after its exec had its own already: no second row. The same
// where the rows keep no command line (trellow-cli without --details).
TEST_F(HistoryTrackerEventsTest, AnExecAfterAForkIsANewRowWhereTheCommandLineChanged) {
    for (const bool bKeepArgs : {true, false}) {
        SCOPED_TRACE(bKeepArgs ? "command lines kept" : "command lines not kept");
        CFakeProcessSource source;
        CMirroredList<> list;
        CHistoryTracker tracker(list.History(), source);
        CHistoryDetails& details = list.History().Details();
        details.KeepArgs(bKeepArgs);
        tracker.KeepDetails(true);
        const auto Serve = [&source](uint32_t dwId, const std::string& strArgs) {
            SProcessDetails& served = source.m_mapDetails[dwId];
            served.bHasArgs = true;
            served.strArgs = strArgs;
        };
        source.ServeProcesses({{"/usr/bin/python3", 40}, {"/usr/bin/python3", 41}});
        Serve(40, std::string("python3\0parent.py\0", 18));
        Serve(41, std::string("python3\0child.py\0", 17));
        At(9);
        tracker.ProcessStarted(40, nullptr);
        tracker.ProcessStarted(41, nullptr);
        Serve(40, std::string("python3\0child.py\0", 17));
        At(10);
        tracker.ProcessExecedAfterFork(40);
        tracker.ProcessExecedAfterFork(41);

        EXPECT_EQ(list.m_vecRows, (std::vector<Row>{{"40", "/usr/bin/python3", kT1, kT2},
                                                    {"41", "/usr/bin/python3", kT1, ""},
                                                    {"40", "/usr/bin/python3", kT2, ""}}));
        SRowDetails row;
        ASSERT_TRUE(details.Row(2, row));
        EXPECT_EQ(row.bHasArgs, bKeepArgs);
        EXPECT_EQ(row.strArgs,
                  bKeepArgs ? std::string_view("python3\0child.py\0", 17) : std::string_view());
        tracker.KeepDetails(false);
    }
}

TEST_F(HistoryTrackerEventsTest, AProcessGoneBeforeItsLookUpIsNamedByWhatTheSourceSaw) {
    At(9);
    m_tracker.ProcessStarted(41, "/tmp/brief");
    m_tracker.ProcessStarted(42, nullptr);  // gone, and no name to give it
    At(10);
    m_tracker.ProcessExited(41);
    m_tracker.ProcessExited(42);

    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"41", "/tmp/brief", kT1, kT2}}));
    EXPECT_TRUE(m_tracker.Running().empty());
}

TEST_F(HistoryTrackerEventsTest, AnExitWritesEndAtOnceAndOnlyOnce) {
    m_source.ServeProcesses({{"/bin/a", 10}, {"/bin/b", 20}});
    At(9);
    m_tracker.Poll();
    At(11);
    m_tracker.ProcessExited(20);

    EXPECT_EQ(m_list.m_vecRows,
              (std::vector<Row>{{"10", "/bin/a", kT1, ""}, {"20", "/bin/b", kT1, kT3}}));
    EXPECT_EQ(m_observer.m_vecCalls,
              (std::vector<std::string>{"started 10", "started 20", "ended 20"}));

    // The exit again, and an exit of an id never recorded: nothing.
    const int nCalls = m_list.m_nCalls;
    m_tracker.ProcessExited(20);
    m_tracker.ProcessExited(99);
    EXPECT_EQ(m_list.m_nCalls, nCalls);
}

TEST_F(HistoryTrackerEventsTest, EventsForAnIdThePollAlreadyEndedChangeNothing) {
    m_source.ServeProcesses({{"/bin/a", 10}});
    At(9);
    m_tracker.Poll();
    m_source.ServeProcesses({{"/bin/other", 30}});
    At(10);
    m_tracker.Poll();  // 10 has gone: End from the poll
    const int nCalls = m_list.m_nCalls;

    // Its exit, read late, and a start of it, read later still.
    m_tracker.ProcessExited(10);
    m_tracker.ProcessStarted(10, nullptr);

    EXPECT_EQ(m_list.m_nCalls, nCalls);
    EXPECT_EQ(m_list.m_vecRows[0], (Row{"10", "/bin/a", kT1, kT2}));
}

TEST_F(HistoryTrackerEventsTest, APollReadsOnlyNewNamesWhileEveryExecReachedTheTracker) {
    m_source.ServeProcesses({{"/bin/a", 10}, {"/bin/b", 20}});
    At(9);
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshotsKnowing, 0u);

    // The source now names 10 otherwise; with every exec reported, 10 has
    // not exec'd and the row's name holds: no new row. The new id 30 is read.
    m_observer.m_eListing = IRunningObserver::EListing::kNewIdsOnly;
    m_source.ServeProcesses({{"/bin/a-renamed", 10}, {"/bin/b", 20}, {"/bin/c", 30}});
    At(10);
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshotsKnowing, 1u);
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"10", "/bin/a", kT1, ""},
                                                  {"20", "/bin/b", kT1, ""},
                                                  {"30", "/bin/c", kT2, ""}}));
    // Found by that listing, not by an event.
    EXPECT_EQ(m_tracker.MissedByEvents(), 1u);

    // When some exec may have gone by unreported, every name is read again.
    m_observer.m_eListing = IRunningObserver::EListing::kEveryName;
    At(11);
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshotsKnowing, 1u);
    EXPECT_EQ(m_list.m_vecRows[0], (Row{"10", "/bin/a", kT1, kT3}));
    EXPECT_EQ(m_list.m_vecRows.back(), (Row{"10", "/bin/a-renamed", kT3, ""}));
    // Such a listing is no check of the events.
    EXPECT_EQ(m_tracker.MissedByEvents(), 1u);
}

TEST_F(HistoryTrackerEventsTest, APollListsNothingWhileTheEventsToldEverything) {
    m_source.ServeProcesses({{"/bin/a", 10}});
    At(9);
    m_tracker.Poll();
    m_observer.m_eListing = IRunningObserver::EListing::kNone;
    m_source.ServeProcesses({{"/bin/b", 20}});
    const int nCalls = m_list.m_nCalls;
    At(10);
    m_tracker.Poll();
    EXPECT_EQ(m_source.m_nSnapshots, 1u);
    EXPECT_EQ(m_list.m_nCalls, nCalls);
    EXPECT_EQ(m_tracker.MissedByEvents(), 0u);
}

TEST_F(HistoryTrackerEventsTest, AProcessGoneWithoutASeenNameIsNamedByTheObserver) {
    m_observer.m_dwGone = 43;
    At(9);
    m_tracker.ProcessStarted(43, nullptr);
    m_tracker.ProcessStarted(44, nullptr);  // nobody names it
    EXPECT_EQ(m_list.m_vecRows, (std::vector<Row>{{"43", "[gone]", kT1, ""}}));
    // A name the source saw comes first.
    m_tracker.ProcessStarted(45, "/tmp/seen");
    EXPECT_EQ(m_list.m_vecRows.back(), (Row{"45", "/tmp/seen", kT1, ""}));
}

}  // namespace
