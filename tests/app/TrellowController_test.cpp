// The main window's behaviour without a window: polling, Stop/Start, Save,
// the title and the copied text, over a fake process table, a hand-driven
// timer, a fixed clock and a stand-in for the file dialog.
#include "app/TrellowController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CsvExport.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "support/HistoryRows.h"
#include "support/MirroredList.h"
#include "support/ScratchDir.h"
#include "util/TimeStamp.h"

namespace {

// SetUp writes the start time here again before each case. The variable outlives the fixture, so a
// case that moved it with At would otherwise hand its time to the next case in the same process.
CTimeStamp g_now(2008, 11, 19, 14, 5, 9, 0);
// SetClock is given the address of this plain function, which cannot reach fixture members, so the
// time lives in a global. It is read at each call, and a new value counts from the next reading
// without installing the clock again.
CTimeStamp FakeNow() {
    return g_now;
}

// Records what the controller tells its window, and what the list held at
// each step.
class CRecordingView : public ITrellowView {
public:
    explicit CRecordingView(const CHistory& history) : m_history(history) {}
    // The row count is read at the moment of the call. "before 0" followed by "after 2" therefore
    // shows that the rows were written between the two notices, not merely that both notices came.
    void BeforePoll() override { m_vecEvents.push_back("before " + Rows()); }
    void AfterPoll() override { m_vecEvents.push_back("after " + Rows()); }
    void StateChanged() override { ++m_nStateChanges; }

