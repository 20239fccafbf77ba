#include "app/cli/CliHistoryList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CliHistoryListTest : public testing::Test {
protected:
    // Appends a row the way the history tracker does.
    int AddRow(const char* pszPid, const char* pszName, const char* pszStart) {
        const int nRow = m_list.InsertItem(m_list.GetItemCount(), pszPid);
        m_list.SetItemText(nRow, IHistoryList::kColumnProcess, pszName);
        m_list.SetItemText(nRow, IHistoryList::kColumnStart, pszStart);
        return nRow;
    }

    std::vector<std::string> m_vecLines;
    CCliHistoryList m_list{[this](const SCliEvent& event) {
        m_vecLines.push_back(
            FormatEventLine(event, SCliOptions::kFormatText, SCliOptions::kTimeLocal));
    }};
};

TEST_F(CliHistoryListTest, PrintsOneLinePerStartAndEndInTheOrderTheyAreWritten) {
    const int nFirst = AddRow("12", "/usr/bin/a", "2024/01/02 03:04:05");
    const int nSecond = AddRow("7", "b", "2024/01/02 03:04:05");
    m_list.SetItemText(nFirst, IHistoryList::kColumnEnd, "2024/01/02 03:04:06");
    AddRow("12", "/usr/bin/c", "2024/01/02 03:04:06");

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

TEST_F(CliHistoryListTest, KeepsEveryCellForTheExport) {
    AddRow("12", "/usr/bin/a", "2024/01/02 03:04:05");
    AddRow("7", "b", "2024/01/02 03:04:05");
    m_list.SetItemText(1, IHistoryList::kColumnEnd, "2024/01/02 03:04:09");
    AddRow("8", "c", "2024/01/02 03:04:09");

    ASSERT_EQ(m_list.GetItemCount(), 3);
    const char* apszExpected[3][4] = {
        {"12", "/usr/bin/a", "2024/01/02 03:04:05", ""},
        {"7", "b", "2024/01/02 03:04:05", "2024/01/02 03:04:09"},
        {"8", "c", "2024/01/02 03:04:09", ""},
    };
    for (int nRow = 0; nRow < 3; ++nRow) {
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            EXPECT_EQ(m_list.GetItemText(nRow, nColumn), apszExpected[nRow][nColumn])
                << nRow << "," << nColumn;
        }
    }
}

TEST_F(CliHistoryListTest, LongNamesArePrintedAndKeptWhole) {
    const std::string strName = "/" + std::string(300, 'd') + "/" + std::string(4000, 'f');
    AddRow("5", strName.c_str(), "2024/01/02 03:04:05");

    ASSERT_EQ(m_vecLines.size(), 1u);
    EXPECT_EQ(m_vecLines[0], "2024/01/02 03:04:05\tSTART\t5\t" + strName + "\n");
    EXPECT_EQ(m_list.GetItemText(0, IHistoryList::kColumnProcess), strName);
}

TEST_F(CliHistoryListTest, NamesWithControlCharactersStayOnOneLine) {
    AddRow("5", "/tmp/x\ny\t\x1b[2J\\", "2024/01/02 03:04:05");

    ASSERT_EQ(m_vecLines.size(), 1u);
    EXPECT_EQ(m_vecLines[0], "2024/01/02 03:04:05\tSTART\t5\t/tmp/x\\ny\\t\\x1b[2J\\\\\n");
    EXPECT_EQ(m_list.GetItemText(0, IHistoryList::kColumnProcess), "/tmp/x\ny\t\x1b[2J\\");
}

TEST_F(CliHistoryListTest, IndexesThatDoNotExistChangeNothing) {
    AddRow("1", "a", "2024/01/02 03:04:05");
    const uint64_t nChanges = m_list.ChangeCount();
    m_vecLines.clear();

    m_list.SetItemText(-1, IHistoryList::kColumnEnd, "x");
    m_list.SetItemText(1, IHistoryList::kColumnEnd, "x");
    m_list.SetItemText(0, 4, "x");
    m_list.SetItemText(0, -1, "x");
    EXPECT_EQ(m_list.InsertItem(-1, "2"), -1);

    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.ChangeCount(), nChanges);
    EXPECT_TRUE(m_vecLines.empty());
    EXPECT_EQ(m_list.GetItemText(0, IHistoryList::kColumnEnd), "");
    EXPECT_EQ(m_list.GetItemText(1, IHistoryList::kColumnPid), "");
    EXPECT_EQ(m_list.GetItemText(0, 4), "");
}

TEST_F(CliHistoryListTest, InsertsLikeAListControl) {
    EXPECT_EQ(m_list.InsertItem(5, "a"), 0);  // past the end: appended
    EXPECT_EQ(m_list.InsertItem(1, "b"), 1);
    EXPECT_EQ(m_list.InsertItem(0, "c"), 0);
    EXPECT_EQ(m_list.InsertItem(1, nullptr), 1);
    ASSERT_EQ(m_list.GetItemCount(), 4);
    EXPECT_EQ(m_list.GetItemText(0, 0), "c");
    EXPECT_EQ(m_list.GetItemText(1, 0), "");
    EXPECT_EQ(m_list.GetItemText(2, 0), "a");
    EXPECT_EQ(m_list.GetItemText(3, 0), "b");
}

