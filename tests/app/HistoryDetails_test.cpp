// The details kept beside the history: the store itself, and what the
// tracker puts there from a scripted source, clock and event stream.
#include "app/HistoryDetails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/HistoryTracker.h"
#include "app/ProcessTree.h"
#include "support/FakeProcessSource.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "util/InternedTexts.h"
#include "util/TimeStamp.h"

namespace {

SProcessDetails Details(uint32_t dwParent, uint32_t dwUser, const std::string& strUser,
                        const std::string& strArgs) {
    SProcessDetails details;
    details.bHasParent = true;
    details.dwParentId = dwParent;
    details.bHasUser = true;
    details.dwUserId = dwUser;
    details.strUserName = strUser;
    details.bHasArgs = true;
    details.strArgs = strArgs;
    details.eNameSource = ENameSource::kExe;
    return details;
}

TEST(InternedTextsTest, TheSameTextGetsTheSameNumberAndEveryTextReadsBackExactly) {
    CInternedTexts texts;
    std::vector<std::string> vecTexts;
    for (int i = 0; i < 5000; ++i) {  // past several growths of the table
        vecTexts.push_back("/usr/bin/cc\0-c\0file" + std::to_string(i) + ".c");
    }
    vecTexts.push_back(std::string("a\0b\0", 4));
    vecTexts.push_back(std::string());
    vecTexts.push_back(std::string(200000, 'x'));  // larger than a block
    std::vector<uint32_t> vecNumbers;
    for (const std::string& strText : vecTexts) {
        vecNumbers.push_back(texts.Add(strText));
    }
    EXPECT_EQ(texts.Count(), vecTexts.size());
    for (size_t i = 0; i < vecTexts.size(); ++i) {
        EXPECT_EQ(texts.Add(vecTexts[i]), vecNumbers[i]);
        EXPECT_EQ(texts.Text(vecNumbers[i]), vecTexts[i]);
    }
    EXPECT_EQ(texts.Count(), vecTexts.size());
    // "a\0b\0" and "a" differ: the length is part of the text.
    EXPECT_NE(texts.Add("a"), vecNumbers[5000]);
}

TEST(HistoryDetailsTest, ARowReadsBackWhatWasStoredAndSharesItsCommandLine) {
    CHistoryDetails store;
    const std::string strArgs("python3\0job.py\0", 15);
    store.RowStarted(0, Details(1, 1000, "ann", strArgs), SClockMs{5000123, 0}, false);
    store.RowStarted(2, Details(7, 0, "root", strArgs), SClockMs{5000200, 0},
                     true);  // row 1 has none
    EXPECT_FALSE(store.HasEnded(0));
    EXPECT_TRUE(store.RowEnded(0, SClockMs{5003456 + 86400000LL * 60, 0},
                               SExitStatus{SExitStatus::kCode, 3}));
    EXPECT_FALSE(store.RowEnded(0, SClockMs{9999999999, 0}, SExitStatus{SExitStatus::kCode, 4}))
        << "ended once only";
    EXPECT_TRUE(store.HasEnded(0));
    EXPECT_FALSE(store.RowEnded(1, SClockMs{5003456, 0}, SExitStatus())) << "a row without details";
    EXPECT_FALSE(store.HasEnded(1));
    EXPECT_FALSE(store.RowEnded(3, SClockMs{5003456, 0}, SExitStatus())) << "past the last row";
    EXPECT_FALSE(store.HasEnded(-1));

    SRowDetails row;
    ASSERT_TRUE(store.Row(0, row));
    EXPECT_TRUE(row.bHasParent);
    EXPECT_EQ(row.dwParentId, 1u);
    EXPECT_EQ(row.dwUserId, 1000u);
    EXPECT_EQ(row.strUserName, "ann");
    EXPECT_EQ(row.strArgs, strArgs);
    EXPECT_EQ(row.nStartMs, 5000123);
    EXPECT_TRUE(row.bEnded);
    EXPECT_EQ(row.DurationMs(), 3333 + 86400000LL * 60);  // sixty days to the millisecond
    EXPECT_EQ(row.exit, (SExitStatus{SExitStatus::kCode, 3}));
    EXPECT_FALSE(row.bPreexisting);
    EXPECT_EQ(row.eNameSource, ENameSource::kExe);
    // Without the texts: the same numbers and times.
    SRowDetails numbers;
    ASSERT_TRUE(store.RowWithoutTexts(0, numbers));
    EXPECT_EQ(numbers.dwParentId, 1u);
    EXPECT_EQ(numbers.dwUserId, 1000u);
    EXPECT_TRUE(numbers.bHasArgs);
    EXPECT_TRUE(numbers.strArgs.empty());
    EXPECT_TRUE(numbers.strUserName.empty());
    EXPECT_EQ(numbers.nStartMs, row.nStartMs);
    EXPECT_EQ(numbers.nEndMs, row.nEndMs);
    EXPECT_EQ(numbers.exit, row.exit);
    EXPECT_FALSE(store.RowWithoutTexts(1, numbers));

    EXPECT_FALSE(store.Row(1, row));
    EXPECT_FALSE(row.bHasParent);
    ASSERT_TRUE(store.Row(2, row));
    EXPECT_FALSE(row.bEnded);
    EXPECT_EQ(row.exit.eKind, SExitStatus::kUnknown);
    EXPECT_TRUE(row.bPreexisting);
    EXPECT_EQ(store.DistinctArgsCount(), 1u);
    EXPECT_EQ(store.ArgsBytes(), strArgs.size());

    // A row started again in its place gives its command line back.
    const std::string strOther("sh\0", 3);
    store.RowStarted(2, Details(8, 0, "root", strOther), SClockMs{5000300, 0}, false);
    EXPECT_EQ(store.ArgsBytes(), strArgs.size() + strOther.size());
    store.RowStarted(0, Details(9, 0, "root", strOther), SClockMs{5000400, 0}, false);
    EXPECT_EQ(store.ArgsBytes(), strOther.size()) << "no row holds the first line any more";
    EXPECT_FALSE(store.HasEnded(0)) << "started again";
    store.RowStarted(0, Details(1, 1000, "ann", strArgs), SClockMs{5000123, 0}, false);
    store.RowStarted(2, Details(7, 0, "root", strArgs), SClockMs{5000200, 0}, true);

    store.EraseRows(0, 2);
    ASSERT_TRUE(store.Row(0, row));
    EXPECT_EQ(row.dwParentId, 7u);
    EXPECT_EQ(store.RowCount(), 1u);
}

// How long a row's process lived: from Start, or for a process running
// before the recording from when the system started it, where known and
// earlier; the same with or without the texts.
TEST(HistoryDetailsTest, APreexistingRowsDurationCountsFromWhenTheSystemStartedIt) {
    struct SCase {
        bool bPreexisting;
        bool bHasStartedAt;
        int64_t nStartedAtLessStartMs;  // UTC
        int64_t nDurationMs;
    };
    const SCase kCases[] = {
        {true, true, -3556, 4000},  // a `sleep 4` started before the recording
        {true, false, 0, 444},      // its start unknown: from Start
        {true, true, 200, 444},     // a clock that disagrees: never shorter
        {false, true, -3556, 444},  // a new process: its Start is its start
    };
    constexpr int64_t kOffsetMs = 3600000;
    for (const SCase& c : kCases) {
        CHistoryDetails store;
        SProcessDetails details;
        details.bHasStartedAt = c.bHasStartedAt;
        details.nStartedAtMs = 5000000 + c.nStartedAtLessStartMs;
        store.RowStarted(0, details, SClockMs{5000000 + kOffsetMs, kOffsetMs}, c.bPreexisting);
        store.RowEnded(0, SClockMs{5000444 + kOffsetMs, kOffsetMs}, SExitStatus());
        SRowDetails row;
        ASSERT_TRUE(store.Row(0, row));
        EXPECT_EQ(row.DurationMs(), c.nDurationMs) << c.nStartedAtLessStartMs;
        ASSERT_TRUE(store.RowWithoutTexts(0, row));
        EXPECT_EQ(row.DurationMs(), c.nDurationMs) << c.nStartedAtLessStartMs;
        EXPECT_EQ(row.nStartMs, 5000000 + kOffsetMs);  // Start stays when it was first seen
    }
    // Learnt later, as a saved history tells it.
    CHistoryDetails store;
    store.RowStarted(0, SProcessDetails(), SClockMs{5000000, 0}, true);
    store.RowStarted(1, SProcessDetails(), SClockMs{5000000, 0}, false);
    for (int nRow = 0; nRow < 2; ++nRow) {
        store.RowEnded(nRow, SClockMs{5000444, 0}, SExitStatus());
        store.SetStartedAt(nRow, 4996444);
    }
    SRowDetails row;
    ASSERT_TRUE(store.Row(0, row));
    EXPECT_EQ(row.DurationMs(), 4000);
    ASSERT_TRUE(store.Row(1, row));
    EXPECT_EQ(row.DurationMs(), 444);  // not a row that was running before
}

// A history kept within a limit, every row with a command line of its own:
// the texts of the rows gone are given back, those left read as before.
TEST(HistoryDetailsTest, ErasedRowsGiveTheirCommandLinesBack) {
    constexpr int kKept = 2000;
    CHistoryDetails store;
    const auto argsOf = [](int nRow) { return "prog\0--run=" + std::to_string(nRow) + '\0'; };
    int nNext = 0;
    size_t nMostTexts = 0;
    for (int nBatch = 0; nBatch < 20; ++nBatch) {
        for (int i = 0; i < 500; ++i, ++nNext) {
            store.RowStarted(static_cast<int>(store.RowCount()),
                             Details(1, 0, "root", argsOf(nNext)), SClockMs{1000, 0}, false);
        }
        const int nExcess = static_cast<int>(store.RowCount()) - kKept;
        if (nExcess > 0) {
            store.EraseRows(0, nExcess);
        }
        nMostTexts = std::max(nMostTexts, store.DistinctArgsCount());
    }
    ASSERT_EQ(store.RowCount(), static_cast<size_t>(kKept));
    EXPECT_LE(nMostTexts, 3u * kKept) << "10,000 command lines were stored";
    SRowDetails row;
    for (int nRow = 0; nRow < kKept; ++nRow) {
        ASSERT_TRUE(store.Row(nRow, row));
        ASSERT_EQ(row.strArgs, argsOf(nNext - kKept + nRow)) << nRow;
    }
    // Past the end, before the start, nothing: no change.
    store.EraseRows(kKept, 5);
    store.EraseRows(-1, 5);
    store.EraseRows(0, 0);
    EXPECT_EQ(store.RowCount(), static_cast<size_t>(kKept));
}

// The bytes of the distinct command lines that the rows hold, as the store
// says they are.
size_t HeldArgsBytes(const CHistoryDetails& store) {
    std::set<std::string_view> setArgs;
    SRowDetails row;
    for (size_t nRow = 0; nRow < store.RowCount(); ++nRow) {
        if (store.Row(static_cast<int>(nRow), row) && row.bHasArgs) {
            setArgs.insert(row.strArgs);
        }
    }
    size_t nBytes = 0;
    for (const std::string_view args : setArgs) {
        nBytes += args.size();
    }
    return nBytes;
}

// Past the bound the oldest ended rows lose their command lines, said once;
// running rows keep theirs, however old, and the newest rows keep theirs.
TEST(HistoryDetailsTest, PastTheByteBoundTheOldestEndedRowsDropTheirCommandLines) {
    constexpr size_t kBound = 10 * 1024;
    CHistoryDetails store;
    int nNotes = 0;
    store.LimitArgsBytes(kBound, [&nNotes] { ++nNotes; });
    const auto argsOf = [](int nRow) {
        std::string strArgs = std::to_string(nRow);
        strArgs.resize(1024, 'a');
        return strArgs;
    };
    for (int nRow = 0; nRow < 10; ++nRow) {
        store.RowStarted(nRow, Details(1, 0, "root", argsOf(nRow)), SClockMs{1000, 0}, false);
        if (nRow != 1) {
            store.RowEnded(nRow, SClockMs{2000, 0}, SExitStatus());
        }
    }
    EXPECT_EQ(store.ArgsBytes(), 10u * 1024);  // at the bound, not past it
    EXPECT_EQ(nNotes, 0);
    store.RowStarted(10, Details(1, 0, "root", argsOf(10)), SClockMs{1000, 0}, false);

    // Down to seven eighths: rows 0, 2 and 3 go, row 1 runs on.
    EXPECT_EQ(store.ArgsBytes(), 8u * 1024);
    EXPECT_EQ(HeldArgsBytes(store), store.ArgsBytes());
    EXPECT_EQ(nNotes, 1);
    SRowDetails row;
    for (int nRow = 0; nRow <= 10; ++nRow) {
        ASSERT_TRUE(store.Row(nRow, row));
        const bool bDropped = nRow == 0 || nRow == 2 || nRow == 3;
        EXPECT_EQ(row.bHasArgs, !bDropped) << nRow;
        EXPECT_EQ(row.bArgsDropped, bDropped) << nRow;
        EXPECT_EQ(row.strArgs, bDropped ? std::string() : argsOf(nRow)) << nRow;
        EXPECT_EQ(row.dwParentId, 1u) << nRow;  // the rest of the row stays
    }

    // Row 1 ends: older than every row still holding a command line, it is
    // the first to go next time, then rows 4 and 5.
    store.RowEnded(1, SClockMs{3000, 0}, SExitStatus());
    for (int nRow = 11; nRow <= 13; ++nRow) {
        store.RowStarted(nRow, Details(1, 0, "root", argsOf(nRow)), SClockMs{1000, 0}, false);
    }
    EXPECT_EQ(store.ArgsBytes(), 8u * 1024);
    for (int nRow = 0; nRow <= 13; ++nRow) {
        ASSERT_TRUE(store.Row(nRow, row));
        EXPECT_EQ(row.bHasArgs, nRow >= 6) << nRow;
    }
    EXPECT_EQ(nNotes, 1);

    // A text many rows share counts once.
    CHistoryDetails shared;
    shared.LimitArgsBytes(kBound);
    for (int nRow = 0; nRow < 100; ++nRow) {
        shared.RowStarted(nRow, Details(1, 0, "root", std::string(4096, 's')), SClockMs{1000, 0},
                          false);
        shared.RowEnded(nRow, SClockMs{2000, 0}, SExitStatus());
    }
    EXPECT_EQ(shared.ArgsBytes(), 4096u);
    ASSERT_TRUE(shared.Row(0, row));
    EXPECT_TRUE(row.bHasArgs);
}

// A long run of unique 4 KiB command lines, some rows running long, with a
// row limit erasing rows too: the store holds what it says it holds, never
// much past the bound, and gives the memory of the dropped texts back.
TEST(HistoryDetailsTest, TheByteBoundHoldsTheMemoryOfUniqueCommandLines) {
    constexpr size_t kBound = 256 * 1024;
    constexpr int kMaxRows = 3000;
    CHistoryDetails store;
    store.LimitArgsBytes(kBound);
    std::vector<int> vecRunning;
    size_t nMostBytes = 0;
    for (int nExec = 0; nExec < 20000; ++nExec) {
        const int nRow = static_cast<int>(store.RowCount());
        store.RowStarted(nRow,
                         Details(1, 0, "root", std::to_string(nExec) + std::string(4090, 'x')),
                         SClockMs{1000, 0}, false);
        if (nExec % 100 == 0) {
            vecRunning.push_back(nRow);  // runs for 1,000 more execs
        } else {
            store.RowEnded(nRow, SClockMs{2000, 0}, SExitStatus());
        }
        if (nExec % 100 == 10 && vecRunning.size() > 10) {
            store.RowEnded(vecRunning.front(), SClockMs{2000, 0}, SExitStatus());
            vecRunning.erase(vecRunning.begin());
        }
        if (nRow + 1 > kMaxRows) {
            // The row limit erases the oldest rows, none running.
            const int nErase = std::min(500, vecRunning.front());
            store.EraseRows(0, nErase);
            for (int& nRunning : vecRunning) {
                nRunning -= nErase;
            }
        }
        ASSERT_LE(store.ArgsBytes(), kBound) << nExec;
        nMostBytes = std::max(nMostBytes, store.MemoryBytes() - store.RowCount() * 24);
        if (nExec % 997 == 0) {
            ASSERT_EQ(HeldArgsBytes(store), store.ArgsBytes()) << nExec;
        }
    }
    EXPECT_EQ(HeldArgsBytes(store), store.ArgsBytes());
    // The texts of 20,000 rows are 80 MiB; the store holds a few MiB at most
    // (twice the bound, or a MiB of texts no row holds, and their blocks).
    EXPECT_LT(nMostBytes, 4u << 20);
    // The running rows and the newest keep theirs.
    SRowDetails row;
    for (const int nRunning : vecRunning) {
        ASSERT_TRUE(store.Row(nRunning, row));
        EXPECT_TRUE(row.bHasArgs) << nRunning;
    }
    ASSERT_TRUE(store.Row(static_cast<int>(store.RowCount()) - 1, row));
    EXPECT_EQ(row.strArgs, std::to_string(19999) + std::string(4090, 'x'));
}

// Without its command line a running row still tells the same from another
// (a keyed hash); it keeps nothing of it once ended.
TEST(HistoryDetailsTest, RowsThatKeepNoCommandLineStillTellAChangedOne) {
    CHistoryDetails store;
    store.KeepArgs(false);
    const SProcessDetails first = Details(1, 0, "root", std::string("sh\0-c\0a\0", 8));
    SProcessDetails other = first;
    other.strArgs = std::string("sh\0-c\0b\0", 8);
    SProcessDetails none = first;
    none.bHasArgs = false;
    none.strArgs.clear();
    store.RowStarted(0, first, SClockMs{1000, 0}, false);
    store.RowStarted(1, none, SClockMs{1000, 0}, false);
    const size_t nBytesRunning = store.MemoryBytes();

    SRowDetails row;
    ASSERT_TRUE(store.Row(0, row));
    EXPECT_FALSE(row.bHasArgs);
    EXPECT_TRUE(row.strArgs.empty());
    EXPECT_EQ(store.ArgsBytes(), 0u);
    EXPECT_TRUE(store.SameArgs(0, first));
    EXPECT_FALSE(store.SameArgs(0, other));
    EXPECT_FALSE(store.SameArgs(0, none));
    EXPECT_TRUE(store.SameArgs(1, none));
    EXPECT_FALSE(store.SameArgs(1, first));
    EXPECT_FALSE(store.SameArgs(2, none));  // no such row

    store.RowEnded(0, SClockMs{2000, 0}, SExitStatus());
    EXPECT_LT(store.MemoryBytes(), nBytesRunning);
    EXPECT_FALSE(store.SameArgs(0, first));

    // Kept, the text itself tells.
    CHistoryDetails kept;
    kept.RowStarted(0, first, SClockMs{1000, 0}, false);
    EXPECT_TRUE(kept.SameArgs(0, first));
    EXPECT_FALSE(kept.SameArgs(0, other));
}

TEST(HistoryDetailsTest, LocalTimesCountMillisecondsAcrossMonthsYearsAndLeapDays) {
    const CTimeStamp stamps[] = {{1970, 1, 1, 0, 0, 0, 0},
                                 {2008, 11, 19, 14, 5, 9, 7},
                                 {2024, 2, 29, 23, 59, 59, 999},
                                 {2026, 12, 16, 4, 30, 12, 345},
                                 {2100, 3, 1, 0, 0, 0, 1}};
    EXPECT_EQ(LocalTimeMs(stamps[0]), 0);
    EXPECT_EQ(LocalTimeMs(stamps[1]), 1227103509007LL);
    for (const CTimeStamp& stamp : stamps) {
        const CTimeStamp back = TimeStampOfLocalMs(LocalTimeMs(stamp));
        EXPECT_EQ(back.Format("yyyy/MM/dd HH:mm:ss").m_pszText,
                  std::string(stamp.Format("yyyy/MM/dd HH:mm:ss").m_pszText));
        EXPECT_EQ(back.m_nMillisecond, stamp.m_nMillisecond);
    }
}

struct SFakeClock {
    static CTimeStamp s_now;
    static CTimeStamp Read() { return s_now; }
};
CTimeStamp SFakeClock::s_now(2026, 12, 16, 4, 30, 12, 345);

class HistoryTrackerDetailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTimeStamp::SetClock(&SFakeClock::Read);
        m_tracker.KeepDetails(true);
    }
    void TearDown() override { CTimeStamp::SetClock(nullptr); }

    static void AtMs(uint32_t nSecond, uint32_t nMs) {
        SFakeClock::s_now = CTimeStamp(2026, 12, 16, 4, 30, nSecond, nMs);
    }
    SRowDetails RowOf(int nRow) const {
        SRowDetails row;
        EXPECT_TRUE(m_store.Row(nRow, row)) << "row " << nRow;
        return row;
    }

    CFakeProcessSource m_source;
    CMirroredList<> m_list;
    const CHistoryDetails& m_store = m_list.History().Details();
    CHistoryTracker m_tracker{m_list.History(), m_source};
};