    std::vector<std::string> m_vecEvents;
    int m_nStateChanges = 0;

private:
    std::string Rows() const { return std::to_string(m_history.Count()); }
    // Held by reference, so the history has to outlive the view. The fixture keeps to this by
    // declaring m_list before m_view.
    const CHistory& m_history;
};

class TrellowControllerTest : public ::testing::Test {
protected:
    // The fixture's members, the controller among them, are already constructed when this runs.
    // The fake clock and timer therefore only count for what a case does afterwards, such as
    // StartPolling.
    void SetUp() override {
        g_now = CTimeStamp(2008, 11, 19, 14, 5, 9, 0);
        CTimeStamp::SetClock(&FakeNow);
        CWinTimer::UseThreadTimer(&m_timer);
    }
    void TearDown() override {
        // The stop comes first so that the timer is ended through the fake that set it. Members
        // are destroyed only after TearDown, so leaving it to the controller's destructor would
        // come after the fake was taken out.
        m_controller.Stop();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    void Serve(const std::vector<CProcessInfo>& vecProcesses) {
        m_source.ServeProcesses(vecProcesses);
    }
    // Only the time of day moves; the date stays 2008/11/19, which the expected texts rely on.
    void At(int nHour, int nMinute, int nSecond) {
        g_now = CTimeStamp(2008, 11, 19, nHour, nMinute, nSecond, 0);
    }
    // The id is read from the controller at each call because a Stop and Start sets the timer
    // anew, so a copy taken earlier could name a timer that is gone.
    bool Poll() { return m_timer.Fire(m_controller.m_nTimerId); }

    // The order of these members matters. The view is built from the list's history, and the
    // controller from the history, source, dialog and view, so it is declared after them and
    // destroyed before them.
    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CMirroredList<> m_list;
    CFakeSaveUi m_saveUi;
    CRecordingView m_view{m_list.History()};
    CTrellowController m_controller{m_list.History(), m_source, m_saveUi, m_view};
    CScratchDir m_scratch;
};

TEST_F(TrellowControllerTest, FirstPollComesOnePeriodAfterTheStart) {
    Serve({{"/usr/bin/a", 100}, {"/usr/bin/b", 200}});
    EXPECT_TRUE(m_timer.m_vecCalls.empty()) << "nothing polls before the window shows";
    EXPECT_EQ(m_controller.Title(), "Trellow");
    m_controller.StartPolling();
    ASSERT_EQ(m_timer.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls[0].eKind, CFakeThreadTimer::SCall::kSet);
    EXPECT_EQ(m_timer.m_vecCalls[0].nPeriodMs, 250u);
    // StartPolling only sets the timer. Two processes are being served already, yet no row exists
    // until the timer fires.
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_STREQ(m_controller.StartStopCaption(), "Stop");
    EXPECT_EQ(m_controller.Title(), "Trellow");

    ASSERT_TRUE(Poll());
    ASSERT_EQ(m_list.m_vecRows.size(), 2u);
    // A row holds the id, the name, the start and the end, in that order. An empty end means the
    // process was still running at the last poll.
    EXPECT_EQ(m_list.m_vecRows[0],
              (CMemoryHistoryList::SRow{"100", "/usr/bin/a", "2008/11/19 14:05:09", ""}));
    EXPECT_EQ(m_list.m_vecRows[1],
              (CMemoryHistoryList::SRow{"200", "/usr/bin/b", "2008/11/19 14:05:09", ""}));
    // The window hears of the poll on both sides of it.
    EXPECT_EQ(m_view.m_vecEvents, (std::vector<std::string>{"before 0", "after 2"}));
}

TEST_F(TrellowControllerTest, StopPausesAndStartCatchesUp) {
    Serve({{"/a", 1}, {"/b", 2}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    // Kept before the stop, so that a late event can be sent further down under the old id,
    // whatever the controller holds by then.
    const uintptr_t nFirstId = m_controller.m_nTimerId;
    // Starting may already have reported a change, so the stop is checked as one more than this
    // count and not against a fixed number.
    const int nChangesBefore = m_view.m_nStateChanges;

    m_controller.OnStartStop();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Start");
    EXPECT_FALSE(m_controller.IsPolling());
    EXPECT_FALSE(m_timer.IsActive(nFirstId));
    EXPECT_EQ(m_view.m_nStateChanges, nChangesBefore + 1);

    // Nothing changes while paused, even for an event already queued.
    At(14, 6, 0);
    // The table goes from ids 1 and 2 to ids 2 and 3 during the pause. The poll after the restart
    // has to give row 0 an end, leave row 1 open and append row 2, which makes three rows.
    Serve({{"/b", 2}, {"/c", 3}});
    m_timer.FireAll();
    m_timer.Fire(nFirstId);
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.m_vecRows[0][3], "");

    m_controller.OnStartStop();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Stop");
    // Exactly one timer may be active after the restart. A second one left over from before the
    // pause would poll twice per period.
    ASSERT_EQ(m_timer.ActiveIds().size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls.back().nPeriodMs, 250u);
    ASSERT_TRUE(Poll());
    // The first poll after the pause: /a ended, /c appeared.
    ASSERT_EQ(m_list.GetItemCount(), 3);
    // The end is the time of the poll that noticed it, 14:06:00, since nothing was looking while
    // the polling was paused.
    EXPECT_EQ(m_list.m_vecRows[0][3], "2008/11/19 14:06:00");
    EXPECT_EQ(m_list.m_vecRows[1][3], "");
    EXPECT_EQ(m_list.m_vecRows[2],
              (CMemoryHistoryList::SRow{"3", "/c", "2008/11/19 14:06:00", ""}));
}

TEST_F(TrellowControllerTest, CaptionFollowsTheTimerWhenItCannotBeChanged) {
    // A timer that cannot be started leaves "Start", so the user can retry.
    m_timer.m_bFailSetTimer = true;
    // The failed start shows in the caption and the title. The title has "(paused)" but no counts,
    // because no poll has run yet.
    m_controller.StartPolling();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Start");
    EXPECT_EQ(m_controller.Title(), "Trellow (paused)");
    m_controller.OnStartStop();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Start");

    m_timer.m_bFailSetTimer = false;
    m_controller.OnStartStop();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Stop");

    // A timer that cannot be stopped still runs: "Stop" stays.
    m_timer.m_bFailKillTimer = true;
    m_controller.OnStartStop();
    EXPECT_STREQ(m_controller.StartStopCaption(), "Stop");
    // Put back so that the Stop in TearDown can really end the timer that is still running.
    m_timer.m_bFailKillTimer = false;
}

TEST_F(TrellowControllerTest, GoingAwayStopsTheTimer) {
    {
        // A second controller on the same parts. The fixture's own is never started here, so the
        // one active id belongs to this one, and leaving the block runs its destructor.
        CTrellowController controller(m_list.History(), m_source, m_saveUi, m_view);
        controller.StartPolling();
        ASSERT_EQ(m_timer.ActiveIds().size(), 1u);
    }
    EXPECT_TRUE(m_timer.ActiveIds().empty());
    // CWinTimer's own count is checked beside the fake's list, so a timer killed in the fake but
    // still counted as running would show.
    EXPECT_EQ(CWinTimer::RunningCount(), 0u);
}

TEST_F(TrellowControllerTest, TitleCountsRunningAndEndedAndSaysWhenPaused) {
    Serve({{"/a", 1}, {"/b", 2}, {"/c", 3}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    EXPECT_EQ(m_controller.Title(), "Trellow - 3 running, 0 ended");

    // One ends, one starts, and one id comes back under another name (an
    // end and a start at once).
    Serve({{"/a", 1}, {"/other", 3}, {"/d", 4}});
    // Worked through: /b ends, id 3 ends as /c and starts as /other, and /d starts. That is 3 + 2
    // - 2 = 3 running and 2 ended, spread over five rows.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(m_controller.RunningCount(), 3u);
    EXPECT_EQ(m_controller.EndedCount(), 2u);
    EXPECT_EQ(m_controller.Title(), "Trellow - 3 running, 2 ended");

    m_controller.OnStartStop();
    EXPECT_EQ(m_controller.Title(), "Trellow - 3 running, 2 ended (paused)");
    m_controller.OnStartStop();
    EXPECT_EQ(m_controller.Title(), "Trellow - 3 running, 2 ended");
}

TEST_F(TrellowControllerTest, TitleSaysWhenOtherUsersProcessesAreHidden) {
    Serve({{"/a", 1}});
    // Set before any poll, the notice follows the bare name. Later it comes after the counts and
    // the paused mark, so it is the last part of the title in both cases.
    m_controller.SetHidingHidepid("invisible");
    EXPECT_EQ(m_controller.Title(), "Trellow - only your own processes (/proc hidepid=invisible)");
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    m_controller.OnStartStop();
    EXPECT_EQ(m_controller.Title(),
              "Trellow - 1 running, 0 ended (paused) - only your own processes (/proc "
              "hidepid=invisible)");
    m_controller.SetHidingHidepid("");
    EXPECT_EQ(m_controller.Title(), "Trellow - 1 running, 0 ended (paused)");
}

TEST_F(TrellowControllerTest, SaveWritesEveryRowToTheChosenFile) {
    // The second path has a comma and quotes, so it cannot go into a CSV field as it is.
    Serve({{"/usr/bin/a", 100}, {"/opt/x,y \"z\"", 7}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    At(14, 5, 10);
    Serve({{"/opt/x,y \"z\"", 7}});
    ASSERT_TRUE(Poll());

    m_saveUi.m_strPath = m_scratch.Path("history.csv");
    m_controller.OnSave();
    EXPECT_EQ(m_saveUi.m_nAsked, 1);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty()) << "no message on success";
    // The field is put in quotes and each quote inside it is doubled. The three quotes at its end
    // are the doubled one after z and the closing one. The row still running keeps its last comma,
    // with nothing between it and the line end.
    EXPECT_EQ(ReadFileBytes(m_saveUi.m_strPath),
              "PID,Filename,Start,End\r\n"
              "100,/usr/bin/a,2008/11/19 14:05:09,2008/11/19 14:05:10\r\n"
              "7,\"/opt/x,y \"\"z\"\"\",2008/11/19 14:05:09,\r\n");
}

// The third file type: the JSON lines of the terminal companion.
TEST_F(TrellowControllerTest, SaveAsJsonLinesWritesAStartPerRowAndAnEndPerEndedRow) {
    Serve({{"/usr/bin/a", 100}, {"/opt/x,y \"z\"", 7}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    At(14, 5, 10);
    Serve({{"/opt/x,y \"z\"", 7}});
    ASSERT_TRUE(Poll());

    m_saveUi.m_bJsonLines = true;
    m_saveUi.m_strPath = m_scratch.Path("history.jsonl");
    m_controller.OnSave();
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty());
    const std::string strSaved = ReadFileBytes(m_saveUi.m_strPath);
    // These are only the beginnings of the lines, up to the comma after the name; the fields that
    // follow are not compared. The END line comes after the START lines of both rows, not next to
    // the START of its own row.
    const char* const apszLines[] = {R"({"event":"START","pid":100,"name":"/usr/bin/a",)",
                                     R"({"event":"START","pid":7,"name":"/opt/x,y \"z\"",)",
                                     R"({"event":"END","pid":100,"name":"/usr/bin/a",)"};
    // nPos is the start of the line being compared and moves to just behind the next line break.
    // Were a break missing, find would return npos, and adding 1 would wrap to 0, which the last
    // check then refuses.
    size_t nPos = 0;
    for (const char* pszLine : apszLines) {
        ASSERT_EQ(strSaved.compare(nPos, std::string_view(pszLine).size(), pszLine), 0) << strSaved;
        nPos = strSaved.find('\n', nPos) + 1;
    }
    // Reaching the exact size shows that the third line ends with a line break and that no fourth
    // line follows, so the running row got no END.
    EXPECT_EQ(nPos, strSaved.size()) << strSaved;
}

TEST_F(TrellowControllerTest, CancelledSaveWritesNothing) {
    Serve({{"/a", 1}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    m_saveUi.m_bChooses = false;
    m_controller.OnSave();
    EXPECT_EQ(m_saveUi.m_nAsked, 1);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty());
    EXPECT_EQ(m_scratch.Listing(), "");
    EXPECT_EQ(m_list.GetItemCount(), 1);
}

TEST_F(TrellowControllerTest, FailedSaveNamesTheFileAndTheReason) {
    Serve({{"/a", 1}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    // The folder "missing" is never made, so opening the file fails and the system's text for that
    // error ends up in the message.
    m_saveUi.m_strPath = m_scratch.Path("missing/history.csv");
    m_controller.OnSave();

    ASSERT_EQ(m_saveUi.m_vecErrors.size(), 1u);
    EXPECT_EQ(m_saveUi.m_vecErrors[0].first, "Trellow");
    EXPECT_EQ(m_saveUi.m_vecErrors[0].second, "The history could not be saved to\n" +
                                                  m_saveUi.m_strPath +
                                                  "\n\nNo such file or directory");
    // An empty listing also shows that the failed save did not create the folder on its way.
    EXPECT_EQ(m_scratch.Listing(), "");
    EXPECT_EQ(m_list.GetItemCount(), 1) << "the history is left as it was";
}

TEST_F(TrellowControllerTest, CloseKeepsTheWholeHistoryToItsOwner) {
    const CKeptHistories kept(m_scratch.Path("kept"));
    std::string strError;
    // With no rows there is nothing to write, and that counts as success, so closing an unused
    // window reports no error.
    EXPECT_TRUE(m_controller.KeepOnClose(kept, strError)) << strError;
    EXPECT_TRUE(kept.List().empty()) << "an empty history is not kept";

    Serve({{"/usr/bin/a", 100}, {"/usr/bin/b", 200}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    // One second passes before id 100 leaves the table. Its row gets the end 14:05:10 and a
    // duration of 1000 milliseconds. The kept file is named by this later time too, 140510, and
    // not by the first start.
    At(14, 5, 10);
    Serve({{"/usr/bin/b", 200}});
    ASSERT_TRUE(Poll());
    ASSERT_TRUE(m_controller.KeepOnClose(kept, strError)) << strError;

    const std::vector<std::string> vecKept = kept.List();
    ASSERT_EQ(vecKept.size(), 1u);
    EXPECT_EQ(std::filesystem::path(vecKept[0]).filename(), "trellow-2008-11-19-140510.csv");
    // Running rows too, with the details columns (the duration from the
    // history's times), readable by the owner alone.
    EXPECT_EQ(ReadFileBytes(vecKept[0]),
              HistoryCsvHeader(true) +
                  "100,/usr/bin/a,2008/11/19 14:05:09,2008/11/19 14:05:10,,,,,1000\r\n"
                  "200,/usr/bin/b,2008/11/19 14:05:09,,,,,,\r\n");
#if !defined(_WIN32)
    // The comparison is for equality, so a permission bit for the group or for others fails it as
    // surely as a missing one for the owner.
    EXPECT_EQ(std::filesystem::status(vecKept[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST_F(TrellowControllerTest, CloseReportsAFolderThatCannotBeMade) {
    Serve({{"/a", 1}});
    m_controller.StartPolling();
    ASSERT_TRUE(Poll());
    // A plain file stands where the parent folder would have to be, so "file/kept" cannot be
    // created.
    WriteFileBytes(m_scratch.Path("file"), "");
    std::string strError;
    EXPECT_FALSE(m_controller.KeepOnClose(CKeptHistories(m_scratch.Path("file/kept")), strError));
    EXPECT_FALSE(strError.empty());
    // KeepOnClose only returns false and fills in the text; showing it is this separate call. The
    // count of one message afterwards proves that KeepOnClose showed none itself.
    m_controller.ShowKeepError(m_scratch.Path("file/kept"), strError);
    ASSERT_EQ(m_saveUi.m_vecErrors.size(), 1u);
    EXPECT_EQ(m_saveUi.m_vecErrors[0].second, "The history could not be kept in\n" +
                                                  m_scratch.Path("file/kept") + "\n\n" + strError);
}

TEST_F(TrellowControllerTest, CopyTextIsAHeaderAndOneTabSeparatedLinePerRow) {
    AddTextRow(m_list.History(), 100, "/usr/bin/a", "2008/11/19 14:05:09", "2008/11/19 14:05:10");
    // A tab or line break inside a name would shift the columns or split the line when pasted.
    // Each is copied as one space, giving "/opt/tab here and line".
    AddTextRow(m_list.History(), 7, "/opt/tab\there\nand line", "2008/11/19 14:05:09", "");
    AddTextRow(m_list.History(), 8, "/c", "2008/11/19 14:05:11", "");
    struct SCase {
        std::vector<int> vecRows;
        const char* pszLineEnd;
        std::string strExpected;
    };
    const std::string strHeader = "PID\tProcess\tStart\tEnd";
    // Rows are copied in the order they are asked for, so {2, 0} puts id 8 before id 100. The
    // given line end follows the header and every row, and an empty selection still yields the
    // header line.
    const SCase kCases[] = {
        {{0, 1, 2},
         "\n",
         strHeader + "\n100\t/usr/bin/a\t2008/11/19 14:05:09\t2008/11/19 14:05:10\n" +
             "7\t/opt/tab here and line\t2008/11/19 14:05:09\t\n" +
             "8\t/c\t2008/11/19 14:05:11\t\n"},
        {{2, 0},
         "\r\n",
         strHeader + "\r\n8\t/c\t2008/11/19 14:05:11\t\r\n" +
             "100\t/usr/bin/a\t2008/11/19 14:05:09\t2008/11/19 14:05:10\r\n"},
        {{}, "\n", strHeader + "\n"},
    };
    for (const SCase& c : kCases) {
        EXPECT_EQ(m_controller.CopyText(c.vecRows, c.pszLineEnd), c.strExpected);
    }
}

// "Copy command line": the arguments as a shell takes them back, a
// backslash as it is, a line break that would run the line when pasted as
// $'\n'; nothing for a row without one.
TEST_F(TrellowControllerTest, CommandLineTextIsTheLineAShellTakesBack) {
    SProcessDetails details;
    details.bHasArgs = true;
    // The length is given because the arguments are separated by zero bytes, at the first of which
    // a plain C string would stop: 5 bytes for grep, 3 for -e, 6 for the third and 4 for the last,
    // 18 in all.
    details.strArgs = std::string("grep\0-e\0a\\b c\0x\ny\0", 18);
    m_list.History().AddRow(100, "/usr/bin/grep", details, ClockOfText("2008/11/19 14:05:09"),
                            false);
    AddTextRow(m_list.History(), 7, "/c", "2008/11/19 14:05:11", "");
    EXPECT_EQ(m_controller.CommandLineText(0), "grep -e 'a\\b c' $'x\\ny'");
    EXPECT_EQ(m_controller.CommandLineText(1), "");
    EXPECT_EQ(m_controller.CommandLineText(2), "");  // no such row
}

TEST(TrellowControllerColumns, WidthsScaleWithTheBaseUnitAndTheTimeColumnsFitTheirText) {
    struct SCase {
        int nBaseX;
        int nTimeCell;
        int vecWidths[4];
    };
    // Widths grow with the base unit from 6 and are rounded to the nearest: 70 * 7 / 6 = 81.67
    // gives 82, and 400 * 7 / 6 = 466.67 gives 467. The time columns would be 140 there, but the
    // cell of 150 is wider and wins. With a cell of 0 the scaled width stands.
    const SCase kCases[] = {
        {6, 100, {70, 400, 120, 120}},    // the reference font
        {12, 100, {140, 800, 240, 240}},  // twice the size (192 dpi)
        {7, 150, {82, 467, 150, 150}},    // a wider font whose time text needs more
        {9, 0, {105, 600, 180, 180}},
    };
    for (const SCase& c : kCases) {
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            EXPECT_EQ(CTrellowController::ColumnWidth(nColumn, c.nBaseX, c.nTimeCell),
                      c.vecWidths[nColumn])
                << "base " << c.nBaseX << ", column " << nColumn;
        }
    }
    // There are columns 0 to 3 only; an index past them gets the width 0.
    EXPECT_EQ(CTrellowController::ColumnWidth(4, 6, 0), 0);
}

}  // namespace