TEST_F(CliHistoryListTest, EveryChangeMovesTheChangeCount) {
    uint64_t nLast = m_list.ChangeCount();
    const auto expectMoved = [&](const char* pszWhat) {
        EXPECT_GT(m_list.ChangeCount(), nLast) << pszWhat;
        nLast = m_list.ChangeCount();
    };
    const int nRow = m_list.InsertItem(0, "1");
    expectMoved("insert");
    m_list.SetItemText(nRow, IHistoryList::kColumnProcess, "a");
    expectMoved("name");
    m_list.SetItemText(nRow, IHistoryList::kColumnStart, "t1");
    expectMoved("start");
    m_list.SetItemText(nRow, IHistoryList::kColumnEnd, "t2");
    expectMoved("end");
    m_list.SetItemText(nRow, IHistoryList::kColumnPid, "2");
    expectMoved("pid");
}

// --new-only: the processes of the first poll never report, not even their
// end; everything after it does, a new process under a reused PID included.
TEST(CliHistoryList, NewOnlyReportsNothingOfTheRowsOfTheFirstPoll) {
    std::vector<std::string> vecEvents;
    CCliHistoryList list(
        [&](const SCliEvent& event) {
            vecEvents.push_back(std::string(event.pszWhat) + " " + std::string(event.strPid) + " " +
                                std::string(event.strName) + " " + std::string(event.strTime));
        },
        true);
    const auto addRow = [&](const char* pszPid, const char* pszName, const char* pszStart) {
        const int nRow = list.InsertItem(list.GetItemCount(), pszPid);
        list.SetItemText(nRow, IHistoryList::kColumnProcess, pszName);
        list.SetItemText(nRow, IHistoryList::kColumnStart, pszStart);
        return nRow;
    };
    const int nOld = addRow("1", "init", "2024/01/02 03:04:05");
    addRow("2", "old", "2024/01/02 03:04:05");
    list.FirstPollDone();
    EXPECT_TRUE(vecEvents.empty());

    const int nNew = addRow("3", "new", "2024/01/02 03:04:06");
    list.SetItemText(nOld, IHistoryList::kColumnEnd, "2024/01/02 03:04:07");
    addRow("1", "reused", "2024/01/02 03:04:07");
    list.SetItemText(nNew, IHistoryList::kColumnEnd, "2024/01/02 03:04:08");
    list.FirstPollDone();  // only the first call counts
    addRow("4", "later", "2024/01/02 03:04:09");

    const std::vector<std::string> vecExpected = {
        "START 3 new 2024/01/02 03:04:06", "START 1 reused 2024/01/02 03:04:07",
        "END 3 new 2024/01/02 03:04:08", "START 4 later 2024/01/02 03:04:09"};
    EXPECT_EQ(vecEvents, vecExpected);
    EXPECT_EQ(list.GetItemCount(), 5);  // the CSV export still has every row
}

// The row limit deletes the oldest ended rows: the first poll's rows that
// remain stay silent, every later row still reports, and each deletion is a
// change to save.
TEST(CliHistoryList, DeletedRowsMoveTheSilentFirstRowsWithThem) {
    std::vector<std::string> vecEvents;
    CCliHistoryList list(
        [&](const SCliEvent& event) {
            vecEvents.push_back(std::string(event.pszWhat) + " " + std::string(event.strPid));
        },
        true);
    for (const char* pszPid : {"1", "2", "3", "4"}) {
        const int nRow = list.InsertItem(list.GetItemCount(), pszPid);
        list.SetItemText(nRow, IHistoryList::kColumnStart, "2024/01/02 03:04:05");
    }
    list.FirstPollDone();
    const int nNew = list.InsertItem(list.GetItemCount(), "5");
    list.SetItemText(nNew, IHistoryList::kColumnStart, "2024/01/02 03:04:06");
    const uint64_t nChanges = list.ChangeCount();

    list.DeleteItems(1, 2);  // rows of pids 2 and 3
    EXPECT_GT(list.ChangeCount(), nChanges);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, IHistoryList::kColumnPid), "4");
    list.SetItemText(1, IHistoryList::kColumnEnd, "2024/01/02 03:04:07");  // pid 4: silent
    list.SetItemText(2, IHistoryList::kColumnEnd, "2024/01/02 03:04:07");  // pid 5
    list.DeleteItems(2, 100);  // past the end: what exists goes
    list.DeleteItems(-1, 1);
    list.DeleteItems(5, 1);
    ASSERT_EQ(list.GetItemCount(), 2);
    const int nLater = list.InsertItem(list.GetItemCount(), "6");
    list.SetItemText(nLater, IHistoryList::kColumnStart, "2024/01/02 03:04:08");
    EXPECT_EQ(vecEvents, (std::vector<std::string>{"START 5", "END 5", "START 6"}));
}

TEST(CliHistoryList, PrintsNothingWithoutASink) {
    CCliHistoryList list;
    const int nRow = list.InsertItem(0, "1");
    list.SetItemText(nRow, IHistoryList::kColumnStart, "2024/01/02 03:04:05");
    EXPECT_EQ(list.GetItemText(nRow, IHistoryList::kColumnStart), "2024/01/02 03:04:05");
}

}  // namespace
