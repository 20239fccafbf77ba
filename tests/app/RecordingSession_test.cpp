// One recording without a front end: the polls on a hand-driven timer, the
// event feed following Start/Stop, the CSV file's first save and last save
// with their messages, and the notice of a /proc that hides processes.
#include "app/RecordingSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/HistoryDetails.h"
#include "support/FakeProcessSource.h"
#include "support/FakeThreadTimer.h"
#include "support/MemoryHistoryList.h"
#include "support/MirroredList.h"
#include "support/ScratchDir.h"
#include "util/TerminalText.h"
#include "util/TimeStamp.h"

namespace {

CTimeStamp FakeNow() {
    return CTimeStamp(2008, 11, 19, 14, 5, 9, 0);
}

// Records the session's news in order.
class CLogObserver : public IRecordingObserver {
public:
    void BeforePoll() override { m_vecLog.push_back("before"); }
    void AfterPoll() override { m_vecLog.push_back("after"); }
    void StateChanged() override { m_vecLog.push_back("state"); }
    std::vector<std::string> m_vecLog;
};

// An event feed that only says whether it is active.
class CFakeEventFeed : public IEventFeed {
public:
    explicit CFakeEventFeed(std::vector<std::string>& vecLog) : m_vecLog(vecLog) {}
    void SetActive(bool bActive) override { m_vecLog.push_back(bActive ? "active" : "inactive"); }
    std::string Description() const override { return "fake (starts)"; }
    ECaptureMode CaptureMode() const override { return ECaptureMode::kStartProbe; }

private:
    std::vector<std::string>& m_vecLog;
};

class RecordingSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTimeStamp::SetClock(&FakeNow);
        CWinTimer::UseThreadTimer(&m_timer);
        m_source.ServeProcesses({{"/usr/bin/a", 100}});
    }
    void TearDown() override {
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    // Options that print into m_vecPrinted.
    SRecordingOptions Options() {
        SRecordingOptions options;
        options.fnPrintError = [this](const std::string& strLine) {
            m_vecPrinted.push_back(strLine);
        };
        return options;
    }

    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CMirroredList<> m_list;
    CLogObserver m_observer;
    std::vector<std::string> m_vecPrinted;
    CScratchDir m_scratch;
};

TEST_F(RecordingSessionTest, PollsAtItsPeriodAndFeedsEventsOnlyWhilePolling) {
    SRecordingOptions options = Options();
    options.nPollPeriodMs = 40;
    std::vector<std::string>& vecLog = m_observer.m_vecLog;
    options.fnMakeEventFeed = [&vecLog](CHistoryTracker&) {
        return std::make_unique<CFakeEventFeed>(vecLog);
    };
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    EXPECT_EQ(session.EventsDescription(), "fake (starts)");
    EXPECT_EQ(vecLog, (std::vector<std::string>{"inactive"})) << "no events before the polls";

    ASSERT_TRUE(session.StartPolling());
    ASSERT_EQ(m_timer.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls[0].nPeriodMs, 40u);
    EXPECT_EQ(m_list.GetItemCount(), 0) << "the first poll comes one period later";
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_TRUE(session.HasPolled());
    session.StopPolling();
    EXPECT_FALSE(session.IsPolling());
    EXPECT_EQ(vecLog, (std::vector<std::string>{"inactive", "active", "state", "before", "after",
                                                "state", "inactive", "state"}));
}

TEST_F(RecordingSessionTest, PollsAtTheOnePeriodUnlessTold) {
    CRecordingSession session(m_list.History(), m_source, m_observer);
    EXPECT_EQ(session.EventsDescription(), "");
    ASSERT_TRUE(session.StartPolling());
    ASSERT_EQ(m_timer.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls[0].nPeriodMs, CHistoryTracker::kPollPeriodMs);
}

