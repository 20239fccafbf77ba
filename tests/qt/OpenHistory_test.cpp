/*
 * Checks that a history saved as CSV or as a journal file opens in a read-only window of its own,
 * whichever way it is asked for: command line, menu, drop or a direct call. A fixture gives each
 * window the same fakes for processes, timer, error messages, menu and file question, so a test
 * sets an answer, acts, and then looks at the windows that exist. Opened windows belong to no test
 * member, so they are found through Qt's list of top-level widgets and deleted in the teardown.
 * The kept histories live in a scratch folder and the settings are cleared around each test.
 */
#include "app/qt/OpenHistory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QUrl>
#include <string>
#include <vector>

#include "app/CsvExport.h"
#include "app/KeptHistories.h"
#include "app/qt/DesktopCommandLine.h"
#include "app/qt/FindBar.h"
#include "app/qt/StatusLine.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "support/HistoryRows.h"
#include "support/JournalFile.h"
#include "support/ScratchDir.h"
#include "util/WinTimer.h"

namespace {

constexpr const char* kDetailsHeader =
    "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n";

// The stream is a temporary that closes at the end of the statement, so the content is on disk
// before the path is returned. Binary mode keeps the "\r\n" line ends as given.
std::string WriteFile(const std::string& strPath, const std::string& strContent) {
    std::ofstream(strPath, std::ios::binary) << strContent;
    return strPath;
}

// The windows of opened histories, oldest first.
std::vector<CTrellowDlg*> OpenedWindows() {
    std::vector<CTrellowDlg*> vecWindows;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pDlg = qobject_cast<CTrellowDlg*>(pWidget);
        // The live window is a CTrellowDlg too; IsOpened() is what keeps it out of the result.
        if (pDlg != nullptr && pDlg->IsOpened()) {
            vecWindows.push_back(pDlg);
        }
    }
    return vecWindows;
}

// Holds the fakes the windows point to, so no window may outlive the fixture.
class OpenHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test makes its first window, so that no window starts on the real timer.
        CWinTimer::UseThreadTimer(&m_timer);
        // Settings outlast a process, so they are emptied here as well as in the teardown: a run
        // that broke off before its teardown leaves nothing for this one.
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
        // Two rows: one ended after a second (04:30:10 to 04:30:11, so 1000 ms), and one with
        // empty End, Exit and Duration fields, for a process whose end is not recorded.
        m_strCsv = WriteFile(m_dir.Path("history.csv"),
                             std::string(kDetailsHeader) +
                                 "10,/bin/sleep,2026/12/16 04:30:10,2026/12/16 04:30:11,1,ann,"
                                 "sleep 1,exit 0,1000\r\n"
                                 "11,/bin/bash,2026/12/16 04:30:12,,1,ann,bash,,\r\n");
    }

    void TearDown() override {
        // OpenedWindows() returns a vector of its own, so deleting windows does not disturb the
        // loop.
        for (CTrellowDlg* pDlg : OpenedWindows()) {
            delete pDlg;
        }
        EXPECT_EQ(COpenHistory::OpenWindowCount(), 0);
        m_pDlg.reset();
        // The timer is a member of the fixture, so the pointer to it must be taken back before the
        // fixture goes, and only after the windows that may use it are gone.
        CWinTimer::UseThreadTimer(nullptr);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    // Each call gives a new set, but all sets point to the same members, so the live window and
    // the opened ones share one record of errors, menu texts and questions.
    STrellowDlgSeams Seams() {
        STrellowDlgSeams seams;
        seams.pSource = &m_source;
        seams.pSaveUi = &m_saveUi;
        seams.strKeptFolder = m_dir.Path("kept");
        // Stands in for showing the menu: it walks the submenus, notes the text of each entry that
        // is not a submenu, and returns the entry named by m_strChoose. Null, as for a dismissed
        // menu, comes back when none matches.
        seams.fnRunMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            m_vecMenuTexts.clear();
            QAction* pChosen = nullptr;
            // A std::function, because the lambda has to call itself for submenus.
            const std::function<void(QMenu&)> walk = [&](QMenu& current) {
                for (QAction* pAction : current.actions()) {
                    if (pAction->menu() != nullptr) {
                        walk(*pAction->menu());
                        continue;
                    }
                    m_vecMenuTexts.push_back(pAction->text());
                    // A disabled entry is still noted above but cannot be chosen. If several
                    // enabled entries share the text, the last one wins.
                    if (pAction->text() == m_strChoose && pAction->isEnabled()) {
                        pChosen = pAction;
                    }
                }
            };
            walk(menu);
            return pChosen;
        };
        // An empty m_strAnswerOpen plays the user cancelling; the question is counted either way.
        seams.fnAskOpenPath = [this](std::string& strPath) {
            ++m_nAskedOpen;
            strPath = m_strAnswerOpen;
            return !strPath.empty();
        };
        return seams;
    }

    // The live window, shown: it polls.
    CTrellowDlg& MakeLiveWindow() {
        m_pDlg = std::make_unique<CTrellowDlg>(Seams());
        m_pDlg->show();
        return *m_pDlg;
    }

    // The text must equal the entry's whole text, with any '&' written as the menu has it.
    // sendEvent delivers at once, so the caller can check the result on the next line.
    void ChooseFromContextMenu(CTrellowDlg& dlg, const QString& strText) {
        m_strChoose = strText;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1),
                                dlg.mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(&dlg, &event);
    }

    CScratchDir m_dir;
    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    // Declared after the fakes, so it is destroyed before them even if the teardown did not reset
    // it.
    std::unique_ptr<CTrellowDlg> m_pDlg;
    std::string m_strCsv;
    QString m_strChoose;
    std::vector<QString> m_vecMenuTexts;
    std::string m_strAnswerOpen;
    int m_nAskedOpen = 0;
};