TEST_F(HistoryTrackerDetailsTest, FirstListingRowsArePreexistingWithTheirRealStart) {
    m_source.ServeProcesses({{"/sbin/init", 1}, {"/usr/bin/bash", 300}});
    SProcessDetails init = Details(0, 0, "root", std::string("/sbin/init\0", 11));
    init.bHasStartedAt = true;
    init.nStartedAtMs = 1700000000123;
    m_source.m_mapDetails[1] = init;
    AtMs(12, 345);
    m_tracker.Poll();
    m_source.ServeProcesses({{"/sbin/init", 1}, {"/usr/bin/bash", 300}, {"/usr/bin/ls", 301}});
    m_source.m_mapDetails[301] = Details(300, 1000, "ann", std::string("ls\0-l\0", 6));
    m_source.m_mapDetails[301].bHasStartedAt = true;
    AtMs(13, 0);
    m_tracker.Poll();

    const SRowDetails rowInit = RowOf(0);
    EXPECT_TRUE(rowInit.bPreexisting);
    EXPECT_TRUE(rowInit.bHasStartedAt);
    EXPECT_EQ(rowInit.nStartedAtMs, 1700000000123);
    EXPECT_EQ(rowInit.nStartMs % 60000, 12345);
    // Nothing known of bash: its row is there, with empty details.
    const SRowDetails rowBash = RowOf(1);
    EXPECT_TRUE(rowBash.bPreexisting);
    EXPECT_FALSE(rowBash.bHasParent);
    EXPECT_FALSE(rowBash.bHasArgs);
    const SRowDetails rowLs = RowOf(2);
    EXPECT_FALSE(rowLs.bPreexisting);
    EXPECT_FALSE(rowLs.bHasStartedAt);  // not asked for a new process
    EXPECT_EQ(rowLs.dwParentId, 300u);
    EXPECT_EQ(rowLs.strArgs, std::string("ls\0-l\0", 6));
}