TEST_F(RecordingSessionTest, AFailedTimerIsToldAndLeavesThePollingStopped) {
    m_timer.m_bFailSetTimer = true;
    CRecordingSession session(m_list.History(), m_source, m_observer);
    EXPECT_FALSE(session.StartPolling());
    EXPECT_FALSE(session.IsPolling());
    EXPECT_TRUE(session.HasStarted());
}

TEST_F(RecordingSessionTest, TheCsvFileIsWrittenFirstEmptyAndLastWithTheHistory) {
    SRecordingOptions options = Options();
    options.strCsvPath = m_scratch.Path("history.csv");
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    ASSERT_TRUE(session.CheckCsv());
    EXPECT_EQ(m_scratch.Listing(), "history.csv\n") << "the still empty table";
    ASSERT_TRUE(session.StartAutosave());
    ASSERT_TRUE(session.StartPolling());
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));

    ASSERT_TRUE(session.FinishCsv());
    EXPECT_FALSE(session.IsPolling()) << "no poll after the last save";
    EXPECT_TRUE(m_timer.ActiveIds().empty()) << "neither the polls nor the saves go on";
    EXPECT_EQ(ReadFileBytes(options.strCsvPath),
              "PID,Filename,Start,End\r\n100,/usr/bin/a,2008/11/19 14:05:09,\r\n");
    EXPECT_TRUE(m_vecPrinted.empty());
}

#if !defined(_WIN32)
// A restart keeps what the run before recorded, before anything is written:
// a history that a clean stop kept as FILE.1 is replaced, one that a killed
// run left is continued, and any other file is kept as FILE.1.
TEST_F(RecordingSessionTest, AnEarlierHistoryIsKeptBeforeTheFirstSave) {
    const std::string strHeader = "PID,Filename,Start,End\r\n";
    const std::string strRow = "100,/usr/bin/a,2008/11/19 14:05:09,\r\n";
    const struct {
        const char* pszCase;
        std::string strBefore;
        bool bKeptAsFirst;  // FILE.1 is FILE: a clean stop left it
        std::string strAfter;
        std::string strFirst;  // FILE.1 after the first save
    } cases[] = {
        {"left by a kill", strHeader + "1,earlier,x,\r\n", false,
         strHeader + "1,earlier,x,\r\n" + strRow, "<missing>"},
        {"a kill during the first save", strHeader, false, strHeader + strRow, "<missing>"},
        {"kept by a clean stop", strHeader + "1,earlier,x,\r\n", true, strHeader + strRow,
         strHeader + "1,earlier,x,\r\n"},
        {"another file", "some notes\n", false, strHeader + strRow, "some notes\n"},
        {"another table", "PID,Filename\r\n1,x\r\n", false, strHeader + strRow,
         "PID,Filename\r\n1,x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CScratchDir scratch;
        CMirroredList<> list;
        SRecordingOptions options = Options();
        options.strCsvPath = scratch.Path("history.csv");
        WriteFileBytes(options.strCsvPath, c.strBefore);
        if (c.bKeptAsFirst) {
            ASSERT_EQ(link(options.strCsvPath.c_str(), (options.strCsvPath + ".1").c_str()), 0);
        }
        CRecordingSession session(list.History(), m_source, m_observer, options);
        ASSERT_TRUE(session.StartPolling());
        ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
        ASSERT_TRUE(session.CheckCsv());
        EXPECT_EQ(ReadFileBytes(options.strCsvPath), c.strAfter);
        EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".1"), c.strFirst);
        EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".2"), "<missing>");
    }
    EXPECT_TRUE(m_vecPrinted.empty());
}

