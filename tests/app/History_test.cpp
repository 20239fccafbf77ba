/*
 * Takes a history of process rows through adding, ending, reading and dropping, and checks what
 * comes back at each step. The recording observer reads the row count inside each call, so its log
 * shows whether a call came before or after the change it tells of. The last test puts a mirror
 * between the history and a list of texts, and compares both the calls the list received and the
 * rows it ends up with.
 */
#include "app/History.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/HistoryListMirror.h"
#include "support/HistoryRows.h"
#include "support/MemoryHistoryList.h"

namespace {

// Tells every call, with what the history holds at that moment.
class CRecordingObserver : public IHistoryObserver {
public:
    // The history is held by reference, so it must outlive the observer.
    explicit CRecordingObserver(const CHistory& history) : m_history(history) {}
    void RowAdded(int nRow) override { Note("added", nRow, 1); }
    void RowEnded(int nRow) override { Note("ended", nRow, 1); }
    void RowsDropping(int nFirst, int nCount) override { Note("dropping", nFirst, nCount); }
    void RowsDropped(int nFirst, int nCount) override { Note("dropped", nFirst, nCount); }

    std::vector<std::string> m_vecCalls;

private:
    // Writes "what first+count of total". Dropping row 0 of two rows gives "dropping 0+1 of 2",
    // while the row can still be read, and then "dropped 0+1 of 1".
    void Note(const char* pszWhat, int nFirst, int nCount) {
        m_vecCalls.push_back(std::string(pszWhat) + " " + std::to_string(nFirst) + "+" +
                             std::to_string(nCount) + " of " + std::to_string(m_history.Count()));
    }
    const CHistory& m_history;
};

TEST(HistoryTest, RowsReadBackAsValuesAndAsTheListsTexts) {
    CHistory history;
    SProcessDetails details;
    details.bHasParent = true;
    details.dwParentId = 1;
    // The PID is the largest 32-bit value, which would turn negative if it passed through a signed
    // int. The 250 ms do not show in the Start text, but they count in the duration below.
    const int nRow = history.AddRow(4294967295u, "/usr/bin/a b", details,
                                    ClockOfText("2008/11/19 14:05:09", 250), false);
    ASSERT_EQ(nRow, 0);
    EXPECT_EQ(history.ProcessId(0), 4294967295u);
    EXPECT_EQ(history.Name(0), "/usr/bin/a b");
    CHistory::CellBuffer buffer;
    EXPECT_EQ(history.CellText(0, CHistory::kColumnPid, buffer), "4294967295");
    EXPECT_EQ(history.CellText(0, CHistory::kColumnProcess, buffer), "/usr/bin/a b");
    EXPECT_EQ(history.CellText(0, CHistory::kColumnStart, buffer), "2008/11/19 14:05:09");
    EXPECT_EQ(history.CellText(0, CHistory::kColumnEnd, buffer), "");
    EXPECT_FALSE(history.HasEnded(0));

    EXPECT_TRUE(history.EndRow(0, ClockOfText("2008/11/19 14:07:00", 999), SExitStatus()));
    // A second end is refused, and the first End stays: the cell still reads 14:07:00 afterwards.
    EXPECT_FALSE(history.EndRow(0, ClockOfText("2008/11/19 14:08:00"), SExitStatus()))
        << "a row ends once";
    EXPECT_EQ(history.CellText(0, CHistory::kColumnEnd, buffer), "2008/11/19 14:07:00");
    SRowDetails row;
    ASSERT_TRUE(history.Row(0, row));
    EXPECT_EQ(row.dwParentId, 1u);
    // From 14:05:09.250 to 14:07:00.999 is 111 s and 749 ms, so the milliseconds of both ends are
    // kept.
    EXPECT_EQ(row.DurationMs(), 111749);

    // Cells that do not exist read as nothing.
    for (const auto& [nBadRow, nColumn] :
         std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {0, -1}, {0, 4}}) {
        EXPECT_EQ(history.CellText(nBadRow, nColumn, buffer), "") << nBadRow << "," << nColumn;
    }
    // Row 1 was never added: ending it returns false, its PID reads as 0, and a negative row has
    // an empty name.
    EXPECT_FALSE(history.EndRow(1, ClockOfText("2008/11/19 14:08:00"), SExitStatus()));
    EXPECT_EQ(history.ProcessId(1), 0u);
    EXPECT_EQ(history.Name(-1), "");
}