TEST_F(HistoryTrackerDetailsTest, EventsGiveTheForkParentTheExitStatusAndMilliseconds) {
    m_source.ServeProcesses({{"/usr/bin/make", 50}});
    AtMs(12, 100);
    m_tracker.Poll();
    // make forks 51, which is handed on to init (its /proc parent says 1)
    // before it is read; it execs cc, then execs as (same id), then is
    // killed.
    m_tracker.ProcessForked(51, 50);
    m_source.ServeProcesses({{"/usr/bin/make", 50}, {"/usr/bin/cc", 51}});
    m_source.m_mapDetails[51] = Details(1, 1000, "ann", std::string("cc\0-c\0a.c\0", 10));
    AtMs(12, 200);
    m_tracker.ProcessStarted(51, nullptr);
    m_source.ServeProcesses({{"/usr/bin/make", 50}, {"/usr/bin/as", 51}});
    m_source.m_mapDetails[51] = Details(1, 1000, "ann", std::string("as\0a.s\0", 7));
    AtMs(12, 750);
    m_tracker.ProcessStarted(51, nullptr);
    AtMs(14, 5);
    m_tracker.ProcessExitedWith(51, SExitStatus::FromWaitStatus(9));  // SIGKILL
    // A brief child gone before its look-up: the exec path names it, its
    // fork gives the parent, it exits with status 2.
    m_tracker.ProcessForked(52, 50);
    m_tracker.ProcessStarted(52, "/usr/bin/false");
    m_tracker.ProcessExitedWith(52, SExitStatus::FromWaitStatus(2 << 8));

    ASSERT_EQ(m_list.m_vecRows.size(), 4u);
    const SRowDetails rowCc = RowOf(1);
    EXPECT_EQ(rowCc.dwParentId, 50u);
    EXPECT_EQ(rowCc.strArgs, std::string("cc\0-c\0a.c\0", 10));
    EXPECT_EQ(rowCc.DurationMs(), 550);
    EXPECT_EQ(rowCc.exit.eKind, SExitStatus::kUnknown);  // it did not end: it ran as
    const SRowDetails rowAs = RowOf(2);
    EXPECT_EQ(rowAs.dwParentId, 50u);  // the same process keeps its parent
    EXPECT_EQ(rowAs.strArgs, std::string("as\0a.s\0", 7));
    EXPECT_EQ(rowAs.DurationMs(), 1255);
    EXPECT_EQ(rowAs.exit, (SExitStatus{SExitStatus::kSignal, 9}));
    const SRowDetails rowFalse = RowOf(3);
    EXPECT_EQ(m_list.m_vecRows[3][1], "/usr/bin/false");
    EXPECT_TRUE(rowFalse.bHasParent);
    EXPECT_EQ(rowFalse.dwParentId, 50u);
    EXPECT_FALSE(rowFalse.bHasUser);  // never read: not guessed
    EXPECT_FALSE(rowFalse.bHasArgs);
    EXPECT_EQ(rowFalse.eNameSource, ENameSource::kExe);
    EXPECT_EQ(rowFalse.exit, (SExitStatus{SExitStatus::kCode, 2}));
}

