#include "app/qt/TrellowDlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/qt/AboutDlg.h"
#include "support/FakeProcessSource.h"
#include "support/FakeThreadTimer.h"
#include "util/TimeStamp.h"

namespace {

CTimeStamp g_now(2008, 11, 19, 14, 5, 9, 0);
CTimeStamp FakeNow() {
    return g_now;
}

// The next widget that Tab moves the focus to.
QWidget* NextTabStop(QWidget* pFrom) {
    for (QWidget* pNext = pFrom->nextInFocusChain(); pNext != pFrom;
         pNext = pNext->nextInFocusChain()) {
        if ((pNext->focusPolicy() & Qt::TabFocus) != 0 && pNext->isVisible() &&
            pNext->isEnabled()) {
            return pNext;
        }
    }
    return nullptr;
}

// The shown top-level window of type T, or null: the box a modal call runs.
template <typename T>
T* ShownTopLevel() {
    T* pFound = nullptr;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (qobject_cast<T*>(pWidget) != nullptr && pWidget->isVisible()) {
            pFound = qobject_cast<T*>(pWidget);
        }
    }
    return pFound;
}

// The dialog over a fake process table, a hand-driven timer, a fixed clock
// and stand-ins for every dialog box it would open.
class TrellowDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = CTimeStamp(2008, 11, 19, 14, 5, 9, 0);
        CTimeStamp::SetClock(&FakeNow);
        CWinTimer::UseThreadTimer(&m_timer);
    }

    void TearDown() override {
        m_pDlg.reset();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    CTrellowDlg& MakeDialog(bool bShow = true) {
        STrellowDlgSeams seams;
        seams.pSource = &m_source;
        seams.pfnAskSavePath = [this](QWidget*) {
            ++m_nSaveAsked;
            return m_strSavePath;
        };
        seams.pfnShowError = [this](QWidget*, const QString& strTitle, const QString& strText) {
            m_vecErrors.push_back(strTitle + QLatin1Char('|') + strText);
        };
        seams.pfnRunMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            std::vector<QString> vecTexts;
            for (QAction* pAction : menu.actions()) {
                vecTexts.push_back(pAction->text());
            }
            m_vecMenus.push_back(vecTexts);
            return m_bChooseFromMenu && !menu.actions().isEmpty() ? menu.actions().constFirst()
                                                                  : nullptr;
        };
        seams.pfnRunAbout = [this](CAboutDlg& dlg) {
            m_vecAboutTitles.push_back(dlg.windowTitle());
            if (m_pfnDuringAbout) {
                m_pfnDuringAbout(dlg);
            }
        };
        m_pDlg = std::make_unique<CTrellowDlg>(seams);
        if (bShow) {
            m_pDlg->show();
        }
        return *m_pDlg;
    }

    void Serve(const std::vector<CProcessInfo>& vecProcesses) {
        m_source.ServeProcesses(vecProcesses);
    }

    std::vector<std::string> Row(int nRow) const {
        std::vector<std::string> vecCells;
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            vecCells.push_back(m_pDlg->History().GetItemText(nRow, nColumn));
        }
        return vecCells;
    }

    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    std::unique_ptr<CTrellowDlg> m_pDlg;

    QString m_strSavePath;
    int m_nSaveAsked = 0;
    std::vector<QString> m_vecErrors;
    bool m_bChooseFromMenu = true;
    std::vector<std::vector<QString>> m_vecMenus;
    std::vector<QString> m_vecAboutTitles;
    std::function<void(CAboutDlg&)> m_pfnDuringAbout;
};

TEST_F(TrellowDlgTest, LaysOutTheWindowFromDialogUnits) {
    CTrellowDlg& dlg = MakeDialog();
    const CDialogUnits& units = dlg.Units();
    const CDialogUnits fromFont = CDialogUnits::FromFont(dlg.font());
    EXPECT_EQ(units.BaseX(), fromFont.BaseX());
    EXPECT_EQ(units.BaseY(), fromFont.BaseY());

    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow"));
    EXPECT_EQ(dlg.size(), units.ToPixels(320, 200));
    // Fixed size.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(dlg.HistoryView()->geometry(), units.ToPixels(6, 6, 306, 168));
    EXPECT_EQ(dlg.StartStopButton()->geometry(), units.ToPixels(6, 180, 50, 14));
    EXPECT_EQ(dlg.SaveButton()->geometry(), units.ToPixels(60, 180, 50, 14));
    EXPECT_EQ(dlg.CloseButton()->geometry(), units.ToPixels(264, 180, 50, 14));
}

