/*
 * These tests drive a CCliHistoryList by adding, ending and dropping rows of a CHistory, and
 * compare the events its sink receives with the expected text. The list takes the history when it
 * is built and hears of later changes from it, so no test hands an event to the list itself. Sinks
 * append to a vector in call order, which makes the comparisons check order as well as content. In
 * new-only mode FirstPollDone() must come after the rows that are to stay silent and before the
 * ones that are to report.
 */
#include "app/cli/CliHistoryList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HistoryRows.h"

namespace {

// Declaration order matters here: the list is built from the history, and its sink writes to the
// vector, so both come before it. Members are destroyed in reverse order, so the list also goes
// first.
class CliHistoryListTest : public testing::Test {
protected:
    // Appends a running row, as the history tracker does.
    int AddRow(uint32_t dwPid, const std::string& strName, const char* pszStart) {
        return AddTextRow(m_history, dwPid, strName, pszStart, "");
    }
    void EndRow(int nRow, const char* pszEnd) {
        m_history.EndRow(nRow, ClockOfText(pszEnd), SExitStatus());
    }

    CHistory m_history;
    std::vector<std::string> m_vecLines;
    // The sink formats at once and keeps the finished line, so the checks don't depend on the
    // event after the call returns.
    CCliHistoryList m_list{m_history, [this](const SCliEvent& event) {
                               m_vecLines.push_back(FormatEventLine(event, SCliOptions::kFormatText,
                                                                    SCliOptions::kTimeLocal));
                           }};
};

TEST_F(CliHistoryListTest, PrintsOneLinePerStartAndEndInTheOrderTheyAreWritten) {
    const int nFirst = AddRow(12, "/usr/bin/a", "2024/01/02 03:04:05");
    const int nSecond = AddRow(7, "b", "2024/01/02 03:04:05");
    // Ends row 0 after row 1 was added: the END line must carry the PID and name of the row at
    // that index, not of the latest row.
    EndRow(nFirst, "2024/01/02 03:04:06");
    // PID 12 starts again in the second in which it ended. The times are equal, so the order of
    // the lines comes from the order of the calls.
    AddRow(12, "/usr/bin/c", "2024/01/02 03:04:06");

    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 1);
    const std::vector<std::string> vecExpected = {
        "2024/01/02 03:04:05\tSTART\t12\t/usr/bin/a\n",
        "2024/01/02 03:04:05\tSTART\t7\tb\n",
        "2024/01/02 03:04:06\tEND\t12\t/usr/bin/a\n",
        "2024/01/02 03:04:06\tSTART\t12\t/usr/bin/c\n",
    };
    EXPECT_EQ(m_vecLines, vecExpected);
}

TEST_F(CliHistoryListTest, LongNamesArePrintedWhole) {
    // 4302 characters in all: two slashes, 300 and 4000.
    const std::string strName = "/" + std::string(300, 'd') + "/" + std::string(4000, 'f');
    AddRow(5, strName, "2024/01/02 03:04:05");

    ASSERT_EQ(m_vecLines.size(), 1u);
    EXPECT_EQ(m_vecLines[0], "2024/01/02 03:04:05\tSTART\t5\t" + strName + "\n");
}

TEST_F(CliHistoryListTest, NamesWithControlCharactersStayOnOneLine) {
    // A newline, a tab, an escape byte and a backslash. The backslash is doubled in the output, so
    // a name holding a real backslash and an n reads differently from one holding a newline.
    AddRow(5, "/tmp/x\ny\t\x1b[2J\\", "2024/01/02 03:04:05");

    ASSERT_EQ(m_vecLines.size(), 1u);
    EXPECT_EQ(m_vecLines[0], "2024/01/02 03:04:05\tSTART\t5\t/tmp/x\\ny\\t\\x1b[2J\\\\\n");
}

// Each event carries the UTC offset the clock gave with its own time: an
// End after summer time ended says so, whatever the zone is now.
TEST(CliHistoryList, EventsCarryTheOffsetOfTheirOwnTime) {
    CHistory history;
    std::vector<std::string> vecTimes;
    CCliHistoryList list(history, [&](const SCliEvent& event) {
        vecTimes.push_back(EventTimeText(event.time, SCliOptions::kTimeIso));
    });
    // In UTC the start is 00:50:00.125 and the end 01:10:00.500, about 20 minutes later, although
    // the local clock reads 40 minutes earlier.
    SClockMs start = ClockOfText("2026/10/25 02:50:00", 125);
    start.nUtcOffsetMs = 7200000;
    SClockMs end = ClockOfText("2026/10/25 02:10:00", 500);
    end.nUtcOffsetMs = 3600000;
    // Added directly rather than through AddTextRow, because the start must keep the offset set
    // above.
    const int nRow = history.AddRow(40, "/bin/sleep", SProcessDetails(), start, false);
    history.EndRow(nRow, end, SExitStatus());
    EXPECT_EQ(vecTimes, (std::vector<std::string>{"2026-10-25T02:50:00.125+02:00",
                                                  "2026-10-25T02:10:00.500+01:00"}));
}