// The row limit deletes ended rows between running ones: each row left
// keeps its own details (and a later End lands in its own), whichever rows
// went before it.
TEST_F(HistoryTrackerDetailsTest, RowsLeftByTheRowLimitKeepTheirOwnDetails) {
    const struct {
        uint32_t dwId;
        const char* pszName;
    } processes[] = {
        {1, "/sbin/init"}, {10, "/bin/a"}, {20, "/bin/b"}, {30, "/bin/c"}, {40, "/bin/d"}};
    std::vector<CProcessInfo> vecAll;
    for (const auto& process : processes) {
        vecAll.push_back({process.pszName, process.dwId});
        SProcessDetails details = Details(process.dwId - 1, 1000 + process.dwId, "u",
                                          std::string(process.pszName) + '\0');
        details.bHasStartedAt = true;
        details.nStartedAtMs = 1700000000000 + process.dwId;
        m_source.m_mapDetails[process.dwId] = details;
    }
    m_source.ServeProcesses(vecAll);
    AtMs(12, 0);
    m_tracker.Poll();
    m_tracker.LimitRows(3);
    // a and c end: rows 1 and 3 go, b and d move up past them.
    m_source.ServeProcesses({{"/sbin/init", 1}, {"/bin/b", 20}, {"/bin/d", 40}});
    AtMs(13, 0);
    m_tracker.Poll();

    ASSERT_EQ(m_list.m_vecRows.size(), 3u);
    EXPECT_EQ(m_store.RowCount(), 3u);
    const uint32_t adwLeft[] = {1, 20, 40};
    for (int nRow = 0; nRow < 3; ++nRow) {
        SCOPED_TRACE(nRow);
        const uint32_t dwId = adwLeft[nRow];
        EXPECT_EQ(m_list.m_vecRows[static_cast<size_t>(nRow)][0], std::to_string(dwId));
        const SRowDetails row = RowOf(nRow);
        EXPECT_EQ(row.dwParentId, dwId - 1);
        EXPECT_EQ(row.dwUserId, 1000 + dwId);
        EXPECT_EQ(row.strArgs, m_list.m_vecRows[static_cast<size_t>(nRow)][1] + '\0');
        EXPECT_TRUE(row.bHasStartedAt);
        EXPECT_EQ(row.nStartedAtMs, 1700000000000 + dwId);
        EXPECT_FALSE(row.bEnded);
    }

    AtMs(14, 0);
    m_tracker.ProcessExitedWith(40, SExitStatus::FromWaitStatus(3 << 8));
    EXPECT_EQ(RowOf(2).exit, (SExitStatus{SExitStatus::kCode, 3}));
    // Its End in its own row: two seconds after its Start.
    EXPECT_EQ(RowOf(2).EndUtcMs() - RowOf(2).StartUtcMs(), 2000);
    EXPECT_FALSE(RowOf(1).bEnded);
}