// However many times the recorder is killed and restarted (an attack that
// exhausts its memory, over and over), no row that a file held is lost
// beyond the row limit: each restart continues the file the killed run
// left, and the history that the last clean stop kept stays in FILE.1.
TEST_F(RecordingSessionTest, RepeatedKillsPushNoEarlierHistoryOut) {
    for (const int nMaxRows : {0, 3}) {
        SCOPED_TRACE("--max-rows " + std::to_string(nMaxRows));
        CScratchDir scratch;
        SRecordingOptions options = Options();
        options.strCsvPath = scratch.Path("history.csv");
        options.nMaxRows = nMaxRows;
        const std::string strHeader = "PID,Filename,Start,End\r\n";
        const auto rowOf = [](uint32_t dwId) {
            return std::to_string(dwId) + ",/usr/bin/p" + std::to_string(dwId) +
                   ",2008/11/19 14:05:09,\r\n";
        };
        // The run before the attack stops cleanly.
        {
            CMirroredList<> list;
            CRecordingSession session(list.History(), m_source, m_observer, options);
            ASSERT_TRUE(session.CheckCsv());
            m_source.ServeProcesses({{"/usr/bin/p100", 100}});
            ASSERT_TRUE(session.StartPolling());
            ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
            ASSERT_TRUE(session.FinishCsv());
        }
        // Eight runs killed after their first save, each with a row.
        std::string strKilledRows;
        for (uint32_t dwId = 201; dwId <= 208; ++dwId) {
            CMirroredList<> list;
            CRecordingSession session(list.History(), m_source, m_observer, options);
            m_source.ServeProcesses({{"/usr/bin/p" + std::to_string(dwId), dwId}});
            ASSERT_TRUE(session.StartPolling());
            ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
            ASSERT_TRUE(session.CheckCsv());
            strKilledRows += rowOf(dwId);
        }
        EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".1"), strHeader + rowOf(100));
        if (nMaxRows == 0) {
            EXPECT_EQ(ReadFileBytes(options.strCsvPath), strHeader + strKilledRows);
        } else {
            // The newest rows within the limit: those of the last three runs.
            EXPECT_EQ(ReadFileBytes(options.strCsvPath),
                      strHeader + rowOf(206) + rowOf(207) + rowOf(208));
        }
        EXPECT_EQ(scratch.Listing(), "history.csv\nhistory.csv.1\n");
    }
    EXPECT_TRUE(m_vecPrinted.empty());
}

// The rows continued are whole CSV records, a quoted name holding line ends
// and quotes included: the row limit takes the oldest records whole.
TEST_F(RecordingSessionTest, TheRowLimitTakesContinuedRowsAsWholeRecords) {
    const std::string strHeader = "PID,Filename,Start,End\r\n";
    const std::string strOdd = "2,\"odd\r\nname \"\"quoted\"\"\r\n\",x,\r\n";
    const std::string strLast = "3,\"a,b\",x,y\r\n";
    const std::string strRow = "100,/usr/bin/a,2008/11/19 14:05:09,\r\n";
    for (const int nMaxRows : {0, 4, 3, 2, 1}) {
        SCOPED_TRACE("--max-rows " + std::to_string(nMaxRows));
        CScratchDir scratch;
        CMirroredList<> list;
        SRecordingOptions options = Options();
        options.strCsvPath = scratch.Path("history.csv");
        options.nMaxRows = nMaxRows;
        WriteFileBytes(options.strCsvPath, strHeader + "1,first,x,y\r\n" + strOdd + strLast);
        CRecordingSession session(list.History(), m_source, m_observer, options);
        ASSERT_TRUE(session.StartPolling());
        ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
        ASSERT_TRUE(session.CheckCsv());
        const std::string strCarried = nMaxRows == 0 || nMaxRows == 4
                                           ? "1,first,x,y\r\n" + strOdd + strLast
                                       : nMaxRows == 3 ? strOdd + strLast
                                       : nMaxRows == 2 ? strLast
                                                       : "";
        EXPECT_EQ(ReadFileBytes(options.strCsvPath), strHeader + strCarried + strRow);
    }
}