TEST_F(TrellowDlgTest, IsATopLevelWindowWithCloseBoxOnlyAndTheIcon) {
    CTrellowDlg& dlg = MakeDialog();
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_FALSE(dlg.windowIcon().isNull());
    for (int nSize : {16, 24, 32, 48, 256}) {
        EXPECT_TRUE(dlg.windowIcon().availableSizes().contains(QSize(nSize, nSize))) << nSize;
    }
}

TEST_F(TrellowDlgTest, ButtonsAndColumns) {
    CTrellowDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(dlg.SaveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(dlg.CloseButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dlg.CloseButton()->isDefault());
    EXPECT_FALSE(dlg.StartStopButton()->isDefault());
    EXPECT_FALSE(dlg.SaveButton()->isDefault());

    QTableView* pView = dlg.HistoryView();
    QHeaderView* pHeader = pView->horizontalHeader();
    ASSERT_EQ(pHeader->count(), 4);
    const char* const kHeaders[] = {"PID", "Process", "Start", "End"};
    const int kWidths[] = {70, 400, 120, 120};
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        EXPECT_EQ(pView->model()->headerData(nColumn, Qt::Horizontal).toString(),
                  QString::fromLatin1(kHeaders[nColumn]));
        EXPECT_EQ(pHeader->sectionSize(nColumn), kWidths[nColumn]) << nColumn;
    }
    EXPECT_TRUE(pHeader->defaultAlignment() & Qt::AlignLeft);
    // A report list: no row header, no grid, rows of one fixed height.
    EXPECT_FALSE(pView->verticalHeader()->isVisible());
    EXPECT_EQ(pView->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_GE(pView->verticalHeader()->defaultSectionSize(), pView->fontMetrics().height());
    EXPECT_FALSE(pView->showGrid());
    // Tab order: the list, then the buttons from left to right, and round.
    EXPECT_EQ(NextTabStop(pView), dlg.StartStopButton());
    EXPECT_EQ(NextTabStop(dlg.StartStopButton()), dlg.SaveButton());
    EXPECT_EQ(NextTabStop(dlg.SaveButton()), dlg.CloseButton());
    EXPECT_EQ(NextTabStop(dlg.CloseButton()), pView);
}

TEST_F(TrellowDlgTest, TabLeavesTheListForTheButtons) {
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QTableView* pView = dlg.HistoryView();
    pView->setCurrentIndex(pView->model()->index(0, 0));
    pView->setFocus();
    QTest::keyClick(pView, Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), dlg.StartStopButton());
    EXPECT_EQ(pView->currentIndex().column(), 0);
}

TEST_F(TrellowDlgTest, HeaderClicksDoNothing) {
    Serve({{"/b", 2}, {"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
    QSignalSpy clicked(pHeader, &QHeaderView::sectionClicked);
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        const QPoint pos(pHeader->sectionViewportPosition(nColumn) + 5, pHeader->height() / 2);
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    }
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(dlg.HistoryView()->isSortingEnabled());
    // Nor does it select the column.
    EXPECT_TRUE(dlg.HistoryView()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(Row(0)[0], "2");
    EXPECT_EQ(Row(1)[0], "1");
}

TEST_F(TrellowDlgTest, FirstPollComesOnePeriodAfterTheWindowOpens) {
    Serve({{"/usr/bin/a", 100}, {"/usr/bin/b", 200}});
    CTrellowDlg& dlg = MakeDialog(false);
    // Not polling before it is shown.
    EXPECT_TRUE(m_timer.m_vecCalls.empty());
    dlg.show();
    ASSERT_EQ(m_timer.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls[0].eKind, CFakeThreadTimer::SCall::kSet);
    EXPECT_EQ(m_timer.m_vecCalls[0].nPeriodMs, 250u);
    EXPECT_EQ(dlg.History().GetItemCount(), 0);

    m_timer.FireAll();
    ASSERT_EQ(dlg.History().GetItemCount(), 2);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"100", "/usr/bin/a", "2008/11/19 14:05:09", ""}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"200", "/usr/bin/b", "2008/11/19 14:05:09", ""}));
    // The view shows them.
    EXPECT_EQ(dlg.HistoryView()->model()->rowCount(), 2);
    EXPECT_EQ(dlg.HistoryView()->model()->index(1, 1).data().toString(),
              QStringLiteral("/usr/bin/b"));

    // Showing again (after a minimise, say) starts nothing new.
    dlg.hide();
    dlg.show();
    EXPECT_EQ(m_timer.m_vecCalls.size(), 1u);
}