// A child caught before its exec (running its parent's program, with the
// parent's command line) that then runs another program: the new row has
// the new command line and keeps the parent, as /proc no longer tells it
// once the parent has ended; an id reused by a process started later keeps
// the parent /proc gives.
TEST_F(HistoryTrackerDetailsTest, AnExecAfterTheRowWasWrittenKeepsTheParentAndTakesTheNewLine) {
    const struct {
        const char* pszName;
        bool bByEvent;     // the new program is seen by an exec event, else by a poll
        int64_t nLaterMs;  // the new process started this long after the row's Start
        uint32_t dwParent;
    } cases[] = {
        {"exec seen by a poll", false, -5, 50},
        {"exec seen by an event", true, -5, 50},
        {"reused id seen by a poll", false, 400, 1},
    };
    uint32_t dwChild = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        dwChild += 2;
        const std::string strMakeArgs("make\0-j2\0", 9);
        m_source.ServeProcesses({{"/usr/bin/make", 50}, {"/usr/bin/make", dwChild}});
        m_source.m_mapDetails[dwChild] = Details(50, 1000, "ann", strMakeArgs);
        AtMs(20, 0);
        const int64_t nRowStartUtcMs = LocalTimeMs(SFakeClock::s_now);
        if (c.bByEvent) {
            m_tracker.ProcessStarted(dwChild, nullptr);
        } else {
            m_tracker.Poll();
        }
        const int nMakeRow = m_list.GetItemCount() - 1;
        ASSERT_EQ(m_list.m_vecRows[static_cast<size_t>(nMakeRow)][0], std::to_string(dwChild));
        EXPECT_EQ(RowOf(nMakeRow).strArgs, strMakeArgs);

        // make has ended: /proc gives init as the parent now.
        const std::string strCcArgs("cc\0-c\0a.c\0", 10);
        m_source.ServeProcesses({{"/usr/bin/cc", dwChild}});
        SProcessDetails cc = Details(1, 1000, "ann", strCcArgs);
        cc.bHasStartedAt = true;
        cc.nStartedAtMs = nRowStartUtcMs + c.nLaterMs;
        m_source.m_mapDetails[dwChild] = cc;
        AtMs(21, 0);
        if (c.bByEvent) {
            m_tracker.ProcessStarted(dwChild, nullptr);
        } else {
            m_tracker.Poll();
        }
        const int nCcRow = m_list.GetItemCount() - 1;
        ASSERT_GT(nCcRow, nMakeRow);
        EXPECT_EQ(m_list.m_vecRows[static_cast<size_t>(nCcRow)][1], "/usr/bin/cc");
        EXPECT_EQ(m_list.m_vecRows[static_cast<size_t>(nMakeRow)][3], "2026/12/16 04:30:21");
        const SRowDetails row = RowOf(nCcRow);
        EXPECT_EQ(row.strArgs, strCcArgs);
        EXPECT_EQ(row.dwParentId, c.dwParent);
        EXPECT_FALSE(row.bHasStartedAt);
    }
}