// A clean stop keeps its file as FILE.1 as well: the next start begins a
// history of its own, and the earlier ones move up.
TEST_F(RecordingSessionTest, CleanRestartsKeepEachHistoryOnce) {
    SRecordingOptions options = Options();
    options.strCsvPath = m_scratch.Path("history.csv");
    std::vector<std::string> vecRuns;
    for (uint32_t dwId = 301; dwId <= 303; ++dwId) {
        CMirroredList<> list;
        CRecordingSession session(list.History(), m_source, m_observer, options);
        ASSERT_TRUE(session.CheckCsv());
        m_source.ServeProcesses({{"/usr/bin/run", dwId}});
        ASSERT_TRUE(session.StartPolling());
        ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
        ASSERT_TRUE(session.FinishCsv());
        vecRuns.push_back(ReadFileBytes(options.strCsvPath));
        EXPECT_EQ(vecRuns.back(), "PID,Filename,Start,End\r\n" + std::to_string(dwId) +
                                      ",/usr/bin/run,2008/11/19 14:05:09,\r\n");
    }
    EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".1"), vecRuns[2]);
    EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".2"), vecRuns[1]);
    EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".3"), vecRuns[0]);
    EXPECT_EQ(m_scratch.Listing(), "history.csv\nhistory.csv.1\nhistory.csv.2\nhistory.csv.3\n");
    EXPECT_TRUE(m_vecPrinted.empty());
}

// The file with the details is kept and saved as the plain one is, and is
// readable by its owner alone.
TEST_F(RecordingSessionTest, TheDetailsFileKeepsTheEarlierHistoryAndIsOwnerOnly) {
    SRecordingOptions options = Options();
    options.strCsvPath = m_scratch.Path("history.csv");
    options.bCsvDetails = true;
    WriteFileBytes(options.strCsvPath, "earlier");
    ASSERT_EQ(chmod(options.strCsvPath.c_str(), 0644), 0);
    SProcessDetails a;
    a.bHasParent = true;
    a.dwParentId = 7;
    m_source.m_mapDetails[100] = a;
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    session.Tracker().KeepDetails(true);
    ASSERT_TRUE(session.CheckCsv());
    EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".1"), "earlier");
    ASSERT_TRUE(session.StartAutosave());
    ASSERT_TRUE(session.StartPolling());
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    ASSERT_TRUE(session.FinishCsv());

    EXPECT_EQ(ReadFileBytes(options.strCsvPath),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "100,/usr/bin/a,2008/11/19 14:05:09,,7,,,,\r\n");
    struct stat info {};
    ASSERT_EQ(stat(options.strCsvPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The earlier file as FILE.2, this run's kept by its clean stop.
    EXPECT_EQ(ReadFileBytes(options.strCsvPath + ".2"), "earlier");
    EXPECT_EQ(m_scratch.Listing(), "history.csv\nhistory.csv.1\nhistory.csv.2\n");
    EXPECT_TRUE(m_vecPrinted.empty());
}
#endif

// Past the row limit the oldest ended rows go, and the user is told once.
TEST_F(RecordingSessionTest, TheRowLimitDropsEndedRowsAndIsSaidOnce) {
    SRecordingOptions options = Options();
    options.nMaxRows = 1;
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    ASSERT_TRUE(session.StartPolling());
    m_source.ServeProcesses({{"/usr/bin/a", 100}, {"/usr/bin/b", 200}});
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    EXPECT_EQ(m_list.GetItemCount(), 2) << "running rows stay";
    EXPECT_TRUE(m_vecPrinted.empty());
    m_source.ServeProcesses({{"/usr/bin/b", 200}});
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    m_source.ServeProcesses({{"/usr/bin/c", 300}});
    ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    ASSERT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.GetItemText(0, CHistory::kColumnProcess), "/usr/bin/c");
    EXPECT_EQ(m_vecPrinted, std::vector<std::string>{CHistoryTracker::RowLimitNote(1)});
}