TEST_F(OpenHistoryTest, TheCommandLineTakesAFileOrLast) {
    // For kBadArgument the path and the flag are only fillers: they are compared for kRun alone.
    struct SCase {
        std::vector<std::string> vecArgs;
        CCommandLine::EOutcome eOutcome;
        std::string strOpenPath;
        bool bLast;
    };
    // A file, --last and --csv exclude one another, and only one file is taken. In the third case
    // "5" is the value of --max-rows, so the path after it is the only file.
    const SCase kCases[] = {
        {{"saved.csv"}, CCommandLine::kRun, "saved.csv", false},
        {{"--last"}, CCommandLine::kRun, "", true},
        {{"--max-rows", "5", "/var/log/journal"}, CCommandLine::kRun, "/var/log/journal", false},
        {{}, CCommandLine::kRun, "", false},
        {{"--last", "saved.csv"}, CCommandLine::kBadArgument, "", false},
        {{"a.csv", "b.csv"}, CCommandLine::kBadArgument, "", false},
        {{"--csv", "out.csv", "a.csv"}, CCommandLine::kBadArgument, "", false},
        {{"--csv", "out.csv", "--last"}, CCommandLine::kBadArgument, "", false},
    };
    for (const SCase& c : kCases) {
        // A new parser and new options for each case, so that nothing carries over from the case
        // before.
        CDesktopCommandLine commandLine;
        SDesktopOptions options;
        EXPECT_EQ(commandLine.ParseInto(c.vecArgs, options), c.eOutcome) << c.vecArgs.size();
        if (c.eOutcome == CCommandLine::kRun) {
            EXPECT_EQ(options.strOpenPath, c.strOpenPath);
            EXPECT_EQ(options.bLast, c.bLast);
        }
    }
    EXPECT_NE(CDesktopCommandLine().HelpText().find("Usage: trellow [OPTION]... [FILE]"),
              std::string::npos);
}

