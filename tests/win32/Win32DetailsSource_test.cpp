// The Windows source's details over scripted system readers: the parents
// from at most one snapshot per poll, taken only for new rows; the user and
// start time of each new row.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/HistoryDetails.h"
#include "app/HistoryTracker.h"
#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "util/win32/Win32DetailsSource.h"

namespace {

// What the scripted system tells: every process's parent, and each one's
// user and start time.
std::map<uint32_t, uint32_t> g_mapParents;
// Keyed by process id. An id with no entry stands for a process the system tells nothing of, as
// 300 does below.
std::map<uint32_t, SWin32ProcessFacts> g_mapFacts;
// Counts the calls of ReadParents, so a test can tell how many snapshots a poll took. It is a
// global like the maps because the readers are handed over as plain functions, which carry no
// state; SetUp resets it for each test.
int g_nParentReads = 0;

bool ReadParents(std::map<uint32_t, uint32_t>& mapParents) {
    ++g_nParentReads;
    mapParents = g_mapParents;
    return true;
}

void ReadFacts(uint32_t dwProcessId, SWin32ProcessFacts& facts) {
    const auto it = g_mapFacts.find(dwProcessId);
    // An unknown id overwrites the caller's struct with default facts instead of leaving it alone,
    // so nothing from an earlier row can show up in this one.
    facts = it != g_mapFacts.end() ? it->second : SWin32ProcessFacts();
}

SWin32ProcessFacts Facts(const char* pszUser, int64_t nStartedAtMs) {
    SWin32ProcessFacts facts;
    facts.bHasUser = true;
    facts.strUser = pszUser;
    facts.bHasStartedAt = true;
    facts.nStartedAtMs = nStartedAtMs;
    return facts;
}

class Win32DetailsSourceTest : public ::testing::Test {
protected:
    // Process 4 has a parent but no facts, 100 and 200 have both, and 300 is in neither map.
    // KeepDetails comes before the first Poll, so details are on for every row the tests add.
    void SetUp() override {
        g_nParentReads = 0;
        g_mapParents = {{4, 0}, {100, 4}, {200, 100}};
        g_mapFacts = {{100, Facts("NT AUTHORITY\\SYSTEM", 1000)},
                      {200, Facts("WORKGROUP\\ann", 2000)}};
        g_mapFacts[200].bHasArgs = true;
        g_mapFacts[200].bArgsCut = true;
        // The length is given because the text holds nulls: 8 characters of path, a null, "-v" and
        // a null make 12. Without it the string would end at the first null, after 8.
        g_mapFacts[200].strArgs = std::string("C:\\b.exe\0-v\0", 12);
        m_tracker.KeepDetails(true);
    }
    // Returns a copy, so it stays as it was at the time of the call. EXPECT is used because
    // gtest's ASSERT macros need a function that returns void; on failure the test goes on with a
    // default row.
    SRowDetails Row(int nRow) const {
        SRowDetails row;
        EXPECT_TRUE(m_details.Row(nRow, row)) << "row " << nRow;
        return row;
    }

    CFakeProcessSource m_listing;
    // Members are built in the order declared, so the listing comes before the source that refers
    // to it, and the list and source before the tracker.
    CWin32DetailsSource m_source{m_listing, &ReadParents, &ReadFacts};
    CMirroredList<> m_list;
    const CHistoryDetails& m_details = m_list.History().Details();
    CHistoryTracker m_tracker{m_list.History(), m_source};
};

TEST_F(Win32DetailsSourceTest, OneParentSnapshotPerPollWithNewRowsAndNoneWithout) {
    m_listing.ServeProcesses({{"System", 4}, {"C:\\a.exe", 100}});
    m_tracker.Poll();
    EXPECT_EQ(g_nParentReads, 1) << "two new rows, one snapshot";
    m_tracker.Poll();
    EXPECT_EQ(g_nParentReads, 1) << "no new rows";
    m_listing.ServeProcesses({{"System", 4}, {"C:\\a.exe", 100}, {"C:\\b.exe", 200}});
    m_tracker.Poll();
    // Only 200 is new in this poll, so the count goes from 1 to 2, and the row lands at index 2
    // behind the two from the first poll.
    EXPECT_EQ(g_nParentReads, 2);
    ASSERT_EQ(m_list.GetItemCount(), 3);
    EXPECT_TRUE(Row(2).bHasParent);
    EXPECT_EQ(Row(2).dwParentId, 100u);
    EXPECT_EQ(Row(0).dwParentId, 0u) << "the idle process's parent, as Toolhelp says";
}

TEST_F(Win32DetailsSourceTest, TheUserCommandLineAndTheStartTimeOnlyForOlderProcesses) {
    m_listing.ServeProcesses({{"C:\\a.exe", 100}});
    m_tracker.Poll();
    m_listing.ServeProcesses({{"C:\\a.exe", 100}, {"C:\\b.exe", 200}, {"C:\\gone.exe", 300}});
    m_tracker.Poll();
    ASSERT_EQ(m_list.GetItemCount(), 3);

    const SRowDetails first = Row(0);
    EXPECT_TRUE(first.bHasUser);
    EXPECT_EQ(first.strUserName, "NT AUTHORITY\\SYSTEM");
    EXPECT_EQ(first.dwUserId, 0u) << "Windows has no numeric id";
    EXPECT_TRUE(first.bPreexisting);
    EXPECT_TRUE(first.bHasStartedAt);
    EXPECT_EQ(first.nStartedAtMs, 1000);

    const SRowDetails second = Row(1);
    EXPECT_EQ(second.strUserName, "WORKGROUP\\ann");
    // The scripted facts do hold a start time of 2000 for 200, but the row was added by the second
    // poll, so it is not preexisting and the value is left out.
    EXPECT_FALSE(second.bHasStartedAt) << "its Start is its start";
    EXPECT_TRUE(second.bHasArgs);
    EXPECT_EQ(second.strArgs, std::string_view("C:\\b.exe\0-v\0", 12));
    EXPECT_TRUE(second.bArgsCut);
    EXPECT_FALSE(first.bHasArgs) << "a command line that could not be read";

    // One the system tells nothing of keeps nothing.
    const SRowDetails third = Row(2);
    // 300 is in the listing but in neither map, so it still gets a row, only without details.
    EXPECT_FALSE(third.bHasUser);
    EXPECT_FALSE(third.bHasParent);
    EXPECT_FALSE(third.bHasArgs);
}

}  // namespace