// Summer time begins and ends under running processes: the times shown
// stay the local ones, the time each process lived is counted in UTC.
TEST_F(HistoryTrackerDetailsTest, ADurationAcrossAChangeOfTheUtcOffsetIsTheTimeLived) {
    struct SInstant {
        uint32_t nMonth, nDay, nHour, nMinute, nSecond, nMs;
        int32_t nOffsetSeconds;
    };
    const struct {
        const char* pszName;
        SInstant start;
        SInstant end;
        int64_t nDurationMs;
    } cases[] = {
        {"summer time begins", {3, 29, 1, 59, 59, 500, 3600}, {3, 29, 3, 0, 0, 250, 7200}, 750},
        // The local End comes before the local Start.
        {"summer time ends", {10, 25, 2, 59, 59, 900, 7200}, {10, 25, 2, 0, 0, 100, 3600}, 200},
        {"no change", {6, 1, 12, 0, 0, 0, 7200}, {6, 1, 12, 0, 1, 0, 7200}, 1000},
        {"an hour across the change",
         {10, 25, 2, 30, 0, 0, 7200},
         {10, 25, 2, 30, 0, 0, 3600},
         3600000},
    };
    const auto stampOf = [](const SInstant& at) {
        CTimeStamp stamp(2026, at.nMonth, at.nDay, at.nHour, at.nMinute, at.nSecond, at.nMs);
        stamp.m_nUtcOffsetSeconds = at.nOffsetSeconds;
        return stamp;
    };
    uint32_t dwId = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        ++dwId;
        const CTimeStamp start = stampOf(c.start);
        const CTimeStamp end = stampOf(c.end);
        m_source.ServeProcesses({{"/bin/sleep", dwId}});
        SFakeClock::s_now = start;
        m_tracker.ProcessStarted(dwId, nullptr);
        SFakeClock::s_now = end;
        m_tracker.ProcessExitedWith(dwId, SExitStatus::FromWaitStatus(0));
        const int nRow = m_list.GetItemCount() - 1;
        const auto& cells = m_list.m_vecRows[static_cast<size_t>(nRow)];
        EXPECT_EQ(cells[2], start.Format(kHistoryTimePattern).m_pszText);
        EXPECT_EQ(cells[3], end.Format(kHistoryTimePattern).m_pszText);
        const SRowDetails row = RowOf(nRow);
        EXPECT_EQ(row.nStartMs, LocalTimeMs(start));
        EXPECT_EQ(row.nEndMs, LocalTimeMs(end));
        EXPECT_EQ(row.DurationMs(), c.nDurationMs);
    }
}