TEST_F(OpenHistoryTest, AFileOnTheCommandLineOpensReadOnly) {
    SDesktopOptions options;
    options.strOpenPath = m_strCsv;
    std::string strError;
    ASSERT_TRUE(COpenHistory::OpenFromCommandLine(options, Seams(), strError)) << strError;
    const std::vector<CTrellowDlg*> vecWindows = OpenedWindows();
    // An assertion that stops the test, since the next line indexes the vector.
    ASSERT_EQ(vecWindows.size(), 1u);
    CTrellowDlg& dlg = *vecWindows[0];
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow - history.csv (opened)"));
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(dlg.Model().rowCount(), 2);
    EXPECT_EQ(dlg.Model().CellText(0, CHistoryModel::kColumnProcess), QStringLiteral("/bin/sleep"));
    EXPECT_EQ(dlg.Model().CellText(1, CHistoryModel::kColumnEnd), QString());
    // Read only: nothing polls, there is no Start, and the status says so.
    EXPECT_FALSE(dlg.Controller().IsPolling());
    EXPECT_FALSE(dlg.StartStopButton()->isVisible());
    EXPECT_EQ(dlg.StatusLine()->TextLabel()->text(), QStringLiteral("read only | 2 rows"));
    // One machine: no Machine column.
    EXPECT_EQ(dlg.Model().columnCount(), CHistoryModel::kMachineColumn);
    // Closed, it is not kept again.
    dlg.accept();
    // No event loop runs here, so a deletion put off by Qt has to be carried out by hand before
    // the windows are counted. dlg must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(CKeptHistories(m_dir.Path("kept")).List().empty());
    EXPECT_EQ(COpenHistory::OpenWindowCount(), 0);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty());
}

TEST_F(OpenHistoryTest, LastOpensTheNewestKeptHistory) {
    SDesktopOptions options;
    options.bLast = true;
    std::string strError;
    // The kept folder holds nothing yet, so this must fail with a message and leave no window.
    EXPECT_FALSE(COpenHistory::OpenFromCommandLine(options, Seams(), strError));
    EXPECT_NE(strError.find("no history was kept"), std::string::npos) << strError;
    EXPECT_TRUE(OpenedWindows().empty());

    const CKeptHistories kept(m_dir.Path("kept"));
    CHistory history;
    std::string strPath;
    // The history grows between the two exports: the first file has one row, the second two. So a
    // row count of 2 below proves that the newer file was opened, and strPath ends up holding its
    // path.
    for (const uint32_t nSecond : {1u, 2u}) {
        AddTextRow(history, 100 + nSecond, "/bin/kept" + std::to_string(nSecond),
                   "2026/12/16 04:30:10", "");
        ASSERT_TRUE(kept.NewPath(CTimeStamp(2026, 12, 18, 3, 15, nSecond, 0), strPath, strError));
        ASSERT_TRUE(ExportHistoryDetailsCsv(history, strPath.c_str(), &strError));
    }
    ASSERT_TRUE(COpenHistory::OpenFromCommandLine(options, Seams(), strError)) << strError;
    ASSERT_EQ(OpenedWindows().size(), 1u);
    EXPECT_EQ(OpenedWindows()[0]->Model().rowCount(), 2);
    EXPECT_EQ(OpenedWindows()[0]->windowTitle().toStdString(), SOpenedWords::Title(strPath));
}

TEST_F(OpenHistoryTest, OpenAsksForAFileAndOpensANewWindowBesideTheRecording) {
    CTrellowDlg& live = MakeLiveWindow();
    ASSERT_TRUE(live.Controller().IsPolling());
    m_strAnswerOpen = m_strCsv;
    ChooseFromContextMenu(live, QString::fromLatin1(SOpenedWords::kOpenCommand));
    EXPECT_EQ(m_nAskedOpen, 1);
    ASSERT_EQ(OpenedWindows().size(), 1u);
    EXPECT_EQ(OpenedWindows()[0]->Model().rowCount(), 2);
    // The recording goes on in its own window.
    EXPECT_TRUE(live.Controller().IsPolling());
    EXPECT_FALSE(live.IsOpened());
    // Cancelled: nothing opens.
    m_strAnswerOpen.clear();
    ChooseFromContextMenu(live, QString::fromLatin1(SOpenedWords::kOpenCommand));
    EXPECT_EQ(m_nAskedOpen, 2);
    EXPECT_EQ(OpenedWindows().size(), 1u);
}