// The bound of the command lines reaches the details the tracker is given
// after the session was made, as both programs give them; its first drop is
// said once.
TEST_F(RecordingSessionTest, TheCommandLineBoundDropsTheOldestEndedOnesAndIsSaidOnce) {
    SRecordingOptions options = Options();
    options.nMaxArgsBytes = 2000;
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    const CHistoryDetails& details = m_list.History().Details();
    session.Tracker().KeepDetails(true);
    ASSERT_TRUE(session.StartPolling());
    for (uint32_t dwId = 100; dwId < 105; ++dwId) {
        SProcessDetails& served = m_source.m_mapDetails[dwId];
        served.bHasArgs = true;
        served.strArgs = std::to_string(dwId) + std::string(997, 'a');
        m_source.ServeProcesses({{"/usr/bin/a", dwId}});
        ASSERT_TRUE(m_timer.Fire(session.m_nTimerId));
    }
    // Each poll starts the next row before it ends the last: rows 100 to
    // 102 lost theirs to make room while the next two were running.
    EXPECT_EQ(details.ArgsBytes(), 2000u);
    SRowDetails row;
    for (int nRow = 0; nRow < 5; ++nRow) {
        ASSERT_TRUE(details.Row(nRow, row));
        EXPECT_EQ(row.bArgsDropped, nRow < 3) << nRow;
    }
    EXPECT_EQ(m_vecPrinted, std::vector<std::string>{CHistoryTracker::ArgsLimitNote(2000)});
    session.Tracker().KeepDetails(false);
}

TEST_F(RecordingSessionTest, AFileThatCannotBeWrittenIsSaidWithItsEscapedPath) {
    SRecordingOptions options = Options();
    options.strCsvPath = m_scratch.Path("missing\x1b/history.csv");
    CRecordingSession session(m_list.History(), m_source, m_observer, options);
    EXPECT_FALSE(session.CheckCsv());
    ASSERT_EQ(m_vecPrinted.size(), 1u);
    // The scratch folder's own path is escaped too (a Windows path's
    // backslashes), so only the name below it is written out here.
    const std::string strStart = "--csv: cannot write '" +
                                 EscapeForTerminal(m_scratch.Path("missing")) +
                                 "\\x1b/history.csv': ";
    EXPECT_EQ(m_vecPrinted[0].substr(0, strStart.size()), strStart) << m_vecPrinted[0];
    EXPECT_GT(m_vecPrinted[0].size(), strStart.size()) << "with the reason";

    EXPECT_FALSE(session.FinishCsv());
    ASSERT_EQ(m_vecPrinted.size(), 2u);
    EXPECT_EQ(m_vecPrinted[1], m_vecPrinted[0]);
}

TEST_F(RecordingSessionTest, WithoutACsvFileNothingIsWrittenOrSaid) {
    CRecordingSession session(m_list.History(), m_source, m_observer, Options());
    EXPECT_TRUE(session.CheckCsv());
    EXPECT_TRUE(session.StartAutosave());
    EXPECT_TRUE(session.FinishCsv());
    EXPECT_EQ(m_scratch.Listing(), "");
    EXPECT_TRUE(m_vecPrinted.empty());
    EXPECT_TRUE(m_timer.m_vecCalls.empty());
}

TEST_F(RecordingSessionTest, HiddenProcessesAreNoticedOnceAtTheStart) {
    struct SCase {
        std::string strHidepid;
        std::string strNotice;
    };
    const SCase cases[] = {
        {"", ""},
        {"invisible",
         "/proc is mounted with hidepid=invisible: the processes of other users are hidden from "
         "this user and missing from the history"},
        {"2\n",
         "/proc is mounted with hidepid=2\\n: the processes of other users are hidden "
         "from this user and missing from the history"},
    };
    for (const SCase& c : cases) {
        SRecordingOptions options = Options();
        int nAsked = 0;
        options.fnHidingHidepid = [&c, &nAsked] {
            ++nAsked;
            return c.strHidepid;
        };
        CRecordingSession session(m_list.History(), m_source, m_observer, options);
        EXPECT_EQ(session.HidingHidepid(), c.strHidepid);
        EXPECT_EQ(session.HidepidNotice(), c.strNotice);
        EXPECT_EQ(nAsked, 1);
    }
}

}  // namespace