TEST_F(TrellowDlgTest, PollsAppendAndEndRowsWithoutScrollingOrSelecting) {
    std::vector<CProcessInfo> vecProcesses;
    for (uint32_t nPid = 1; nPid <= 200; ++nPid) {
        vecProcesses.emplace_back("/bin/p" + std::to_string(nPid), nPid);
    }
    Serve(vecProcesses);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    ASSERT_GT(pScroll->maximum(), 20);
    pScroll->setValue(20);

    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    vecProcesses.erase(vecProcesses.begin());  // pid 1 ends
    vecProcesses.emplace_back("/bin/new", 999);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();

    ASSERT_EQ(dlg.History().GetItemCount(), 201);
    EXPECT_EQ(Row(0)[3], "2008/11/19 14:05:10");
    EXPECT_EQ(Row(200), (std::vector<std::string>{"999", "/bin/new", "2008/11/19 14:05:10", ""}));
    EXPECT_EQ(pScroll->value(), 20);
    EXPECT_TRUE(dlg.HistoryView()->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(TrellowDlgTest, StopPausesAndStartCatchesUp) {
    Serve({{"/a", 1}, {"/b", 2}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    const uintptr_t nFirstId = dlg.m_nTimerId;

    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(m_timer.IsActive(nFirstId));

    // Nothing changes while paused, even for an event that was already queued.
    g_now = CTimeStamp(2008, 11, 19, 14, 6, 0, 0);
    Serve({{"/b", 2}, {"/c", 3}});
    m_timer.FireAll();
    m_timer.Fire(nFirstId);
    EXPECT_EQ(dlg.History().GetItemCount(), 2);
    EXPECT_EQ(Row(0)[3], "");

    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Stop"));
    ASSERT_EQ(m_timer.ActiveIds().size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls.back().nPeriodMs, 250u);
    m_timer.FireAll();
    // The first poll after the pause: /a ended, /c appeared.
    ASSERT_EQ(dlg.History().GetItemCount(), 3);
    EXPECT_EQ(Row(0)[3], "2008/11/19 14:06:00");
    EXPECT_EQ(Row(1)[3], "");
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "/c", "2008/11/19 14:06:00", ""}));
}

TEST_F(TrellowDlgTest, CaptionFollowsTheTimerWhenItCannotBeChanged) {
    // A timer that cannot be started leaves "Start", so the user can retry.
    m_timer.m_bFailSetTimer = true;
    CTrellowDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));

    m_timer.m_bFailSetTimer = false;
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Stop"));

    // A timer that cannot be stopped still runs: "Stop" stays.
    m_timer.m_bFailKillTimer = true;
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Stop"));
    m_timer.m_bFailKillTimer = false;
}

TEST_F(TrellowDlgTest, ClosingStopsTheTimer) {
    MakeDialog();
    ASSERT_EQ(m_timer.ActiveIds().size(), 1u);
    m_pDlg.reset();
    EXPECT_TRUE(m_timer.ActiveIds().empty());
    EXPECT_EQ(CWinTimer::RunningCount(), 0u);
}