TEST_F(OpenHistoryTest, BadInputKeepsTheRowsBeforeAndSaysWhere) {
    CTrellowDlg& live = MakeLiveWindow();
    const std::string strCut = WriteFile(
        m_dir.Path("cut.csv"),
        std::string(kDetailsHeader) +
            "10,/bin/sleep,2026/12/16 04:30:10,2026/12/16 04:30:11,1,ann,sleep 1,exit 0,1000\r\n"
            "11,\"/bin/b");
    live.Opener().OpenInNewWindow(strCut);
    ASSERT_EQ(OpenedWindows().size(), 1u);
    EXPECT_EQ(OpenedWindows()[0]->Model().rowCount(), 1);
    ASSERT_EQ(m_saveUi.m_vecErrors.size(), 1u);
    EXPECT_NE(m_saveUi.m_vecErrors[0].second.find(strCut + ": line 3: "), std::string::npos)
        << m_saveUi.m_vecErrors[0].second;

    // Nothing read: no window, the error said over the window that asked.
    const std::string strOther = WriteFile(m_dir.Path("other.csv"), "Name,Size\r\n/a,1\r\n");
    EXPECT_EQ(live.Opener().OpenInNewWindow(strOther), nullptr);
    EXPECT_EQ(OpenedWindows().size(), 1u);
    ASSERT_EQ(m_saveUi.m_vecErrors.size(), 2u);
    EXPECT_NE(m_saveUi.m_vecErrors[1].second.find(strOther + ": line 1: "), std::string::npos)
        << m_saveUi.m_vecErrors[1].second;
}

TEST_F(OpenHistoryTest, ADroppedFileOpens) {
    CTrellowDlg& live = MakeLiveWindow();
    EXPECT_TRUE(live.acceptDrops());
    // The events keep only a pointer to this data, so it must live until both are delivered.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(m_strCsv))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&live, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&live, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(OpenedWindows().size(), 1u);
    EXPECT_EQ(OpenedWindows()[0]->Model().rowCount(), 2);

    // Text is no file.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&live, &enterText);
    EXPECT_FALSE(enterText.isAccepted());
}

TEST_F(OpenHistoryTest, OpenRecentListsTheKeptHistoriesThenTheFilesOpened) {
    const CKeptHistories kept(m_dir.Path("kept"));
    CHistory history;
    AddTextRow(history, 7, "/bin/kept", "2026/12/16 04:30:10", "");
    std::vector<std::string> vecKept;
    std::string strError;
    for (const uint32_t nSecond : {1u, 2u}) {
        std::string strPath;
        ASSERT_TRUE(kept.NewPath(CTimeStamp(2026, 12, 18, 3, 15, nSecond, 0), strPath, strError));
        ASSERT_TRUE(ExportHistoryDetailsCsv(history, strPath.c_str(), &strError));
        // Inserted at the front, so the list runs newest first, the order RecentPaths() is
        // expected to give.
        vecKept.insert(vecKept.begin(), strPath);
    }
    CTrellowDlg& live = MakeLiveWindow();
    EXPECT_EQ(live.Opener().RecentPaths(), vecKept);
    const std::string strOther = WriteFile(m_dir.Path("b&w.csv"), std::string(kDetailsHeader));
    live.Opener().OpenInNewWindow(m_strCsv);
    live.Opener().OpenInNewWindow(strOther);
    live.Opener().OpenInNewWindow(vecKept[1]);
    // Kept histories come first, then other files with the last opened in front. vecKept[1] was
    // opened too, but is listed once, in its place among the kept ones.
    const std::vector<std::string> vecExpected = {vecKept[0], vecKept[1], strOther, m_strCsv};
    EXPECT_EQ(live.Opener().RecentPaths(), vecExpected);
    // A file gone is not offered.
    std::remove(m_strCsv.c_str());
    EXPECT_EQ(live.Opener().RecentPaths(),
              std::vector<std::string>(vecExpected.begin(), vecExpected.end() - 1));

    // The menu shows them, '&' as itself; a choice opens it.
    for (CTrellowDlg* pDlg : OpenedWindows()) {
        delete pDlg;
    }
    // Qt menus read a single '&' as the mark of a shortcut key, so the entry for "b&w.csv" carries
    // "b&&w.csv".
    ChooseFromContextMenu(live, QString::fromStdString(strOther).replace("&", "&&"));
    EXPECT_NE(
        std::find(m_vecMenuTexts.begin(), m_vecMenuTexts.end(), QString::fromStdString(vecKept[0])),
        m_vecMenuTexts.end());
    ASSERT_EQ(OpenedWindows().size(), 1u);
    EXPECT_EQ(OpenedWindows()[0]->windowTitle(), QStringLiteral("Trellow - b&w.csv (opened)"));
}