// Rows erased between rows of two offsets: each row left keeps the offset
// of its Start.
TEST(HistoryDetailsTest, RowsLeftAfterAnErasureKeepTheOffsetOfTheirStart) {
    CHistoryDetails store;
    const int64_t kWinterMs = 3600000;
    const int64_t kSummerMs = 7200000;
    const int64_t nStartMs = 1790000000000;
    // Rows 0 and 1 started in winter, 2 and 3 in summer, 4 in winter again.
    const int64_t anOffsets[] = {kWinterMs, kWinterMs, kSummerMs, kSummerMs, kWinterMs};
    for (int nRow = 0; nRow < 5; ++nRow) {
        store.RowStarted(nRow, SProcessDetails(), SClockMs{nStartMs + nRow, anOffsets[nRow]},
                         false);
    }
    store.EraseRows(1, 2);  // rows 0, 3, 4 are left
    ASSERT_EQ(store.RowCount(), 3u);
    // Each ends 10 s after its Start, as the clock says in winter.
    const int64_t anStarts[] = {nStartMs, nStartMs + 3, nStartMs + 4};
    const int64_t anStartOffsets[] = {kWinterMs, kSummerMs, kWinterMs};
    for (int nRow = 0; nRow < 3; ++nRow) {
        SCOPED_TRACE(nRow);
        const SClockMs end{anStarts[nRow] - anStartOffsets[nRow] + kWinterMs + 10000, kWinterMs};
        store.RowEnded(nRow, end, SExitStatus());
        SRowDetails row;
        ASSERT_TRUE(store.Row(nRow, row));
        EXPECT_EQ(row.nStartMs, anStarts[nRow]);
        EXPECT_EQ(row.nEndMs, end.nLocalMs);
        EXPECT_EQ(row.DurationMs(), 10000);
    }
}

TEST(ExitStatusTest, WaitStatusesBecomeCodesOrSignals) {
    EXPECT_EQ(SExitStatus::FromWaitStatus(0), (SExitStatus{SExitStatus::kCode, 0}));
    EXPECT_EQ(SExitStatus::FromWaitStatus(255 << 8), (SExitStatus{SExitStatus::kCode, 255}));
    EXPECT_EQ(SExitStatus::FromWaitStatus(15), (SExitStatus{SExitStatus::kSignal, 15}));
    EXPECT_EQ(SExitStatus::FromWaitStatus(0x80 | 11), (SExitStatus{SExitStatus::kSignal, 11}));
    EXPECT_EQ(SExitStatus::FromWaitStatus(0x137f).eKind, SExitStatus::kUnknown);  // stopped
}

}  // namespace