TEST_F(TrellowDlgTest, EnterPressesCloseUnlessAButtonHasTheFocusAndEscCloses) {
    {
        CTrellowDlg& dlg = MakeDialog();
        QTest::keyClick(dlg.HistoryView(), Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        CTrellowDlg& dlg = MakeDialog();
        QTest::keyClick(dlg.HistoryView(), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        CTrellowDlg& dlg = MakeDialog();
        dlg.StartStopButton()->setFocus();
        QTest::keyClick(dlg.StartStopButton(), Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));
    }
}

TEST_F(TrellowDlgTest, SaveWritesEveryRowAsCsv) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Serve({{"/usr/bin/a", 100}, {"/opt/x,y \"z\"", 7}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    Serve({{"/opt/x,y \"z\"", 7}});
    m_timer.FireAll();

    m_strSavePath = dir.filePath(QStringLiteral("history.csv"));
    QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);

    EXPECT_EQ(m_nSaveAsked, 1);
    EXPECT_TRUE(m_vecErrors.empty());
    QFile file(m_strSavePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(),
              "PID,Filename,Start,End\r\n"
              "100,/usr/bin/a,2008/11/19 14:05:09,2008/11/19 14:05:10\r\n"
              "7,\"/opt/x,y \"\"z\"\"\",2008/11/19 14:05:09,\r\n");
}

TEST_F(TrellowDlgTest, CancelledSaveWritesNothing) {
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    m_strSavePath.clear();
    dlg.OnSave();
    EXPECT_EQ(m_nSaveAsked, 1);
    EXPECT_TRUE(m_vecErrors.empty());
    EXPECT_EQ(dlg.History().GetItemCount(), 1);
}

TEST_F(TrellowDlgTest, FailedSaveNamesTheFileAndTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    m_strSavePath = dir.filePath(QStringLiteral("missing/history.csv"));
    dlg.OnSave();

    ASSERT_EQ(m_vecErrors.size(), 1u);
    EXPECT_TRUE(m_vecErrors[0].startsWith(QStringLiteral("Trellow|")));
    EXPECT_TRUE(m_vecErrors[0].contains(m_strSavePath)) << m_vecErrors[0].toStdString();
    EXPECT_TRUE(m_vecErrors[0].contains(QStringLiteral("No such file or directory")))
        << m_vecErrors[0].toStdString();
    EXPECT_FALSE(QFile::exists(m_strSavePath));
    // The history is left as it was.
    EXPECT_EQ(dlg.History().GetItemCount(), 1);
}

TEST_F(TrellowDlgTest, TheErrorBoxIsAWarningWithTheText) {
    QString strShown;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    QWidget parent;
    parent.show();
    // The box runs its own loop; a zero-time call inside it reads and closes it.
    QTimer::singleShot(0, [&] {
        QMessageBox* pBox = ShownTopLevel<QMessageBox>();
        if (pBox != nullptr) {
            strShown = pBox->windowTitle() + QLatin1Char('|') + pBox->text();
            eIcon = pBox->icon();
            pBox->accept();
        }
    });
    CTrellowDlg::ShowErrorBox(&parent, QStringLiteral("Trellow"), QStringLiteral("bad"));
    EXPECT_EQ(strShown, QStringLiteral("Trellow|bad"));
    EXPECT_EQ(eIcon, QMessageBox::Warning);
}

TEST_F(TrellowDlgTest, ContextMenuAnywhereOffersAboutWhichOpensTheBox) {
    CTrellowDlg& dlg = MakeDialog();
    std::vector<QWidget*> vecTargets = {dlg.HistoryView()->viewport(),
                                        dlg.HistoryView()->horizontalHeader(),
                                        dlg.StartStopButton(), dlg.CloseButton(), &dlg};
    for (QWidget* pTarget : vecTargets) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                pTarget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(pTarget, &event);
    }
    // From the keyboard: Shift+F10 and the Menu key.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(dlg.SaveButton(), Qt::Key_Menu);

    ASSERT_EQ(m_vecMenus.size(), vecTargets.size() + 2);
    for (const std::vector<QString>& vecTexts : m_vecMenus) {
        EXPECT_EQ(vecTexts, std::vector<QString>{QStringLiteral("&About Trellow...")});
    }
    EXPECT_EQ(m_vecAboutTitles.size(), m_vecMenus.size());
    EXPECT_EQ(m_vecAboutTitles[0], QStringLiteral("About Trellow"));
}

TEST_F(TrellowDlgTest, DismissedContextMenuOpensNothing) {
    CTrellowDlg& dlg = MakeDialog();
    m_bChooseFromMenu = false;
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(m_vecMenus.size(), 1u);
    EXPECT_TRUE(m_vecAboutTitles.empty());
}

TEST_F(TrellowDlgTest, F1OpensAboutFromAnywhere) {
    CTrellowDlg& dlg = MakeDialog();
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F1);
    QTest::keyClick(dlg.CloseButton(), Qt::Key_F1);
    EXPECT_TRUE(m_vecMenus.empty());
    ASSERT_EQ(m_vecAboutTitles.size(), 2u);
    EXPECT_EQ(m_vecAboutTitles[1], QStringLiteral("About Trellow"));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(TrellowDlgTest, PollingGoesOnWhileTheAboutBoxIsOpen) {
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    int nRowsDuringAbout = -1;
    m_pfnDuringAbout = [&](CAboutDlg&) {
        // The event loop of the box delivers the timer's events.
        m_timer.FireAll();
        nRowsDuringAbout = dlg.History().GetItemCount();
    };
    dlg.OnAbout();
    EXPECT_EQ(nRowsDuringAbout, 1);
}

TEST_F(TrellowDlgTest, TheRealAboutBoxRunsModallyAndClosesWithEnter) {
    STrellowDlgSeams seams;
    seams.pSource = &m_source;
    CTrellowDlg dlg(seams);
    dlg.show();
    QString strTitle;
    bool bModal = false;
    QTimer::singleShot(0, [&] {
        CAboutDlg* pBox = ShownTopLevel<CAboutDlg>();
        if (pBox != nullptr) {
            strTitle = pBox->windowTitle();
            bModal = pBox->isModal();
            QTest::keyClick(pBox, Qt::Key_Return);
        }
    });
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F1);
    EXPECT_EQ(strTitle, QStringLiteral("About Trellow"));
    EXPECT_TRUE(bModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