TEST_F(OpenHistoryTest, SeveralMachinesGetAColumnThatTheFindBarSearches) {
    if (!journalfile::CanMake()) {
        GTEST_SKIP() << journalfile::kJournalRemote
                     << " is missing (package systemd-journal-remote): no journal file can be made";
    }
    const std::string strPath = m_dir.Path("remote.journal");
    // "alphabet" contains "alpha", which lets the filters below tell a whole match from a partial
    // one.
    ASSERT_TRUE(journalfile::Make(
        strPath, m_dir.Path("entries.export"),
        {journalfile::Event("alpha", "START", "42", "/bin/a", "2026/12/16 04:30:12"),
         journalfile::Event("beta", "START", "43", "/bin/b", "2026/12/16 04:30:13"),
         journalfile::Event("alphabet", "START", "44", "/bin/c", "2026/12/16 04:30:14")}));
    std::string strError;
    CTrellowDlg* pDlg = COpenHistory::OpenWindow(strPath, Seams(), strError);
    ASSERT_NE(pDlg, nullptr) << strError;
    CHistoryModel& model = pDlg->Model();
    // One more column than in a history of a single machine.
    ASSERT_EQ(model.columnCount(), CHistoryModel::kMachineColumn + 1);
    EXPECT_EQ(model.headerData(CHistoryModel::kMachineColumn, Qt::Horizontal).toString(),
              QStringLiteral("Machine"));
    EXPECT_EQ(model.CellText(1, CHistoryModel::kMachineColumn), QStringLiteral("beta"));
    EXPECT_FALSE(pDlg->HistoryView()->isColumnHidden(CHistoryModel::kMachineColumn));
    // The details stay hidden, the columns as wide as in any window.
    EXPECT_TRUE(pDlg->HistoryView()->isColumnHidden(CHistoryModel::kFirstDetailColumn));
    EXPECT_EQ(pDlg->HistoryView()->columnWidth(CHistoryModel::kColumnProcess),
              pDlg->DefaultColumnWidths()[CHistoryModel::kColumnProcess]);

    struct SCase {
        const char* pszFilter;
        int nRows;
    };
    pDlg->OnFind();
    // "machine:alpha" finds alpha and alphabet, so 2 rows; "machine:=alpha" wants the whole name,
    // so 1; the leading '-' turns the match round and leaves only beta.
    for (const SCase& c :
         {SCase{"machine:beta", 1}, SCase{"machine:=alpha", 1}, SCase{"machine:alpha", 2},
          SCase{"alpha", 2}, SCase{"-machine:alpha", 1}, SCase{"beta", 1}}) {
        pDlg->FindBar()->TextEdit()->setText(QString::fromLatin1(c.pszFilter));
        // Counts the rows of the view's model, which the filter narrows, not those of the history
        // model behind it.
        EXPECT_EQ(pDlg->HistoryView()->model()->rowCount(), c.nRows) << c.pszFilter;
    }
    // Sorted by machine.
    pDlg->FindBar()->TextEdit()->clear();
    // Descending gives beta, alphabet, alpha. The filter is cleared first so that all three rows
    // take part.
    pDlg->SortBy(CHistoryModel::kMachineColumn, Qt::DescendingOrder);
    QAbstractItemModel* pShown = pDlg->HistoryView()->model();
    EXPECT_EQ(pShown->index(0, CHistoryModel::kMachineColumn).data().toString(),
              QStringLiteral("beta"));
}

}  // namespace