namespace {

TEST(ProcessTreeTest, EachRowFindsTheParentRowRunningAtItsStart) {
    CHistory history;
    const auto add = [&](uint32_t dwPid, uint32_t dwParent, int64_t nStart, int64_t nEnd) {
        SProcessDetails details;
        details.bHasParent = dwParent != 0;
        details.dwParentId = dwParent;
        const int nRow = history.AddRow(dwPid, "/bin/x", details, SClockMs{nStart, 0}, false);
        if (nEnd >= 0) {
            history.EndRow(nRow, SClockMs{nEnd, 0}, SExitStatus());
        }
    };
    add(10, 0, 0, 50);    // 0: pid 10, ended at 50
    add(20, 10, 10, -1);  // 1: child of row 0
    add(10, 1, 60, -1);   // 2: pid 10 again (reused), started at 60
    add(30, 10, 70, -1);  // 3: child of row 2, not of row 0
    add(40, 10, 55, -1);  // 4: started when no pid 10 ran (seen late)
    add(50, 99, 80, -1);  // 5: a parent never recorded
    add(60, 0, 90, -1);   // 6: parent unknown
    const std::vector<int> vecExpected = {-1, 0, -1, 2, -1, -1, -1};
    EXPECT_EQ(ParentRows(history), vecExpected);
    for (int nRow = 0; nRow < history.Count(); ++nRow) {
        EXPECT_EQ(ParentRow(history, nRow), vecExpected[static_cast<size_t>(nRow)]) << nRow;
    }
}

// When summer time ends a child may start at a local time before its
// parent's: the tree compares the times in UTC.
TEST(ProcessTreeTest, AParentStartedBeforeTheOffsetChangedIsFound) {
    CHistory history;
    const int64_t nAt0250 = (2 * 60 + 50) * 60000;
    const int64_t nAt0210 = (2 * 60 + 10) * 60000;
    history.AddRow(10, "/bin/sh", SProcessDetails(), SClockMs{nAt0250, 7200000}, false);
    SProcessDetails child;
    child.bHasParent = true;
    child.dwParentId = 10;
    history.AddRow(20, "/bin/x", child, SClockMs{nAt0210, 3600000}, false);
    EXPECT_EQ(ParentRow(history, 1), 0);
}

}  // namespace

namespace {

// A clock set back while a process ran: its End reads back as the clock gave
// it, also after rows before it went, and it lived no time.
TEST(HistoryDetailsTest, AnEndTheClockReadBeforeTheStartReadsBackAsTheClockGaveIt) {
    CHistoryDetails details;
    details.RowStarted(0, SProcessDetails(), SClockMs{5000, 0}, false);
    details.RowStarted(1, SProcessDetails(), SClockMs{10000, 3600000}, false);
    details.RowEnded(1, SClockMs{7250, 3600000}, SExitStatus());
    details.EraseRows(0, 1);
    SRowDetails row;
    ASSERT_TRUE(details.Row(0, row));
    EXPECT_TRUE(row.bEnded);
    EXPECT_EQ(row.nEndMs, 7250);
    EXPECT_EQ(row.DurationMs(), 0);
}

// The times alone, as a sort by Start or End reads them, agree with the
// whole row's across offsets, their changes and a clock set back.
TEST(HistoryDetailsTest, TheTimesAloneAreTheWholeRowsTimes) {
    struct SCase {
        SClockMs start;
        bool bEnds;
        SClockMs end;
    };
    const SCase cases[] = {
        {{5000123, 0}, true, {5003456, 0}},
        {{5000123, 0}, false, {}},
        {{10000999, 3600000}, true, {10000999 + 86400001, 3600000}},
        {{-1500, 3600000}, true, {2500, 7200000}},  // the offset grew: summer time began
        {{20000000, 7200000}, true, {19000000, 3600000}},
        {{30000000, -18000000}, true, {29999000, -18000000}},  // the clock set back
    };
    CHistoryDetails store;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int nRow = static_cast<int>(i);
        store.RowStarted(nRow, SProcessDetails(), cases[i].start, false);
        if (cases[i].bEnds) {
            store.RowEnded(nRow, cases[i].end, SExitStatus());
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int nRow = static_cast<int>(i);
        SRowDetails row;
        ASSERT_TRUE(store.RowWithoutTexts(nRow, row));
        int64_t nStartUtcMs = -1;
        bool bEnded = !cases[i].bEnds;
        int64_t nEndUtcMs = -1;
        ASSERT_TRUE(store.TimesUtc(nRow, nStartUtcMs, bEnded, nEndUtcMs));
        EXPECT_EQ(nStartUtcMs, row.StartUtcMs()) << "row " << nRow;
        EXPECT_EQ(bEnded, cases[i].bEnds) << "row " << nRow;
        EXPECT_EQ(nEndUtcMs, cases[i].bEnds ? row.EndUtcMs() : 0) << "row " << nRow;
    }
    int64_t nStartUtcMs = -1;
    bool bEnded = true;
    int64_t nEndUtcMs = -1;
    EXPECT_FALSE(
        store.TimesUtc(static_cast<int>(std::size(cases)), nStartUtcMs, bEnded, nEndUtcMs));
    EXPECT_FALSE(bEnded);
}

}  // namespace