// --new-only: the processes of the first poll never report, not even their
// end; everything after it does, a new process under a reused PID included.
TEST(CliHistoryList, NewOnlyReportsNothingOfTheRowsOfTheFirstPoll) {
    CHistory history;
    std::vector<std::string> vecEvents;
    CCliHistoryList list(
        history,
        [&](const SCliEvent& event) {
            vecEvents.push_back(std::string(event.pszWhat) + " " + std::string(event.strPid) + " " +
                                std::string(event.strName) + " " +
                                EventTimeText(event.time, SCliOptions::kTimeLocal));
        },
        true);
    const auto addRow = [&](uint32_t dwPid, const char* pszName, const char* pszStart) {
        return AddTextRow(history, dwPid, pszName, pszStart, "");
    };
    const auto endRow = [&](int nRow, const char* pszEnd) {
        history.EndRow(nRow, ClockOfText(pszEnd), SExitStatus());
    };
    const int nOld = addRow(1, "init", "2024/01/02 03:04:05");
    addRow(2, "old", "2024/01/02 03:04:05");
    // Rows 0 and 1 are the first poll's from here on. Their starts came before this call and were
    // already held back.
    list.FirstPollDone();
    EXPECT_TRUE(vecEvents.empty());

    const int nNew = addRow(3, "new", "2024/01/02 03:04:06");
    endRow(nOld, "2024/01/02 03:04:07");
    // Silence goes by row, not by PID: this is row 3, so it reports although PID 1 belonged to a
    // silent row.
    addRow(1, "reused", "2024/01/02 03:04:07");
    endRow(nNew, "2024/01/02 03:04:08");
    list.FirstPollDone();  // only the first call counts
    addRow(4, "later", "2024/01/02 03:04:09");

    const std::vector<std::string> vecExpected = {
        "START 3 new 2024/01/02 03:04:06", "START 1 reused 2024/01/02 03:04:07",
        "END 3 new 2024/01/02 03:04:08", "START 4 later 2024/01/02 03:04:09"};
    EXPECT_EQ(vecEvents, vecExpected);
}

// The row limit drops the oldest ended rows: the first poll's rows that
// remain stay silent, every later row still reports.
TEST(CliHistoryList, DroppedRowsMoveTheSilentFirstRowsWithThem) {
    CHistory history;
    std::vector<std::string> vecEvents;
    CCliHistoryList list(
        history,
        [&](const SCliEvent& event) {
            vecEvents.push_back(std::string(event.pszWhat) + " " + std::string(event.strPid));
        },
        true);
    // Rows 0 to 3 hold PIDs 1 to 4 and become the silent ones; PID 5 follows as row 4.
    for (const uint32_t dwPid : {1u, 2u, 3u, 4u}) {
        AddTextRow(history, dwPid, "x", "2024/01/02 03:04:05", "");
    }
    list.FirstPollDone();
    AddTextRow(history, 5, "x", "2024/01/02 03:04:06", "");

    // Takes a first index and a count. PIDs 1, 4 and 5 remain as rows 0, 1 and 2, so the silent
    // rows shrink from four to two. With the old count of four, PID 5 at row 2 would wrongly fall
    // silent.
    history.DropRows(1, 2);  // rows of pids 2 and 3
    ASSERT_EQ(history.Count(), 3);
    EXPECT_EQ(history.ProcessId(1), 4u);
    history.EndRow(1, ClockOfText("2024/01/02 03:04:07"), SExitStatus());  // pid 4: silent
    history.EndRow(2, ClockOfText("2024/01/02 03:04:07"), SExitStatus());  // pid 5
    history.DropRows(2, 100);  // past the end: what exists goes
    ASSERT_EQ(history.Count(), 2);
    // PID 6 takes index 2, which PID 5 has just left, and must still report.
    AddTextRow(history, 6, "x", "2024/01/02 03:04:08", "");
    EXPECT_EQ(vecEvents, (std::vector<std::string>{"START 5", "END 5", "START 6"}));
}

TEST(CliHistoryList, ReportsNothingWithoutASinkAndStopsWithItsEnd) {
    // Declared outside the block so that it outlives the list and can be changed after the list is
    // gone.
    CHistory history;
    {
        CCliHistoryList list(history);
        AddTextRow(history, 1, "x", "2024/01/02 03:04:05", "");
    }
    // The list no longer follows the history it left.
    AddTextRow(history, 2, "y", "2024/01/02 03:04:05", "2024/01/02 03:04:06");
    // Both rows are there, so the history went on taking rows with a list that had no sink and
    // then with no list at all.
    EXPECT_EQ(history.Count(), 2);
}

}  // namespace