// Names are kept once however many rows hold them, and leave with the last
// row that holds them; ids stay with their rows.
TEST(HistoryTest, DroppedRowsGiveTheirNamesBackAndTheOthersKeepTheirIds) {
    CHistory history;
    // PIDs 1 to 6 take the names odd1, even, odd3, even, odd5, even: six rows, four distinct
    // names.
    for (uint32_t dwPid = 1; dwPid <= 6; ++dwPid) {
        AddTextRow(history, dwPid,
                   dwPid % 2 == 0 ? "/bin/even" : "/bin/odd" + std::to_string(dwPid),
                   "2008/11/19 14:05:09", "2008/11/19 14:05:10");
    }
    EXPECT_EQ(history.DistinctNameCount(), 4u);
    // Row 4 holds PID 5. Once rows 0 to 2 are dropped, PIDs 4, 5 and 6 move up to rows 0, 1 and 2,
    // so the same id is then found at row 1.
    const uint64_t nIdOfFifth = history.RowId(4);
    history.DropRows(0, 3);
    EXPECT_EQ(history.DistinctNameCount(), 2u);  // odd1 and odd3 gone, odd5 and even stay
    ASSERT_EQ(history.Count(), 3);
    EXPECT_EQ(history.ProcessId(0), 4u);
    EXPECT_EQ(history.RowOfId(nIdOfFifth), 1);
    SRowDetails row;
    ASSERT_TRUE(history.Row(1, row));
    EXPECT_TRUE(row.bEnded);
    // A first row below 0 or at the count, or a count of 0, drops nothing.
    history.DropRows(-1, 1);
    history.DropRows(3, 1);
    history.DropRows(1, 0);
    EXPECT_EQ(history.Count(), 3);
    // A count that runs past the end is cut to the rows there are: rows 1 and 2 go, and PID 4 with
    // the name even is left. The id of the dropped row then finds no row.
    history.DropRows(1, 100);
    EXPECT_EQ(history.Count(), 1);
    EXPECT_EQ(history.DistinctNameCount(), 1u);
    EXPECT_EQ(history.RowOfId(nIdOfFifth), -1);
    // A name given back may come again.
    AddTextRow(history, 7, "/bin/odd1", "2008/11/19 14:05:11", "");
    EXPECT_EQ(history.Name(1), "/bin/odd1");
}

TEST(HistoryTest, ObserversAreToldOfEveryChangeAndEveryChangeIsCounted) {
    CHistory history;
    CRecordingObserver observer(history);
    history.AddObserver(&observer);
    // If the second call registered the observer again, each entry in m_vecCalls would appear
    // twice.
    history.AddObserver(&observer);  // once only
    uint64_t nLast = history.ChangeCount();
    // Moves nLast up after each check, so every step is measured against the one before it. How
    // far the count grows is left open; it must only be greater.
    const auto expectMoved = [&](const char* pszWhat) {
        EXPECT_GT(history.ChangeCount(), nLast) << pszWhat;
        nLast = history.ChangeCount();
    };
    AddTextRow(history, 1, "a", "2008/11/19 14:05:09", "");
    expectMoved("add");
    AddTextRow(history, 2, "b", "2008/11/19 14:05:09", "");
    history.EndRow(0, ClockOfText("2008/11/19 14:05:10"), SExitStatus());
    expectMoved("end");
    history.DropRows(0, 1);
    expectMoved("drop");
    // One row is left, so row 5 does not exist: the change count stays put, and no dropping or
    // dropped call reaches the observer.
    history.DropRows(5, 1);
    EXPECT_EQ(history.ChangeCount(), nLast) << "nothing dropped";
    // After this the add of PID 3 must leave no entry in the log.
    history.RemoveObserver(&observer);
    AddTextRow(history, 3, "c", "2008/11/19 14:05:11", "");
    EXPECT_EQ(observer.m_vecCalls,
              (std::vector<std::string>{"added 0+1 of 1", "added 1+1 of 2", "ended 0+1 of 2",
                                        "dropping 0+1 of 2", "dropped 0+1 of 1"}));
}

// A list of texts (the Windows list control) gets the cells in the order a
// list control is written: the row with its PID, its name, its Start; later
// its End; the rows dropped deleted.
TEST(HistoryListMirrorTest, WritesTheCellsAsAListControlTakesThem) {
    // Notes the inserts and the texts set, then passes them on to the base class, so m_vecRows
    // still holds what the list would show.
    class CRecordingList : public CMemoryHistoryList {
    public:
        int InsertItem(int nIndex, const char* pszText) override {
            m_vecCalls.push_back("insert " + std::to_string(nIndex) + " " + pszText);
            return CMemoryHistoryList::InsertItem(nIndex, pszText);
        }
        void SetItemText(int nRow, int nColumn, const char* pszText) override {
            m_vecCalls.push_back("set " + std::to_string(nRow) + "," + std::to_string(nColumn) +
                                 " " + pszText);
            CMemoryHistoryList::SetItemText(nRow, nColumn, pszText);
        }
        std::vector<std::string> m_vecCalls;
    };
    CHistory history;
    CRecordingList list;
    {
        // The mirror lives for this block alone. PID 30 is added after it is gone and must not
        // reach the list, though the history and the list are both still there.
        CHistoryListMirror mirror(history, list);
        AddTextRow(history, 10, "/bin/a", "2008/11/19 14:05:09", "2008/11/19 14:05:10");
        AddTextRow(history, 20, "/bin/b", "2008/11/19 14:05:10", "");
        history.DropRows(0, 1);
    }
    AddTextRow(history, 30, "/bin/c", "2008/11/19 14:05:11", "");
    // The empty End of PID 20 makes no "set 1,3" call. Deletes are not noted here; the drop of row
    // 0 shows in m_vecRows below, where just PID 20 is left.
    EXPECT_EQ(list.m_vecCalls, (std::vector<std::string>{
                                   "insert 0 10", "set 0,1 /bin/a", "set 0,2 2008/11/19 14:05:09",
                                   "set 0,3 2008/11/19 14:05:10", "insert 1 20", "set 1,1 /bin/b",
                                   "set 1,2 2008/11/19 14:05:10"}));
    EXPECT_EQ(list.m_vecRows,
              (std::vector<CMemoryHistoryList::SRow>{{"20", "/bin/b", "2008/11/19 14:05:10", ""}}));
}

}  // namespace
