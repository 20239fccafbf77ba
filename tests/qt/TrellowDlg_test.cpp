/*
 * Drives the Trellow main window through its widgets, keys and menus and checks what it shows
 * against the history behind it. A test fills m_source with processes, builds the window with
 * MakeDialog and calls m_timer.FireAll() for a poll. The wall clock is g_now and the pace clock
 * m_nNowMs, both moved by hand. Menus and the About box go through the callbacks made in Seams(),
 * which note what was offered and answer for the user. Shown rows follow the view's order and
 * history rows the order recorded, so the two numbers can differ. The last tests parse the desktop
 * command line without a window.
 */
#include "app/qt/TrellowDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/KeptHistories.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/DesktopCommandLine.h"
#include "app/qt/FindBar.h"
#include "app/qt/ProcessTreeDlg.h"
#include "app/qt/ProcessTreeModel.h"
#include "app/qt/QtSaveUi.h"
#include "app/qt/StatusLine.h"
#include "app/qt/TimelineDlg.h"
#include "app/qt/TimelineView.h"
#include "app/qt/TrellowApp.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "support/HistoryRows.h"
#include "support/ScratchDir.h"
#include "util/TimeStamp.h"

namespace {

// A global, because SetClock takes a plain function that can carry no state of its own. A test
// assigns a new time here to let time pass; SetUp puts the first one back, so no test inherits
// another's clock.
CTimeStamp g_now(2008, 11, 19, 14, 5, 9, 0);
CTimeStamp FakeNow() {
    return g_now;
}

// The next widget that Tab moves the focus to.
QWidget* NextTabStop(QWidget* pFrom) {
    // The focus chain is a ring, so the walk ends when it is back at pFrom, and the result is null
    // when nothing else takes the focus. Hidden and disabled widgets stay in the chain and have to
    // be passed over here, as Tab does.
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
    // With several matches the last one listed wins. The callers run from a zero-time timer inside
    // a modal loop and test for null, so a box that never opened shows up as a failed expectation
    // and not as a crash.
    T* pFound = nullptr;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (qobject_cast<T*>(pWidget) != nullptr && pWidget->isVisible()) {
            pFound = qobject_cast<T*>(pWidget);
        }
    }
    return pFound;
}

// The dialog over a fake process table, a hand-driven timer, a fixed clock
// and stand-ins for every dialog box it would open. Settings start empty.
class TrellowDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock, the timer and the empty settings must all be in place before MakeDialog,
        // since the window reads its stored size and widths when it is made and arms its timer
        // when it is shown.
        g_now = CTimeStamp(2008, 11, 19, 14, 5, 9, 0);
        CTimeStamp::SetClock(&FakeNow);
        CWinTimer::UseThreadTimer(&m_timer);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    void TearDown() override {
        // The window goes first, while the timer it still has to stop and the clock it may read
        // are installed. The settings are cleared last, so that what the window stored on closing
        // does not reach the next test.
        m_pDlg.reset();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    // What the window gets in place of the real surroundings. The callbacks capture the fixture
    // and read its members when they are called, so a test can change the menu choice or the time
    // while the window is open. nMaxRows is a plain copy and has to be set before MakeDialog.
    STrellowDlgSeams Seams() {
        STrellowDlgSeams seams;
        seams.pSource = &m_source;
        seams.pSaveUi = &m_saveUi;
        seams.fnRunMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            // The texts are noted before anything is chosen, so a test can check a menu even when
            // its choice is greyed. Separators have no text of their own and are noted as "-".
            std::vector<QString> vecTexts;
            for (QAction* pAction : menu.actions()) {
                vecTexts.push_back(pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
            }
            m_vecMenus.push_back(vecTexts);
            for (QAction* pAction : menu.actions()) {
                // The text must match with its "&" and the item must be enabled. A greyed item is
                // therefore never returned: "Copy co&mmand line" with two rows selected gives
                // null, as if the user had closed the menu.
                if (pAction->text() == m_strChooseFromMenu && pAction->isEnabled()) {
                    return pAction;
                }
            }
            return nullptr;
        };
        seams.fnRunAbout = [this](CAboutDlg& dlg) {
            m_vecAboutTitles.push_back(dlg.windowTitle());
            // A box without the label adds an empty text, so that captures and titles stay in step
            // and share one index.
            m_vecAboutCaptures.push_back(dlg.CaptureLabel() != nullptr ? dlg.CaptureLabel()->text()
                                                                       : QString());
            if (m_fnDuringAbout) {
                m_fnDuringAbout(dlg);
            }
        };
        seams.fnHidingHidepid = [this] { return m_strHidingHidepid; };
        seams.nMaxRows = m_nMaxRows;
        seams.fnNowMs = [this] { return m_nNowMs; };
        return seams;
    }

    CTrellowDlg& MakeDialog(bool bShow = true) {
        // Assigning the new window alone would build it before the old one is destroyed, and the
        // two would share the timer and the settings for a moment. It also means that a reference
        // from an earlier call is dead after the next one.
        m_pDlg.reset();
        m_pDlg = std::make_unique<CTrellowDlg>(Seams());
        if (bShow) {
            // Active, as a window the user works in: its shortcuts apply.
            m_pDlg->show();
            m_pDlg->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
        }
        return *m_pDlg;
    }

    void Serve(const std::vector<CProcessInfo>& vecProcesses) {
        // This replaces the whole table: a process left out has ended as far as the next poll can
        // tell. The window notices nothing before m_timer.FireAll().
        m_source.ServeProcesses(vecProcesses);
    }

    // Serves pids 1..nCount as /bin/p<pid> and polls once.
    std::vector<CProcessInfo> ServeMany(uint32_t nCount) {
        // PID n lands in history row n - 1, so with 200 processes a newcomer becomes row 200. The
        // list is returned so that the caller can add to it or erase from it and serve it again.
        // The callers make the window and fire the timer themselves.
        std::vector<CProcessInfo> vecProcesses;
        for (uint32_t nPid = 1; nPid <= nCount; ++nPid) {
            vecProcesses.emplace_back("/bin/p" + std::to_string(nPid), nPid);
        }
        Serve(vecProcesses);
        return vecProcesses;
    }

    std::vector<std::string> Row(int nRow) const {
        // Reads the history, not the view: nRow counts in the order recorded whatever the sorting
        // or filter, and a name comes without its mark. The details' columns are left out.
        std::vector<std::string> vecCells;
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            vecCells.push_back(CellOf(m_pDlg->History(), nRow, nColumn));
        }
        return vecCells;
    }

    // Every row the list shows is the history row it stands for.
    void ExpectShownRowsMatchTheHistory() const {
        // Rows are paired by PID, because sorting and filtering move them. That needs PIDs that
        // occur once in the history. A shown PID that the history lacks finds an empty entry in
        // the map and fails the comparison. Rows that a filter leaves out are not reported;
        // ShownPids is the check for those.
        const QAbstractItemModel* pModel = m_pDlg->HistoryView()->model();
        std::map<std::string, std::vector<std::string>> mapByPid;
        for (int nRow = 0; nRow < m_pDlg->History().Count(); ++nRow) {
            mapByPid[Row(nRow)[0]] = Row(nRow);
        }
        for (int nRow = 0; nRow < pModel->rowCount(); ++nRow) {
            std::vector<std::string> vecShown;
            for (int nColumn = 0; nColumn < 4; ++nColumn) {
                vecShown.push_back(pModel->index(nRow, nColumn).data().toString().toStdString());
            }
            // The list marks a name the process chose; the history has it bare.
            const std::string strMark = CHistoryModel::UnverifiedMark().toStdString();
            // The length is tested first, so the subtraction cannot go below zero.
            // "<b>/usr/sbin/sshd</b> [unverified]" is cut back to "<b>/usr/sbin/sshd</b>", which
            // is what Row gives.
            if (vecShown[1].size() > strMark.size() &&
                vecShown[1].compare(vecShown[1].size() - strMark.size(), strMark.size(), strMark) ==
                    0) {
                vecShown[1].resize(vecShown[1].size() - strMark.size());
            }
            EXPECT_EQ(vecShown, mapByPid[vecShown[0]]) << "shown row " << nRow;
        }
    }

    // The PIDs the list shows, top to bottom.
    std::vector<QString> ShownPids() const {
        // The model is fetched anew at each call, since sorting, filtering and going back to the
        // recorded order put a different model under the view.
        const QAbstractItemModel* pModel = m_pDlg->HistoryView()->model();
        std::vector<QString> vecPids;
        for (int nRow = 0; nRow < pModel->rowCount(); ++nRow) {
            vecPids.push_back(pModel->index(nRow, 0).data().toString());
        }
        return vecPids;
    }

    void SelectShownRows(const std::vector<int>& vecRows) {
        QTableView* pView = m_pDlg->HistoryView();
        // The numbers are positions in the view; dlg.SelectedRows() answers in history rows.
        // Select adds to what is selected, so the old selection is cleared first. The current
        // index is not moved by this, which matters to tests that look at it afterwards.
        pView->clearSelection();
        for (const int nRow : vecRows) {
            pView->selectionModel()->select(
                pView->model()->index(nRow, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The window holds pointers to these three. They are declared before m_pDlg and so are
    // destroyed after it.
    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    std::unique_ptr<CTrellowDlg> m_pDlg;

    // The text of the item the fake menu picks, "&" included. With this default an opened menu
    // leads on to the About box, which lets a test count the boxes to prove that the menus worked.
    QString m_strChooseFromMenu = QStringLiteral("&About Trellow...");
    std::vector<std::vector<QString>> m_vecMenus;
    std::vector<QString> m_vecAboutTitles;
    std::vector<QString> m_vecAboutCaptures;
    // Returned to the window as the hidepid in force; empty stands for a /proc that hides nothing.
    // The title shows it from the start, so a test sets it before MakeDialog.
    std::string m_strHidingHidepid;
    // Copied into the seams, so a change after MakeDialog has no effect on the open window.
    int m_nMaxRows = 0;
    // Milliseconds for the status line's pace, independent of g_now. Firing the timer does not
    // advance it; a test that wants polls 250 ms apart adds the 250 itself.
    uint64_t m_nNowMs = 5000;
    std::function<void(CAboutDlg&)> m_fnDuringAbout;
};

TEST_F(TrellowDlgTest, AtTheTemplatesSizeTheLayoutIsTheTemplates) {
    CTrellowDlg& dlg = MakeDialog();
    const CDialogUnits& units = dlg.Units();
    // The window's units must come from its own font. The pixel sizes below are all computed from
    // dlg.Units(), so a wrong base unit would otherwise go unnoticed.
    const CDialogUnits fromFont = CDialogUnits::FromFont(dlg.font());
    EXPECT_EQ(units.BaseX(), fromFont.BaseX());
    EXPECT_EQ(units.BaseY(), fromFont.BaseY());

    // Resizable, but never smaller than the template.
    EXPECT_EQ(dlg.minimumSize(), units.ToPixels(320, 200));
    EXPECT_GT(dlg.maximumWidth(), dlg.minimumWidth());
    EXPECT_GT(dlg.maximumHeight(), dlg.minimumHeight());
    // Just the height is compared at the first show, because the window may open wider than the
    // template to fit its columns. The resize that follows brings it to the template's size for
    // the exact positions.
    EXPECT_EQ(dlg.height(), units.ToPixels(320, 200).height());
    dlg.resize(dlg.minimumSize());
    EXPECT_EQ(dlg.size(), units.ToPixels(320, 200));
    // In dialog units the list ends at 6 + 168 = 174 and the buttons start at 180 and end at 194,
    // which leaves a margin of 6 below them in a height of 200.
    EXPECT_EQ(dlg.HistoryView()->geometry(), units.ToPixels(6, 6, 306, 168));
    EXPECT_EQ(dlg.StartStopButton()->geometry(), units.ToPixels(6, 180, 50, 14));
    EXPECT_EQ(dlg.SaveButton()->geometry(), units.ToPixels(60, 180, 50, 14));
    EXPECT_EQ(dlg.CloseButton()->geometry(), units.ToPixels(264, 180, 50, 14));
    // The find bar is hidden until asked for.
    EXPECT_FALSE(dlg.FindBar()->isVisible());
}

TEST_F(TrellowDlgTest, AResizeStretchesTheListAndKeepsTheButtonsInTheirCorners) {
    CTrellowDlg& dlg = MakeDialog();
    const CDialogUnits& units = dlg.Units();
    // The growth is in pixels, added after the conversion, so the expected shifts are exactly 300
    // and 200 with no rounding between units.
    const QSize sizeNew = units.ToPixels(320, 200) + QSize(300, 200);
    dlg.resize(sizeNew);
    ASSERT_EQ(dlg.size(), sizeNew);
    EXPECT_EQ(dlg.HistoryView()->geometry(), QRect(units.ToPixels(6, 6, 306, 168).topLeft(),
                                                   units.ToPixels(306, 168) + QSize(300, 200)));
    // The buttons on the left move down by the 200 and keep their distance from the left edge,
    // while Close moves by both amounts. None of them changes its size.
    EXPECT_EQ(dlg.StartStopButton()->geometry(), units.ToPixels(6, 180, 50, 14).translated(0, 200));
    EXPECT_EQ(dlg.SaveButton()->geometry(), units.ToPixels(60, 180, 50, 14).translated(0, 200));
    EXPECT_EQ(dlg.CloseButton()->geometry(), units.ToPixels(264, 180, 50, 14).translated(300, 200));

    // Smaller than the template it does not go.
    dlg.resize(100, 100);
    // The request for 100 by 100 is held at the minimum size, so a small resize can never push the
    // buttons over the list.
    EXPECT_EQ(dlg.size(), units.ToPixels(320, 200));
}

TEST_F(TrellowDlgTest, IsATopLevelWindowWithCloseBoxOnlyAndTheIcon) {
    CTrellowDlg& dlg = MakeDialog();
    const Qt::WindowFlags flags = dlg.windowFlags();
    // The mask separates the window type from the hint bits. Without it the comparison would fail
    // on the close and title hints, which are checked one by one below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_FALSE(dlg.windowIcon().isNull());
    // The exact sizes are looked for in the list the icon reports. An icon asked for a missing
    // size would scale another one, and the loss would not be seen in a test that merely draws it.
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
    // The four columns, and the details' columns hidden until asked for.
    ASSERT_EQ(pHeader->count(), 4 + kDetailColumnCount);
    // The hidden sections are still counted by the header, so a section's number does not change
    // when a detail column is shown or hidden.
    EXPECT_EQ(pHeader->hiddenSectionCount(), kDetailColumnCount);
    const char* const kHeaders[] = {"PID", "Process", "Start", "End"};
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        EXPECT_EQ(pView->model()->headerData(nColumn, Qt::Horizontal).toString(),
                  QString::fromLatin1(kHeaders[nColumn]));
        // Process is left to the check after the loop, since it may be narrower than its default
        // on a small screen.
        if (nColumn == CHistory::kColumnProcess) {
            continue;
        }
        // The reference widths at the dialog font's base unit.
        EXPECT_GE(pHeader->sectionSize(nColumn),
                  CDialogUnits::MulDiv(kHistoryColumns[nColumn].nWidth, dlg.Units().BaseX(), 6))
            << nColumn;
        // The default may be wider than the scaled reference width, hence the "at least" above and
        // the exact comparison here. A reference width of 70 at a base unit of 9 asks for at least
        // 70 * 9 / 6 = 105 pixels.
        EXPECT_EQ(pHeader->sectionSize(nColumn), dlg.DefaultColumnWidths()[nColumn]) << nColumn;
    }
    // The Process column too where the screen lets the window be wide
    // enough; else it gives way so that the others fit.
    const int nRoom = pView->width() - 2 * pView->frameWidth() -
                      pView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pView);
    // The room leaves out the frame on both sides and a vertical scroll bar, even while there are
    // no rows to scroll, so the columns still fit once the bar appears.
    const int nOthers = pHeader->sectionSize(0) + pHeader->sectionSize(2) + pHeader->sectionSize(3);
    // With a room of 600 and 450 taken by the other three, a Process column whose default is 300
    // gets 150. With a room of 800 it would keep its 300.
    EXPECT_EQ(pHeader->sectionSize(1), std::min(dlg.DefaultColumnWidths()[1], nRoom - nOthers));
    EXPECT_TRUE(pHeader->defaultAlignment() & Qt::AlignLeft);
    // A report list: no row header, no grid, rows of one fixed height.
    EXPECT_FALSE(pView->verticalHeader()->isVisible());
    EXPECT_EQ(pView->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_GE(pView->verticalHeader()->defaultSectionSize(), pView->fontMetrics().height());
    EXPECT_FALSE(pView->showGrid());
    // Tab order: the list, then the buttons from left to right, and round.
    EXPECT_EQ(NextTabStop(pView), dlg.StartStopButton());
    // NextTabStop passes over hidden widgets, so the fields of the closed find bar, which are part
    // of the same focus chain, do not break this round.
    EXPECT_EQ(NextTabStop(dlg.StartStopButton()), dlg.SaveButton());
    EXPECT_EQ(NextTabStop(dlg.SaveButton()), dlg.CloseButton());
    EXPECT_EQ(NextTabStop(dlg.CloseButton()), pView);
}

TEST_F(TrellowDlgTest, TheTimeTextFitsItsColumnAtTheDefaultFontAndAtTwiceItsSize) {
    const QFont fontDefault = QApplication::font();
    for (const int nScale : {1, 2}) {
        // The copy starts from the saved default on both passes, so the second is twice the
        // default and not twice the result of the first. The window is made after setFont, because
        // its units and widths are worked out from the font.
        QFont font = fontDefault;
        font.setPointSizeF(fontDefault.pointSizeF() * nScale);
        QApplication::setFont(font);
        CTrellowDlg& dlg = MakeDialog();
        QTableView* pView = dlg.HistoryView();
        // Qt's item drawing leaves the style's focus margin plus one pixel on each side of a
        // cell's text. A column as wide as the bare text would still cut it short with an
        // ellipsis.
        const int nMargin =
            pView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pView) + 1;
        const int nTextWidth =
            pView->fontMetrics().horizontalAdvance(QString::fromLatin1(kHistoryTimeSample));
        for (const int nColumn : {2, 3}) {
            EXPECT_GE(pView->horizontalHeader()->sectionSize(nColumn), nTextWidth + 2 * nMargin)
                << "scale " << nScale << ", column " << nColumn;
        }
        // Twice the font, about twice the widths.
        EXPECT_GE(pView->horizontalHeader()->sectionSize(0), 70 * dlg.Units().BaseX() / 6 - 1);
    }
    // The font belongs to the whole application, and left doubled it would change the layout in
    // later tests. The checks above are EXPECTs, which do not leave the test, so this line is
    // reached after a failure as well.
    QApplication::setFont(fontDefault);
}

TEST_F(TrellowDlgTest, AtTheFirstShowTheColumnsFitWhereTheScreenAllows) {
    CTrellowDlg& dlg = MakeDialog();
    // Lets the first layout finish; the scroll bar's range read below is up to date only after
    // that.
    QCoreApplication::processEvents();
    QTableView* pView = dlg.HistoryView();
    int nColumns = 0;
    for (const int nWidth : dlg.DefaultColumnWidths()) {
        nColumns += nWidth;
    }
    const int nScreen = dlg.screen()->availableGeometry().width();
    // The window that shows all columns in full: the columns, the list's frame, a vertical scroll
    // bar, and the margins between list and window, which are the template's 320 units less the
    // list's 306.
    const int nNeeded = nColumns + 2 * pView->frameWidth() +
                        pView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pView) +
                        dlg.Units().ToPixelsX(320) - dlg.Units().ToPixelsX(306);
    // Which branch runs depends on the screen and the font of the machine. Both demand that there
    // is nothing to scroll sideways; they differ in whether the window or the Process column gives
    // the space.
    if (nNeeded <= nScreen) {
        EXPECT_EQ(pView->horizontalScrollBar()->maximum(), 0);
        EXPECT_GE(pView->viewport()->width(), nColumns);
    } else {
        EXPECT_EQ(dlg.width(), nScreen) << "as wide as the screen lets it be";
        // The Process column gives way: no scrolling sideways.
        EXPECT_EQ(pView->horizontalScrollBar()->maximum(), 0);
        EXPECT_LT(pView->horizontalHeader()->sectionSize(1), dlg.DefaultColumnWidths()[1]);
    }
}

TEST_F(TrellowDlgTest, TabLeavesTheListForTheButtons) {
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QTableView* pView = dlg.HistoryView();
    // A table view by default uses Tab to step to the next cell, and it needs a current cell for
    // that. With one set, the test can tell leaving the list from stepping inside it: the current
    // column has to stay 0.
    pView->setCurrentIndex(pView->model()->index(0, 0));
    pView->setFocus();
    QTest::keyClick(pView, Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), dlg.StartStopButton());
    EXPECT_EQ(pView->currentIndex().column(), 0);
}

TEST_F(TrellowDlgTest, HeaderClicksSortUpThenDownThenBackToTheRecordingOrder) {
    // The PIDs are chosen so that sorting by number and by text differ: as numbers they run 9, 20,
    // 100, as text "100", "20", "9".
    Serve({{"/b", 20}, {"/a", 9}, {"/c", 100}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
    const int nProcessWidth = pHeader->sectionSize(1);
    const auto clickHeading = [pHeader](int nColumn) {
        // The position is in the header's viewport, so it stays right if the list is scrolled
        // sideways. Five pixels in from the section's left edge lie within the heading clicked.
        const QPoint pos(pHeader->sectionViewportPosition(nColumn) + 5, pHeader->height() / 2);
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    };
    const std::vector<QString> vecRecorded = {QStringLiteral("20"), QStringLiteral("9"),
                                              QStringLiteral("100")};
    ASSERT_EQ(ShownPids(), vecRecorded);
    // In the order recorded the view sits directly on the history's model, with no proxy in
    // between. The later comparisons with &dlg.Model() tell the two states apart.
    EXPECT_EQ(dlg.HistoryView()->model(), &dlg.Model());
    // The selected row stays selected through the changes of order.
    SelectShownRows({0, 2});
    // NoUpdate moves the current row without touching the selection of two rows just made. The
    // current row is PID 100, in history row 2.
    dlg.HistoryView()->selectionModel()->setCurrentIndex(dlg.HistoryView()->model()->index(2, 0),
                                                         QItemSelectionModel::NoUpdate);

    clickHeading(CHistory::kColumnPid);
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("9"), QStringLiteral("20"),
                                                 QStringLiteral("100")}));
    // The answer is in history rows: PID 20 is history row 0 and now the second line, PID 100 is
    // history row 2 and still the third. The change of model therefore has to carry both the
    // selection and the current row across.
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(dlg.HistoryView()->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 2);
    EXPECT_NE(dlg.HistoryView()->model(), &dlg.Model());
    EXPECT_TRUE(pHeader->isSortIndicatorShown());
    EXPECT_EQ(pHeader->sortIndicatorSection(), 0);
    EXPECT_EQ(pHeader->sortIndicatorOrder(), Qt::AscendingOrder);
    ExpectShownRowsMatchTheHistory();

    clickHeading(CHistory::kColumnPid);
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("100"), QStringLiteral("20"),
                                                 QStringLiteral("9")}));
    // The second click on the same heading turns the order round.
    EXPECT_EQ(pHeader->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column starts up again.
    clickHeading(CHistory::kColumnProcess);
    // By name the order is /a, /b, /c, which are the PIDs 9, 20 and 100. The descending order left
    // by the PID column is not taken over.
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("9"), QStringLiteral("20"),
                                                 QStringLiteral("100")}));
    EXPECT_EQ(dlg.SortColumn(), 1);
    // After the ascending click above, the first of these two sorts down and the second ends the
    // sorting.
    clickHeading(CHistory::kColumnProcess);
    clickHeading(CHistory::kColumnProcess);
    // The third click: the order recorded, and the proxy is gone.
    EXPECT_EQ(ShownPids(), vecRecorded);
    EXPECT_EQ(dlg.HistoryView()->model(), &dlg.Model());
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 2);
    // A section of -1 means that no heading carries the arrow, and SortColumn answers -1 for the
    // same state.
    EXPECT_EQ(pHeader->sortIndicatorSection(), -1);
    EXPECT_EQ(dlg.SortColumn(), -1);
    // A click never selects a column, and the history keeps its order.
    EXPECT_EQ(dlg.HistoryView()->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(dlg.HistoryView()->selectionModel()->selectedColumns().isEmpty());
    // Sorting rearranges the view alone. Other parts of the window refer to history rows by
    // number, and they would point at the wrong process if a sort moved them.
    EXPECT_EQ(Row(0)[0], "20");
    EXPECT_EQ(Row(1)[0], "9");
    // The widths stay as they were through the changes of model.
    EXPECT_EQ(pHeader->sectionSize(1), nProcessWidth);

    // The header menu's "Recording order" does what the third click does.
    clickHeading(CHistory::kColumnStart);
    ASSERT_EQ(dlg.SortColumn(), 2);
    m_strChooseFromMenu = QStringLiteral("Recording order");
    // The position is of no interest here, as the fake menu ignores it and answers with
    // m_strChooseFromMenu.
    dlg.ShowHeaderMenu(QPoint());
    EXPECT_EQ(dlg.SortColumn(), -1);
    EXPECT_EQ(dlg.HistoryView()->model(), &dlg.Model());
    EXPECT_EQ(pHeader->sortIndicatorSection(), -1);
}

TEST_F(TrellowDlgTest, FirstPollComesOnePeriodAfterTheWindowOpens) {
    Serve({{"/usr/bin/a", 100}, {"/usr/bin/b", 200}});
    // Made but not shown, so that the test can see the timer being armed by the show and not by
    // the constructor.
    CTrellowDlg& dlg = MakeDialog(false);
    // Not polling before it is shown.
    EXPECT_TRUE(m_timer.m_vecCalls.empty());
    dlg.show();
    // One timer of 250 ms is armed, and the history is still empty: showing the window does not
    // poll at once, the first rows come when the timer fires.
    ASSERT_EQ(m_timer.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_timer.m_vecCalls[0].nPeriodMs, 250u);
    EXPECT_EQ(dlg.History().Count(), 0);

    m_timer.FireAll();
    ASSERT_EQ(dlg.History().Count(), 2);
    // The view shows them.
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("100"), QStringLiteral("200")}));

    // Showing again (after a minimise, say) starts nothing new.
    dlg.hide();
    // The second show finds the timer already set. Arming another one would double the number of
    // polls with each hide and show.
    dlg.show();
    EXPECT_EQ(m_timer.m_vecCalls.size(), 1u);
}

TEST_F(TrellowDlgTest, TheViewFollowsTheNewestRowWhenItWasAtTheBottom) {
    // Far more rows than the list can hold at once, so that there is something to scroll.
    std::vector<CProcessInfo> vecProcesses = ServeMany(200);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    // Without a real scrolling range the comparison of value and maximum below would hold for a
    // list that never moved.
    ASSERT_GT(pScroll->maximum(), 20);
    EXPECT_EQ(pScroll->value(), pScroll->maximum()) << "the first rows were followed too";

    vecProcesses.emplace_back("/bin/new", 999);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.History().Count(), 201);
    EXPECT_EQ(pScroll->value(), pScroll->maximum());
    const QModelIndex last = dlg.HistoryView()->model()->index(200, 0);
    // A scroll bar at its maximum could still leave the last row cut off, so the row's middle is
    // also checked to lie inside the visible area.
    EXPECT_TRUE(dlg.HistoryView()->viewport()->rect().contains(
        dlg.HistoryView()->visualRect(last).center()));
}

TEST_F(TrellowDlgTest, AfterFindTheViewFollowsTheNewestRowAgain) {
    std::vector<CProcessInfo> vecProcesses = ServeMany(200);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    ASSERT_EQ(pScroll->value(), pScroll->maximum());

    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    // The "1" leaves PIDs 1, 10, 11, 12 and so on, so the list gets much shorter and its scrolling
    // range changes with it. Shown row 3 is then PID 12, a row far from the bottom once the filter
    // is gone.
    QTest::keyClicks(dlg.FindBar()->TextEdit(), QStringLiteral("1"));
    // Something in the middle chosen while finding.
    dlg.HistoryView()->setCurrentIndex(dlg.HistoryView()->model()->index(3, 0));
    // Closing the bar brings all 200 rows back. The window has to return to following the newest
    // row, although the current row is now near the top.
    QTest::keyClick(dlg.FindBar()->TextEdit(), Qt::Key_Escape);
    QCoreApplication::processEvents();

    vecProcesses.emplace_back("/bin/new", 999);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();
    // Row 200 is the newcomer, the 201st row, and it has to be in sight without any scrolling by
    // the user.
    EXPECT_EQ(pScroll->value(), pScroll->maximum());
    EXPECT_TRUE(dlg.HistoryView()->viewport()->rect().contains(
        dlg.HistoryView()->visualRect(dlg.HistoryView()->model()->index(200, 0)).center()));
}

TEST_F(TrellowDlgTest, RowsWrittenBetweenPollsReachTheViewAtTheNextPollWhichFollowsThem) {
    ServeMany(200);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    ASSERT_EQ(pScroll->value(), pScroll->maximum());

    // As process events write them, one by one: the view is not told yet.
    QSignalSpy inserted(dlg.HistoryView()->model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 50; ++i) {
        // Written straight into the history, past the poll. The events are processed after each
        // row to show that nothing queued tells the view about it either.
        AddTextRow(dlg.History(), static_cast<uint32_t>(1000 + i), "/bin/event",
                   "2008/11/19 14:05:10", "");
        QCoreApplication::processEvents();
    }
    // The model goes on reporting 200 rows while the history already has 250. Model and view agree
    // with each other until the next poll, whatever the history takes in meanwhile.
    EXPECT_EQ(dlg.HistoryView()->model()->rowCount(), 200);
    EXPECT_EQ(inserted.count(), 0);

    // The poll hands them over in one batch and keeps the newest in view.
    m_timer.FireAll();
    QCoreApplication::processEvents();
    // One signal stands for all 50 rows. A signal for each would make the view lay itself out 50
    // times when many programs start between two polls.
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(dlg.HistoryView()->model()->rowCount(), 250);
    EXPECT_EQ(pScroll->value(), pScroll->maximum());
    const QModelIndex last = dlg.HistoryView()->model()->index(249, 0);
    EXPECT_TRUE(dlg.HistoryView()->viewport()->rect().contains(
        dlg.HistoryView()->visualRect(last).center()));
}

TEST_F(TrellowDlgTest, TheViewStaysPutWhenTheUserScrolledUp) {
    std::vector<CProcessInfo> vecProcesses = ServeMany(200);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    ASSERT_GT(pScroll->maximum(), 20);
    // Any place above the bottom means that the user is reading there, and new rows must not move
    // the list.
    pScroll->setValue(20);

    // The clock moves on by a second, so that the End of PID 1 and the Start of the new process
    // can be told from the times of the first poll.
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    vecProcesses.erase(vecProcesses.begin());  // pid 1 ends
    vecProcesses.emplace_back("/bin/new", 999);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();

    // The ended process keeps its row and gets an End, so 200 + 1 rows are there although 200
    // processes run.
    ASSERT_EQ(dlg.History().Count(), 201);
    EXPECT_EQ(Row(0)[3], "2008/11/19 14:05:10");
    EXPECT_EQ(Row(200), (std::vector<std::string>{"999", "/bin/new", "2008/11/19 14:05:10", ""}));
    // Both kinds of change came in this poll, a cell filled in above the visible part and a row
    // added below it, and neither moved the list.
    EXPECT_EQ(pScroll->value(), 20);
    EXPECT_TRUE(dlg.HistoryView()->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(TrellowDlgTest, TheTitleSaysWhenProcHidesOtherUsersProcesses) {
    Serve({{"/a", 1}});
    // Set before the window is made: the title must warn even before the first poll, when there
    // are no counts yet.
    m_strHidingHidepid = "2";
    CTrellowDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.windowTitle(),
              QStringLiteral("Trellow - only your own processes (/proc hidepid=2)"));
    m_timer.FireAll();
    EXPECT_EQ(
        dlg.windowTitle(),
        QStringLiteral("Trellow - 1 running, 0 ended - only your own processes (/proc hidepid=2)"));
}

TEST_F(TrellowDlgTest, TheTitleCountsAfterAStartAnEndAndAPause) {
    Serve({{"/a", 1}, {"/b", 2}});
    CTrellowDlg& dlg = MakeDialog();
    // No counts before the first poll, since "0 running" would be a statement about the machine
    // that nothing has checked.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow"));
    m_timer.FireAll();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow - 2 running, 0 ended"));

    // /a is gone and /c is new, so the number running stays at 2 while one has ended.
    Serve({{"/b", 2}, {"/c", 3}});
    m_timer.FireAll();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow - 2 running, 1 ended"));

    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    // The button names what the next click does, so while the recording is paused it reads
    // "Start". The counts stay in the title beside "(paused)".
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow - 2 running, 1 ended (paused)"));
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trellow - 2 running, 1 ended"));
}

TEST_F(TrellowDlgTest, TheStatusLineSaysHowItRecordsThePaceAndTheRowsAtEachPoll) {
    Serve({{"/a", 1}, {"/b", 2}});
    CTrellowDlg& dlg = MakeDialog();
    const QLabel* pText = dlg.StatusLine()->TextLabel();
    // A stand-in source: polls alone.
    EXPECT_EQ(pText->text(), QStringLiteral("poll only | 0.0 programs/s | 0 rows"));
    EXPECT_EQ(pText->toolTip(), QStringLiteral("capturing with a poll every 250 ms"));
    EXPECT_FALSE(dlg.StatusLine()->LostButton()->isVisible());
    // Between the buttons of its row.
    EXPECT_EQ(dlg.StatusLine()->geometry().top(), dlg.SaveButton()->geometry().top());
    EXPECT_GT(dlg.StatusLine()->geometry().left(), dlg.SaveButton()->geometry().right());
    EXPECT_LT(dlg.StatusLine()->geometry().right(), dlg.CloseButton()->geometry().left());

    // The processes running at the first poll count as rows, not as pace.
    m_timer.FireAll();
    EXPECT_EQ(pText->text(), QStringLiteral("poll only | 0.0 programs/s | 2 rows"));
    // Three new programs a poll, four polls a second: 12 a second.
    uint32_t nPid = 10;
    std::vector<CProcessInfo> vecRunning = {{"/a", 1}, {"/b", 2}};
    for (int nPoll = 0; nPoll < 8; ++nPoll) {
        for (int i = 0; i < 3; ++i) {
            // The earlier programs stay in the table, so none of them ends and just the three new
            // ones count at each poll.
            vecRunning.emplace_back("/bin/n" + std::to_string(nPid), nPid);
            ++nPid;
        }
        Serve(vecRunning);
        // The time advances before the poll, so that the three starts fall at the end of a quarter
        // of a second.
        m_nNowMs += 250;
        m_timer.FireAll();
    }
    EXPECT_EQ(pText->text(), QStringLiteral("poll only | 12.0 programs/s | 26 rows"));
    // Paused, nothing changes; polls again, the pace counts the quiet time.
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    // The same 24 starts now spread over 2000 + 6000 ms, which gives 3.0 a second. The poll after
    // the restart finds nothing new and the rows stay at 26.
    m_nNowMs += 6000;
    QTest::mouseClick(dlg.StartStopButton(), Qt::LeftButton);
    m_timer.FireAll();
    EXPECT_EQ(pText->text(), QStringLiteral("poll only | 3.0 programs/s | 26 rows"));
}

TEST_F(TrellowDlgTest, ClosingStopsTheTimer) {
    MakeDialog();
    ASSERT_EQ(m_timer.ActiveIds().size(), 1u);
    // Destroying the window has to give its timer back. The fake shows that the timer was stopped,
    // and RunningCount that the class itself no longer lists one; a leftover would fire into a
    // dead window.
    m_pDlg.reset();
    EXPECT_TRUE(m_timer.ActiveIds().empty());
    EXPECT_EQ(CWinTimer::RunningCount(), 0u);
}

TEST_F(TrellowDlgTest, EscAndEnterCloseButKeepTheHistory) {
    CScratchDir scratch;
    // Only a path inside the scratch folder, so the test neither reads nor adds to the histories
    // kept on the machine it runs on.
    const CKeptHistories kept(scratch.Path("kept"));
    m_source.ServeProcesses({{"/usr/bin/a", 100}});
    for (const Qt::Key eKey : {Qt::Key_Escape, Qt::Key_Return}) {
        // Built by hand because the seams that MakeDialog uses name no folder for kept histories.
        STrellowDlgSeams seams = Seams();
        seams.strKeptFolder = kept.Folder();
        m_pDlg = std::make_unique<CTrellowDlg>(seams);
        m_pDlg->show();
        // One poll gives the history a row; the file is checked for that row below.
        m_timer.FireAll();
        QTest::keyClick(m_pDlg->HistoryView(), eKey);
        EXPECT_FALSE(m_pDlg->isVisible());
    }
    const std::vector<std::string> vecKept = kept.List();
    // One file for each closing. The clock stands still, so both histories carry the same times
    // and the second must still not replace the first.
    ASSERT_EQ(vecKept.size(), 2u);
    for (const std::string& strPath : vecKept) {
        // The row ends after the comma that follows Start: the process was still running when the
        // window closed, and its End is empty.
        EXPECT_NE(ReadFileBytes(strPath).find("100,/usr/bin/a,2008/11/19 14:05:09,"),
                  std::string::npos);
    }
}

TEST_F(TrellowDlgTest, EnterPressesCloseUnlessAButtonHasTheFocusAndEscCloses) {
    {
        CTrellowDlg& dlg = MakeDialog();
        // The list does nothing with Return itself, so the key reaches the dialog's default
        // button, Close, and the result is Accepted.
        QTest::keyClick(dlg.HistoryView(), Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        CTrellowDlg& dlg = MakeDialog();
        // Esc rejects the dialog instead of accepting it, and that result is the one visible
        // difference between the two ways out.
        QTest::keyClick(dlg.HistoryView(), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        CTrellowDlg& dlg = MakeDialog();
        // A push button with the focus takes Return for itself. The window stays open and the
        // click has paused the recording, which the changed text proves.
        dlg.StartStopButton()->setFocus();
        QTest::keyClick(dlg.StartStopButton(), Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.StartStopButton()->text(), QStringLiteral("Start"));
    }
}

TEST_F(TrellowDlgTest, TheSaveButtonAndCtrlSSaveThroughTheController) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Serve({{"/usr/bin/a", 100}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    m_saveUi.m_strPath = dir.filePath(QStringLiteral("history.csv")).toStdString();

    QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(m_saveUi.m_nAsked, 1);
    QFile file(QString::fromStdString(m_saveUi.m_strPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file has CRLF line ends and a comma before the empty End, so that each row has as many
    // fields as the header.
    EXPECT_EQ(file.readAll().toStdString(),
              "PID,Filename,Start,End\r\n100,/usr/bin/a,2008/11/19 14:05:09,\r\n");

    QTest::keyClick(dlg.HistoryView(), Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S asks for a file again and does not silently reuse the first answer.
    EXPECT_EQ(m_saveUi.m_nAsked, 2);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty());
}

TEST_F(TrellowDlgTest, TheErrorBoxIsAWarningWithTheText) {
    QString strShown;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    QWidget parent;
    parent.show();
    // The box runs its own loop; a zero-time call inside it reads and closes it.
    QTimer::singleShot(0, [&] {
        QMessageBox* pBox = ShownTopLevel<QMessageBox>();
        // The captured variables are still alive here, since ShowError does not return before the
        // box is closed. If no box is found they keep their first values and the expectations
        // fail.
        if (pBox != nullptr) {
            strShown = pBox->windowTitle() + QLatin1Char('|') + pBox->text();
            eIcon = pBox->icon();
            pBox->accept();
        }
    });
    // Blocks until the call queued above has accepted the box, which is why that call has to be
    // queued first.
    CQtSaveUi(&parent).ShowError("Trellow", "bad");
    EXPECT_EQ(strShown, QStringLiteral("Trellow|bad"));
    EXPECT_EQ(eIcon, QMessageBox::Warning);
}

TEST_F(TrellowDlgTest, CtrlCAndTheMenusCopyCopyTheSelectedRowsWithAHeader) {
    Serve({{"/a", 1}, {"/b", 2}, {"/c", 3}, {"/d", 4}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    const QString strExpected = QStringLiteral(
        "PID\tProcess\tStart\tEnd\n"
        "1\t/a\t2008/11/19 14:05:09\t\n"
        "3\t/c\t2008/11/19 14:05:09\t\n"
        "4\t/d\t2008/11/19 14:05:09\t\n");

    // The rows have a gap, so a copy of the whole span from first to last would show up as an
    // extra line for /b.
    SelectShownRows({0, 2, 3});
    QGuiApplication::clipboard()->clear();
    dlg.HistoryView()->setFocus();
    QTest::keyClick(dlg.HistoryView(), Qt::Key_C, Qt::ControlModifier);
    // The fields are parted by tabs, and a running process ends in a tab because its End is empty.
    // The header line is there even though it was not selected.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), strExpected);

    QGuiApplication::clipboard()->clear();
    m_strChooseFromMenu = QStringLiteral("&Copy");
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), strExpected);

    // Ctrl+A selects every row.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{0, 1, 2, 3}));

    // With nothing selected the menu's Copy is greyed and Ctrl+C leaves the
    // clipboard alone.
    dlg.HistoryView()->clearSelection();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(dlg.HistoryView(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(TrellowDlgTest, TheFindBarFiltersAndClearsWithoutChangingTheHistory) {
    Serve({{"/usr/bin/alpha", 10}, {"/usr/bin/beta", 21}, {"/opt/ALPHA2", 32}});
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    // PID 10 is missing from the second table, so the next poll marks it as ended. That gives the
    // filter one ended row and two running ones to choose from.
    Serve({{"/usr/bin/beta", 21}, {"/opt/ALPHA2", 32}});
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    m_timer.FireAll();
    // Kept for the comparison after the bar is closed: the list must get back its full height, and
    // the Process column its width.
    const QRect rectListBefore = dlg.HistoryView()->geometry();
    const int nProcessWidth = dlg.HistoryView()->horizontalHeader()->sectionSize(1);

    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* pBar = dlg.FindBar();
    ASSERT_TRUE(pBar->isVisible());
    // The keys typed next go into the search text without a click.
    EXPECT_EQ(QApplication::focusWidget(), pBar->TextEdit());
    // The list makes room for the bar above the buttons.
    EXPECT_LT(dlg.HistoryView()->geometry().bottom(), pBar->geometry().top());
    EXPECT_LT(pBar->geometry().bottom(), dlg.StartStopButton()->geometry().top());
    EXPECT_EQ(dlg.HistoryView()->geometry().top(), rectListBefore.top());

    struct SCase {
        const char* pszText;
        bool bRunningOnly;
        std::vector<QString> vecPids;
    };
    // Each case sets both the text and the box, so none depends on what the one before it left.
    // Text and box must both agree: "alpha" finds 10 and 32, and with running processes only, just
    // 32.
    const SCase kCases[] = {
        {"alpha", false, {QStringLiteral("10"), QStringLiteral("32")}},  // any case
        {"alpha", true, {QStringLiteral("32")}},                         // 10 has ended
        {"2", false, {QStringLiteral("21"), QStringLiteral("32")}},      // PID or name
        {"", true, {QStringLiteral("21"), QStringLiteral("32")}},
        {"nothing", false, {}},
        {"", false, {QStringLiteral("10"), QStringLiteral("21"), QStringLiteral("32")}},
    };
    for (const SCase& c : kCases) {
        pBar->TextEdit()->setText(QString::fromLatin1(c.pszText));
        pBar->RunningOnlyBox()->setChecked(c.bRunningOnly);
        EXPECT_EQ(ShownPids(), c.vecPids) << c.pszText << " " << c.bRunningOnly;
        // Beyond the right PIDs, each shown line must carry the cells of its own history row; a
        // filter that mixed up its row numbers would fail here.
        ExpectShownRowsMatchTheHistory();
    }

    // Rows that come while filtering are filtered too; copying a filtered
    // selection copies those rows of the history.
    pBar->TextEdit()->setText(QStringLiteral("alpha"));
    Serve({{"/usr/bin/beta", 21}, {"/opt/ALPHA2", 32}, {"/bin/alpha3", 43}});
    m_timer.FireAll();
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("10"), QStringLiteral("32"),
                                                 QStringLiteral("43")}));
    ExpectShownRowsMatchTheHistory();
    SelectShownRows({1});
    // The shown lines are PIDs 10, 32 and 43. The second of them is history row 2, because the
    // filter has left out row 1, PID 21.
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{2});
    // The history and its indexes are untouched.
    ASSERT_EQ(dlg.History().Count(), 4);
    EXPECT_EQ(Row(1)[0], "21");
    EXPECT_EQ(Row(2)[0], "32");

    // Esc hides the bar (not the window) and shows every row again.
    QTest::keyClick(pBar->TextEdit(), Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(pBar->isVisible());
    // With the bar hidden no proxy is left in between, and the view is back on the history's own
    // model.
    EXPECT_EQ(dlg.HistoryView()->model(), &dlg.Model());
    EXPECT_EQ(ShownPids().size(), 4u);
    EXPECT_EQ(dlg.HistoryView()->geometry(), rectListBefore);
    EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->sectionSize(1), nProcessWidth);

    // Shown again, it filters with what it held; its button hides it too.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(pBar->isVisible());
    // The text is still "alpha", which fits 10, 32 and 43 of the four rows.
    EXPECT_EQ(ShownPids().size(), 3u);
    QTest::mouseClick(pBar->HideButton(), Qt::LeftButton);
    EXPECT_FALSE(pBar->isVisible());
    EXPECT_EQ(ShownPids().size(), 4u);
}

TEST_F(TrellowDlgTest, SizePlaceAndColumnWidthsAreRestoredOnTheNextStart) {
    QSize sizeSaved;
    int nProcessWidth = 0;
    {
        CTrellowDlg& dlg = MakeDialog();
        // Odd amounts, so that the restored size cannot be mistaken for the default one.
        sizeSaved = dlg.size() + QSize(123, 45);
        dlg.resize(sizeSaved);
        nProcessWidth = dlg.DefaultColumnWidths()[1] + 77;
        // The column is widened past its default, which a fresh window would not do by itself.
        dlg.HistoryView()->horizontalHeader()->resizeSection(1, nProcessWidth);
        // Closing the window is what stores its size and widths; the next MakeDialog then starts
        // from them.
        dlg.accept();
    }
    CTrellowDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.size(), sizeSaved);
    EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->sectionSize(1), nProcessWidth);
    EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->sectionSize(0), dlg.DefaultColumnWidths()[0]);

    // Widths that make no sense are not taken.
    dlg.reject();
    // The window was closed just before, so that what it stores on closing does not replace the
    // widths written here.
    QSettings settings(QStringLiteral("Trellow"), QStringLiteral("Trellow"));
    // One width of zero is enough to spoil the list. Taken as it is, it would leave the Process
    // column with no width at all.
    settings.setValue(QStringLiteral("window/columnWidths"), QVariantList{10, 0, 10, 10});
    settings.sync();
    CTrellowDlg& dlgAgain = MakeDialog();
    EXPECT_EQ(dlgAgain.HistoryView()->horizontalHeader()->sectionSize(1),
              dlgAgain.DefaultColumnWidths()[1]);
}

TEST_F(TrellowDlgTest, ContextMenuAnywhereOffersCopyAndAboutWhichOpensTheBox) {
    CTrellowDlg& dlg = MakeDialog();
    // (The list's header has a menu of its own: the columns.)
    std::vector<QWidget*> vecTargets = {dlg.HistoryView()->viewport(), dlg.StartStopButton(),
                                        dlg.CloseButton(), &dlg};
    for (QWidget* pTarget : vecTargets) {
        // The event goes straight to each widget, as the system would deliver it there. A button
        // or the list's viewport has to pass it on until the window opens its menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                pTarget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(pTarget, &event);
    }
    // From the keyboard: Shift+F10 and the Menu key.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(dlg.SaveButton(), Qt::Key_Menu);

    // Four targets by mouse and two by keyboard make six menus, one for each and none twice.
    ASSERT_EQ(m_vecMenus.size(), vecTargets.size() + 2);
    for (const std::vector<QString>& vecTexts : m_vecMenus) {
        EXPECT_EQ(vecTexts, (std::vector<QString>{
                                QStringLiteral("&Copy"), QStringLiteral("Copy co&mmand line"),
                                QStringLiteral("Go to &parent"), QStringLiteral("Process &tree..."),
                                QStringLiteral("Time&line..."), QStringLiteral("-"),
                                QStringLiteral("&Open..."), QStringLiteral("Open &recent"),
                                QStringLiteral("-"), QStringLiteral("&About Trellow...")}));
    }
    EXPECT_EQ(m_vecAboutTitles.size(), m_vecMenus.size());
    EXPECT_EQ(m_vecAboutTitles[0], QStringLiteral("About Trellow"));
}

TEST_F(TrellowDlgTest, DismissedContextMenuOpensNothing) {
    CTrellowDlg& dlg = MakeDialog();
    m_strChooseFromMenu.clear();
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(m_vecMenus.size(), 1u);
    EXPECT_TRUE(m_vecAboutTitles.empty());
}

TEST_F(TrellowDlgTest, F1OpensAboutFromAnywhere) {
    CTrellowDlg& dlg = MakeDialog();
    // Pressed once in the list and once on a button: the key must work wherever the focus is, and
    // without a menu being opened on the way.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F1);
    QTest::keyClick(dlg.CloseButton(), Qt::Key_F1);
    EXPECT_TRUE(m_vecMenus.empty());
    ASSERT_EQ(m_vecAboutTitles.size(), 2u);
    EXPECT_EQ(m_vecAboutTitles[1], QStringLiteral("About Trellow"));
    // A stand-in source gets no kernel events: the polls alone.
    EXPECT_EQ(m_vecAboutCaptures[1], QStringLiteral("Capturing with the polls"));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(TrellowDlgTest, PollingGoesOnWhileTheAboutBoxIsOpen) {
    Serve({{"/a", 1}});
    CTrellowDlg& dlg = MakeDialog();
    // Starts at -1, so a box that never opened is told apart from a poll that found no rows.
    int nRowsDuringAbout = -1;
    m_fnDuringAbout = [&](CAboutDlg&) {
        // The event loop of the box delivers the timer's events.
        m_timer.FireAll();
        nRowsDuringAbout = dlg.History().Count();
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
    // Queued before F1 is pressed, since that key press does not return until the box is closed.
    // Without this call the test would wait there for good.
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
    // The box has closed, and no modal window is left to block the main one.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The details of a fake process: parent, user, command line.
SProcessDetails FakeDetails(uint32_t dwParent, const std::string& strUser,
                            const std::string& strArgs, ENameSource eSource = ENameSource::kExe) {
    // A value counts only together with its flag, so flag and value are set as pairs. The user id
    // is 1000 whatever the name given. With kArgv0 as the source, the name counts as chosen by the
    // process and gets its mark.
    SProcessDetails details;
    details.bHasParent = true;
    details.dwParentId = dwParent;
    details.bHasUser = true;
    details.dwUserId = 1000;
    details.strUserName = strUser;
    details.bHasArgs = true;
    details.strArgs = strArgs;
    details.eNameSource = eSource;
    return details;
}

// Each line of the tree as "depth PID process".
std::vector<std::string> TreeLines(const CProcessTreeDlg& tree) {
    // Reads the tree's model and not its drawing. The PID is in column 1 and the name in column 0,
    // so they change places here. A line whose row has left the history has an empty PID, which
    // leaves two spaces after its depth.
    const CProcessTreeModel& model = *tree.Model();
    std::vector<std::string> vecLines;
    for (int nLine = 0; nLine < model.rowCount(); ++nLine) {
        const QString strLine = QString::number(model.Depth(nLine)) + QStringLiteral(" ") +
                                model.data(model.index(nLine, 1)).toString() + QStringLiteral(" ") +
                                model.data(model.index(nLine, 0)).toString();
        vecLines.push_back(strLine.toStdString());
    }
    return vecLines;
}

// A shell (10) that started make (21), which started cc (32); and a
// program (43) of another user that names itself with markup.
void ServeFamily(CFakeProcessSource& source) {
    source.ServeProcesses({{"/usr/bin/bash", 10},
                           {"/usr/bin/make", 21},
                           {"/usr/bin/cc", 32},
                           {"<b>/usr/sbin/sshd</b>", 43}});
    // The arguments are separated by null bytes, so the length is given; without it the string
    // would stop at the first one. "make", "-j2" and their two null bytes make 4 + 1 + 3 + 1 = 9.
    // The parent PID 1 is not in the table, so processes 10 and 43 have no recorded parent.
    source.m_mapDetails[10] = FakeDetails(1, "ann", std::string("-bash\0", 6));
    source.m_mapDetails[21] = FakeDetails(10, "ann", std::string("make\0-j2\0", 9));
    source.m_mapDetails[32] = FakeDetails(21, "ann", std::string("cc\0-c\0secret file.c\0", 20));
    source.m_mapDetails[43] =
        FakeDetails(1, "mallory", std::string("<b>/usr/sbin/sshd</b>\0", 22), ENameSource::kArgv0);
}

TEST_F(TrellowDlgTest, DetailColumnsComeFromTheHeaderMenuAndAreRemembered) {
    ServeFamily(m_source);
    {
        CTrellowDlg& dlg = MakeDialog();
        m_timer.FireAll();
        QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
        m_strChooseFromMenu = QStringLiteral("Command line");
        // A right click on the header.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                pHeader->viewport()->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(pHeader->viewport(), &event);
        ASSERT_EQ(m_vecMenus.size(), 1u);
        EXPECT_EQ(m_vecMenus[0],
                  (std::vector<QString>{QStringLiteral("Parent PID"), QStringLiteral("User"),
                                        QStringLiteral("Command line"), QStringLiteral("Exit"),
                                        QStringLiteral("Duration"), QStringLiteral("-"),
                                        QStringLiteral("Recording order")}));
        // The details' sections follow the four fixed columns, so the number of a detail column
        // plus 4 is its section.
        const int nCommandLine = 4 + kDetailCommandLine;
        EXPECT_FALSE(pHeader->isSectionHidden(nCommandLine));
        EXPECT_GT(pHeader->sectionSize(nCommandLine), 0);
        EXPECT_EQ(pHeader->hiddenSectionCount(), kDetailColumnCount - 1);
        // The argument with a space comes in quotes, so it can be told from two arguments.
        EXPECT_EQ(dlg.HistoryView()->model()->index(2, nCommandLine).data().toString(),
                  QStringLiteral("cc -c 'secret file.c'"));
        // Parent and user are read from the model although their columns are hidden. Hiding is a
        // matter of the header; the model has the cells all the time.
        EXPECT_EQ(dlg.HistoryView()->model()->index(2, 4 + kDetailParent).data().toString(),
                  QStringLiteral("21"));
        EXPECT_EQ(dlg.HistoryView()->model()->index(2, 4 + kDetailUser).data().toString(),
                  QStringLiteral("ann"));
        // Still shown when the find bar puts its filter in between.
        QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
        dlg.FindBar()->TextEdit()->setText(QStringLiteral("c"));
        // A change of model makes a header set up its sections again, so the window has to restore
        // which ones are hidden.
        EXPECT_FALSE(dlg.HistoryView()->horizontalHeader()->isSectionHidden(nCommandLine));
        EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->hiddenSectionCount(),
                  kDetailColumnCount - 1);
        dlg.accept();
    }
    CTrellowDlg& dlg = MakeDialog();
    // Nothing was polled in this second window: the columns come from the settings alone.
    EXPECT_TRUE(dlg.IsDetailColumnShown(kDetailCommandLine));
    EXPECT_FALSE(dlg.IsDetailColumnShown(kDetailUser));
    EXPECT_FALSE(dlg.HistoryView()->horizontalHeader()->isSectionHidden(4 + kDetailCommandLine));
    // The same menu item hides it again.
    m_strChooseFromMenu = QStringLiteral("Command line");
    // Choosing the item for a shown column hides it, so one item serves both ways.
    dlg.ShowHeaderMenu(QPoint());
    EXPECT_TRUE(dlg.HistoryView()->horizontalHeader()->isSectionHidden(4 + kDetailCommandLine));
}

TEST_F(TrellowDlgTest, TooltipsArePlainTextAndChosenNamesAreMarked) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    const QAbstractItemModel* pModel = dlg.HistoryView()->model();
    // This name came from the process's own arguments and not from its executable, hence the mark.
    // /usr/bin/cc was read from the executable and stays bare.
    EXPECT_EQ(pModel->index(3, 1).data().toString(),
              QStringLiteral("<b>/usr/sbin/sshd</b> [unverified]"));
    EXPECT_EQ(pModel->index(2, 1).data().toString(), QStringLiteral("/usr/bin/cc"));
    // Rows of the first poll were running before: their Start in italics.
    EXPECT_TRUE(pModel->index(0, 2).data(Qt::FontRole).value<QFont>().italic());

    // Whatever markup the tooltip carries only keeps the text as it is.
    const QString strTip = pModel->index(3, 1).data(Qt::ToolTipRole).toString();
    // The tooltip is rendered here as Qt would render rich text. Had the name gone in unescaped,
    // its <b> tags would be taken as markup and be missing from the plain text.
    QTextDocument document;
    document.setHtml(strTip);
    const QString strShown = document.toPlainText();
    // The name comes first and the command line second, where the argument with the angle brackets
    // is quoted for a shell.
    EXPECT_TRUE(strShown.startsWith(
        QStringLiteral("<b>/usr/sbin/sshd</b> [unverified]\n'<b>/usr/sbin/sshd</b>'\n")))
        << strShown.toStdString();
    EXPECT_TRUE(strShown.contains(QStringLiteral("not read from its executable")));
    EXPECT_TRUE(strShown.contains(QStringLiteral("User: mallory")));
    EXPECT_TRUE(strShown.contains(QStringLiteral("running before the recording began")));
    document.setHtml(pModel->index(2, 1).data(Qt::ToolTipRole).toString());
    EXPECT_TRUE(document.toPlainText().startsWith(
        QStringLiteral("/usr/bin/cc\ncc -c 'secret file.c'\nParent PID: 21\nUser: ann\n")))
        << document.toPlainText().toStdString();
}

TEST_F(TrellowDlgTest, TheFindBarFiltersByFieldsInTheColumnsShownAndCountsTheRows) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* pBar = dlg.FindBar();
    // A word looks in the columns shown: the command line is hidden.
    pBar->TextEdit()->setText(QStringLiteral("SECRET"));
    EXPECT_EQ(ShownPids(), std::vector<QString>{});
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QStringLiteral("0 of 4 rows"));
    dlg.ShowDetailColumn(kDetailCommandLine, true);
    // Showing the column applies the filter again at once, without a change of the text. Hiding it
    // takes the match away just the same.
    EXPECT_EQ(ShownPids(), std::vector<QString>{QStringLiteral("32")});
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QStringLiteral("1 of 4 rows"));
    dlg.ShowDetailColumn(kDetailCommandLine, false);
    EXPECT_EQ(ShownPids(), std::vector<QString>{});

    struct SCase {
        const char* pszText;
        std::vector<QString> vecPids;
    };
    // A "-" in front of a term turns it round, while one after the colon belongs to the value, as
    // in "args:-j2". Terms side by side must all hold: "-exe:make -exe:bash" leaves cc and sshd. A
    // named field is searched even while its column is hidden.
    const SCase kCases[] = {
        {"any:secret", {QStringLiteral("32")}},
        {"user:mallory", {QStringLiteral("43")}},
        {"-user:ann", {QStringLiteral("43")}},
        {"args:-j2", {QStringLiteral("21")}},
        {"ppid:1 running", {QStringLiteral("10"), QStringLiteral("43")}},
        {"exe:=cc", {QStringLiteral("32")}},
        {"-exe:make -exe:bash", {QStringLiteral("32"), QStringLiteral("43")}},
    };
    for (const SCase& c : kCases) {
        pBar->TextEdit()->setText(QString::fromLatin1(c.pszText));
        EXPECT_EQ(ShownPids(), c.vecPids) << c.pszText;
        EXPECT_TRUE(pBar->ErrorLabel()->isHidden()) << c.pszText;
    }
    // Left by the last case, which 32 and 43 fit. The checks of faulty terms below rely on this
    // state.
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QStringLiteral("2 of 4 rows"));

    // A term with an error says where and why; the list and the count stay
    // as the last filter without one left them, until the text is right.
    pBar->TextEdit()->setText(QStringLiteral("-exe:make usr:ann"));
    // The position counts from 1: "-exe:make" has nine characters and the space is the tenth, so
    // "usr" starts at character 11.
    EXPECT_FALSE(pBar->ErrorLabel()->isHidden());
    EXPECT_TRUE(pBar->ErrorLabel()->text().startsWith(
        QStringLiteral("at character 11: unknown field 'usr'")))
        << pBar->ErrorLabel()->text().toStdString();
    // The first term alone would let PID 10 through as well. Its absence shows that a text with an
    // error is not applied in part.
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("32"), QStringLiteral("43")}));
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QStringLiteral("2 of 4 rows"));
    pBar->TextEdit()->setText(QStringLiteral("dur:>"));
    // "dur:" takes up four characters, so the ">" with nothing after it is character 5.
    EXPECT_TRUE(pBar->ErrorLabel()->text().startsWith(QStringLiteral("at character 5: dur:")))
        << pBar->ErrorLabel()->text().toStdString();
    pBar->TextEdit()->setText(QStringLiteral("-exe:make user:ann"));
    EXPECT_TRUE(pBar->ErrorLabel()->isHidden());
    EXPECT_EQ(pBar->ErrorLabel()->text(), QString());
    // Without make there are bash, cc and sshd, and of these the first two belong to ann.
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("10"), QStringLiteral("32")}));

    // A new row that matches counts at once.
    m_source.ServeProcesses({{"/usr/bin/bash", 10},
                             {"/usr/bin/make", 21},
                             {"/usr/bin/cc", 32},
                             {"<b>/usr/sbin/sshd</b>", 43},
                             {"/usr/bin/make", 54},
                             {"/usr/bin/ld", 65}});
    // The details are given after the table but before the timer fires, in time for the poll that
    // records the two new processes.
    m_source.m_mapDetails[54] = FakeDetails(21, "ann", std::string("make\0-j2\0", 9));
    m_source.m_mapDetails[65] = FakeDetails(32, "ann", std::string("ld\0", 3));
    m_timer.FireAll();
    // Of the two new rows ld fits and the second make does not, so the matches go from 2 to 3
    // while the rows go from 4 to 6.
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QStringLiteral("3 of 6 rows"));
    pBar->TextEdit()->clear();
    // Without a filter there is nothing to count, and the label is empty instead of saying "6 of
    // 6".
    EXPECT_EQ(pBar->MatchCountLabel()->text(), QString());
}

// The row menu's "Copy command line": the one selected row's arguments as a
// shell takes them back; greyed without one.
TEST_F(TrellowDlgTest, CopyCommandLinePutsTheRowsQuotedArgumentsOnTheClipboard) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    m_strChooseFromMenu = QStringLiteral("Copy co&mmand line");
    // Nothing is sorted or filtered, so shown row 2 is also history row 2, the cc process.
    SelectShownRows({2});
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("cc -c 'secret file.c'"));
    SelectShownRows({1, 2});
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(TrellowDlgTest, GoToParentAndTheProcessTreeFollowTheParents) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    // From cc to make through a filter that hides the parent: the filter
    // stays and the find bar says so, until asked to show the parent.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* pBar = dlg.FindBar();
    pBar->TextEdit()->setText(QStringLiteral("cc"));
    // The filter leaves one line, so shown row 0 is history row 2.
    SelectShownRows({0});
    ASSERT_EQ(dlg.SelectedRows(), std::vector<int>{2});
    m_strChooseFromMenu = QStringLiteral("Go to &parent");
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    // The parent is not in the filtered view, so the selection stays on cc instead of being lost.
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(pBar->TextEdit()->text(), QStringLiteral("cc"));
    EXPECT_TRUE(pBar->NoticeLabel()->isVisibleTo(pBar));
    EXPECT_EQ(pBar->NoticeLabel()->text(),
              QStringLiteral("The parent (PID 21) is hidden by the filter"));
    ASSERT_TRUE(pBar->ShowRowButton()->isVisibleTo(pBar));
    // A new filter takes the notice away.
    pBar->TextEdit()->setText(QStringLiteral("c"));
    EXPECT_FALSE(pBar->NoticeLabel()->isVisibleTo(pBar));
    // The steps are repeated because the notice, with its button, went away with the change of
    // filter.
    pBar->TextEdit()->setText(QStringLiteral("cc"));
    SelectShownRows({0});
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    ASSERT_TRUE(pBar->ShowRowButton()->isVisibleTo(pBar));
    // The button gives up the filter to show the parent: the search text is emptied and make,
    // history row 1, is selected.
    pBar->ShowRowButton()->click();
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(pBar->TextEdit()->text(), QString());
    EXPECT_FALSE(pBar->NoticeLabel()->isVisibleTo(pBar));
    // The method the menu item stands for, now with the parent in view: it goes from make to bash
    // in history row 0.
    dlg.OnGoToParent();
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{0});
    // The shell's parent (1) was never recorded: nothing to go to.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_Menu);
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{0});

    QTest::keyClick(dlg.HistoryView(), Qt::Key_T, Qt::ControlModifier);
    CProcessTreeDlg* pTree = dlg.ProcessTree();
    ASSERT_NE(pTree, nullptr);
    EXPECT_TRUE(pTree->isVisible());
    // Each process under its parent: the shell, make under it, cc under
    // make; sshd on its own.
    EXPECT_EQ(TreeLines(*pTree), (std::vector<std::string>{
                                     "0 10 /usr/bin/bash", "1 21 /usr/bin/make", "2 32 /usr/bin/cc",
                                     "0 43 <b>/usr/sbin/sshd</b> [unverified]"}));
    // Double-clicking a process selects its row in the main list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pTree));
    QTableView* pView = pTree->View();
    // As the system sends one: a click, then the second press as a double-click.
    const QPoint at = pView->visualRect(pView->model()->index(2, 1)).center();
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{2});
}

// Ctrl+L opens the Timeline over the history; a click on a bar selects its
// row in the main list, and the polls' new rows and ends reach the bars.
TEST_F(TrellowDlgTest, TheTimelineSelectsTheClickedRowAndFollowsThePolls) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    ASSERT_EQ(dlg.History().Count(), 4);

    QTest::keyClick(dlg.HistoryView(), Qt::Key_L, Qt::ControlModifier);
    CTimelineDlg* pTimeline = dlg.Timeline();
    ASSERT_NE(pTimeline, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pTimeline));
    CTimelineView* pView = pTimeline->View();
    // The present two seconds after the first poll.
    const int64_t nFirstMs =
        dlg.Model().data(dlg.Model().index(0, 0), CHistoryModel::kStartUtcMsRole).toLongLong();
    // Kept in a variable that the view's clock reads at each call. Changing it later moves the
    // present without setting a new clock.
    int64_t nNowMs = nFirstMs + 2000;
    pView->SetClock([&nNowMs] { return nNowMs; });
    // Works out the scale anew for the clock just set; the bars' places are asked for after that.
    pView->ZoomToFit();
    ASSERT_EQ(pView->Bars().size(), 4u);
    // Nested: bash, make under it, cc under make; sshd alone.
    EXPECT_EQ(pView->LaneCount(), 4);

    const QRect rectCc = pView->BarRect(2);
    // An empty rectangle has no useful centre, and the click below would miss the bar without
    // saying why.
    ASSERT_FALSE(rectCc.isEmpty());
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, rectCc.center());
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{2});
    // The bar and the list have to agree on the row, whichever of the two the user clicked.
    EXPECT_EQ(pView->SelectedRow(), 2);
    // Nothing under the pointer selects nothing in the list.
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(2, pView->viewport()->height() - 2));
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{2});

    // A second later cc has ended and ls has started.
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 0);
    // The view's present is three seconds after the first poll while g_now is one second after it.
    // The difference tells an End taken from the history from one taken from the view's clock.
    nNowMs = nFirstMs + 3000;
    m_source.ServeProcesses({{"/usr/bin/bash", 10},
                             {"/usr/bin/make", 21},
                             {"<b>/usr/sbin/sshd</b>", 43},
                             {"/usr/bin/ls", 54}});
    m_source.m_mapDetails[54] = FakeDetails(21, "ann", std::string("ls\0", 3));
    m_timer.FireAll();
    ASSERT_EQ(pView->Bars().size(), 5u);
    // The poll found the process gone but learned nothing of how it exited. Its bar ends at the
    // recorded time, 1000 ms after the first poll.
    EXPECT_EQ(pView->Bars()[2].eStatus, ETimelineStatus::kUnknown);
    EXPECT_EQ(pView->Bars()[2].nEndMs, nFirstMs + 1000);
    EXPECT_TRUE(pView->Bars()[4].IsRunning());
    // ls is a child of make like cc, but gets a fifth lane although cc has ended.
    EXPECT_EQ(pView->LaneCount(), 5);
    const QRect rectLs = pView->BarRect(4);
    ASSERT_FALSE(rectLs.isEmpty());
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, rectLs.center());
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{4});

    // Opened again, it goes to the row the list is on.
    dlg.SelectHistoryRow(1);
    dlg.OnTimeline();
    EXPECT_EQ(dlg.Timeline(), pTimeline);
    EXPECT_EQ(pView->SelectedRow(), 1);
}

// The tree shows a name as the list does: a right-to-left override cannot
// turn the rest around, nor a line feed add a "User: root" line to its
// tooltip. The tree's view is read through its model alone.
TEST_F(TrellowDlgTest, TheProcessTreeShowsNamesEscaped) {
    // The three bytes are the UTF-8 form of U+202E, the override that makes the following text run
    // from right to left. The escape ends at "ae", as the "h" after it is no hexadecimal digit.
    m_source.ServeProcesses({{"/tmp/\xe2\x80\xaehs.dnetsys\nUser: root", 50}});
    m_source.m_mapDetails[50] = FakeDetails(1, "ann", std::string("x\0", 2));
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    dlg.OnProcessTree();
    ASSERT_NE(dlg.ProcessTree(), nullptr);
    const QAbstractItemView* pView = dlg.ProcessTree()->findChild<QAbstractItemView*>();
    ASSERT_NE(pView, nullptr);
    const QModelIndex index = pView->model()->index(0, 0);
    const std::string strShown = "/tmp/\\u202ehs.dnetsys\\nUser: root";
    EXPECT_EQ(index.data().toString().toStdString(), strShown);
    QTextDocument document;
    document.setHtml(index.data(Qt::ToolTipRole).toString());
    const QStringList listLines = document.toPlainText().split(QLatin1Char('\n'));
    // Stops the test before the lines are read by number.
    ASSERT_GE(listLines.size(), 4);
    EXPECT_EQ(listLines[0].toStdString(), strShown);
    EXPECT_EQ(listLines[1].toStdString(), "x");
    EXPECT_EQ(listLines[2].toStdString(), "Parent PID: 1");
    EXPECT_EQ(listLines[3].toStdString(), "User: ann");
    // A line feed that got through would put "User: root" on a line of its own, where it looks
    // like the user the window found.
    EXPECT_FALSE(listLines.contains(QStringLiteral("User: root")));
}

// The row limit drops rows while the tree is open: each process of the tree
// still selects its own row, wherever it moved, and one whose row was
// dropped selects nothing and says so.
TEST_F(TrellowDlgTest, TheProcessTreeFollowsItsRowsPastTheRowLimit) {
    // Before MakeDialog, since the limit is copied when the window is made. Four is exactly the
    // size of the family, so the first poll drops nothing.
    m_nMaxRows = 4;
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    dlg.OnProcessTree();
    CProcessTreeDlg* pTree = dlg.ProcessTree();
    ASSERT_EQ(TreeLines(*pTree).size(), 4u);

    // The shell and sshd end, two new processes come: the two ended rows go.
    m_source.ServeProcesses(
        {{"/usr/bin/make", 21}, {"/usr/bin/cc", 32}, {"/usr/bin/ls", 25}, {"/usr/bin/zz", 99}});
    m_timer.FireAll();
    // For a moment there are six rows against a limit of four. After bash and sshd are dropped the
    // history is make, cc, ls and zz in rows 0 to 3, so cc has moved from row 2 to row 1.
    ASSERT_EQ(dlg.History().Count(), 4);
    ASSERT_EQ(Row(1)[0], "32");
    // The open tree took the new ones in.
    EXPECT_EQ(TreeLines(*pTree),
              (std::vector<std::string>{"0  (no longer in the history)", "1 21 /usr/bin/make",
                                        "2 32 /usr/bin/cc", "0  (no longer in the history)",
                                        "0 25 /usr/bin/ls", "0 99 /usr/bin/zz"}));

    QTableView* pView = pTree->View();
    // Return on a line does what a double-click does. The number is a line of the tree and neither
    // a shown row nor a history row.
    const auto activate = [pView](int nLine) {
        pView->setCurrentIndex(pView->model()->index(nLine, 1));
        QTest::keyClick(pView, Qt::Key_Return);
    };
    activate(2);
    ASSERT_EQ(dlg.SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(Row(1)[0], "32");
    activate(0);
    activate(3);
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{1});
    activate(1);
    ASSERT_EQ(dlg.SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(Row(0)[0], "21");
    activate(5);
    ASSERT_EQ(dlg.SelectedRows(), std::vector<int>{3});
    EXPECT_EQ(Row(3)[0], "99");
}

TEST_F(TrellowDlgTest, SortedTheListKeepsItsSelectionFindParentsTreeAndNewRows) {
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    // By PID, down: sshd (43), cc (32), make (21), bash (10).
    dlg.SortBy(CHistory::kColumnPid, Qt::DescendingOrder);
    ASSERT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("43"), QStringLiteral("32"),
                                                 QStringLiteral("21"), QStringLiteral("10")}));
    ExpectShownRowsMatchTheHistory();

    // Go to parent maps through the order: from cc to make, to the shell.
    SelectShownRows({1});
    // Sorted down, shown row 1 is cc, which is history row 2. From here on the two numbers run in
    // opposite directions.
    ASSERT_EQ(dlg.SelectedRows(), std::vector<int>{2});
    dlg.OnGoToParent();
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{1});
    // make is history row 1 and the third line shown. Both are checked, since the selection and
    // the current row are set separately in a view.
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 2);
    dlg.OnGoToParent();
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 3);

    // Rows that come go to their place; the selection stays on its row.
    m_source.ServeProcesses({{"/usr/bin/bash", 10},
                             {"/usr/bin/make", 21},
                             {"/usr/bin/cc", 32},
                             {"<b>/usr/sbin/sshd</b>", 43},
                             {"/usr/bin/ls", 25},
                             {"/usr/bin/zz", 99}});
    m_timer.FireAll();
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("99"), QStringLiteral("43"),
                                                 QStringLiteral("32"), QStringLiteral("25"),
                                                 QStringLiteral("21"), QStringLiteral("10")}));
    ExpectShownRowsMatchTheHistory();
    // bash is still the selected process, but its line has moved from 3 to 5, because both new
    // PIDs sort above it.
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 5);

    // The find bar filters the sorted rows, in their order, and counts.
    QTest::keyClick(dlg.HistoryView(), Qt::Key_F, Qt::ControlModifier);
    dlg.FindBar()->TextEdit()->setText(QStringLiteral("/usr/bin/"));
    // The name of sshd contains "/usr/sbin/" and not "/usr/bin/", so it is the one row of six left
    // out. The others keep their descending order.
    EXPECT_EQ(ShownPids(), (std::vector<QString>{QStringLiteral("99"), QStringLiteral("32"),
                                                 QStringLiteral("25"), QStringLiteral("21"),
                                                 QStringLiteral("10")}));
    EXPECT_EQ(dlg.FindBar()->MatchCountLabel()->text(), QStringLiteral("5 of 6 rows"));
    EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->sortIndicatorSection(), 0);
    // Hiding the bar keeps the order; the count goes.
    QTest::keyClick(dlg.FindBar()->TextEdit(), Qt::Key_Escape);
    EXPECT_EQ(ShownPids().size(), 6u);
    EXPECT_EQ(ShownPids().front(), QStringLiteral("99"));
    EXPECT_EQ(dlg.FindBar()->MatchCountLabel()->text(), QString());

    // A process chosen in the tree is selected where the order put it.
    dlg.OnProcessTree();
    QTableView* pView = dlg.ProcessTree()->View();
    ASSERT_EQ(TreeLines(*dlg.ProcessTree())[1], "1 21 /usr/bin/make");
    pView->setCurrentIndex(pView->model()->index(1, 1));
    QTest::keyClick(pView, Qt::Key_Return);
    EXPECT_EQ(dlg.SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(dlg.HistoryView()->currentIndex().row(), 4);

    // Copy takes the rows in the list's order.
    SelectShownRows({0, 5});
    // Shown row 0 is PID 99, history row 5, and shown row 5 is bash, history row 0. The result
    // runs from top to bottom as shown, so it is not ascending.
    EXPECT_EQ(dlg.SelectedRows(), (std::vector<int>{5, 0}));
}

TEST_F(TrellowDlgTest, SortedTheViewStaysWhereItIsAsRowsCome) {
    std::vector<CProcessInfo> vecProcesses = ServeMany(200);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    QCoreApplication::processEvents();
    QScrollBar* pScroll = dlg.HistoryView()->verticalScrollBar();
    ASSERT_EQ(pScroll->value(), pScroll->maximum());
    dlg.SortBy(CHistory::kColumnPid, Qt::DescendingOrder);
    // At the bottom on purpose: in the order recorded this is the place from which the list
    // follows new rows, and sorted it must not.
    pScroll->setValue(pScroll->maximum());
    const int nScrolled = pScroll->value();

    // New rows sort to the top; the newest is not pulled into view.
    vecProcesses.emplace_back("/bin/new", 999);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();
    ASSERT_EQ(ShownPids().front(), QStringLiteral("999"));
    // The new row adds one to the range at the other end, so a list that followed would have moved
    // away from this value.
    EXPECT_EQ(pScroll->value(), nScrolled);
    EXPECT_FALSE(dlg.HistoryView()->viewport()->rect().contains(
        dlg.HistoryView()->visualRect(dlg.HistoryView()->model()->index(0, 0)).center()));

    // Back in the order recorded, the newest is followed again.
    dlg.SortBy(-1);
    // Brought to the bottom by hand after the change of order, as following starts from there.
    pScroll->setValue(pScroll->maximum());
    vecProcesses.emplace_back("/bin/newer", 1000);
    Serve(vecProcesses);
    m_timer.FireAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(pScroll->value(), pScroll->maximum());
    EXPECT_EQ(ShownPids().back(), QStringLiteral("1000"));
}

TEST_F(TrellowDlgTest, TheSaveDialogsSecondFileTypeWritesTheDetailsForTheOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServeFamily(m_source);
    CTrellowDlg& dlg = MakeDialog();
    m_timer.FireAll();
    m_saveUi.m_strPath = dir.filePath(QStringLiteral("details.csv")).toStdString();
    // Stands for the user choosing the file type with details in the save dialog; the path alone
    // does not ask for them.
    m_saveUi.m_bWithDetails = true;
    dlg.OnSave();
    QFile file(QString::fromStdString(m_saveUi.m_strPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Split at the line feed, so each line keeps the carriage return before it, and the expected
    // texts end in "\r".
    const QList<QByteArray> listLines = file.readAll().split('\n');
    ASSERT_GE(listLines.size(), 4);
    EXPECT_EQ(listLines[0].toStdString(),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r");
    EXPECT_EQ(listLines[3].toStdString(),
              "32,/usr/bin/cc,2008/11/19 14:05:09,,21,ann,cc -c 'secret file.c',,\r");
    // Everything but reading and writing by the owner is looked at, and nothing may remain. The
    // "User" bits are taken out too, because Qt reports the rights of the current user beside the
    // owner's.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
    // The suggested name carries the day, in the documents folder.
    EXPECT_EQ(CQtSaveUi::SuggestedPath(QStringLiteral("/home/ann/Documents"), QDate(2026, 12, 16)),
              QStringLiteral("/home/ann/Documents/trellow-2026-12-16.csv"));
    // Choosing the JSON lines (or back) changes the name's suffix alone.
    const struct {
        const char* pszName;
        bool bJsonLines;
        const char* pszNamed;
    } kNames[] = {{"trellow-2026-12-16.csv", true, "trellow-2026-12-16.jsonl"},
                  {"trellow-2026-12-16.jsonl", false, "trellow-2026-12-16.csv"},
                  {"run.CSV", true, "run.jsonl"},
                  {"run.csv", false, "run.csv"},
                  {"notes.txt", true, "notes.txt"},
                  {"", true, ""}};
    // The old suffix is recognised in capitals as well. A suffix that belongs to neither type, as
    // in "notes.txt", is the user's own and is left alone.
    for (const auto& c : kNames) {
        EXPECT_EQ(CQtSaveUi::NameForType(QString::fromLatin1(c.pszName), c.bJsonLines),
                  QString::fromLatin1(c.pszNamed));
    }
    // ... where that folder exists; else in the home folder.
    QTemporaryDir home;
    // Only named so far, not yet made, so the first answer is the home folder. After mkdir the
    // same call gives the documents folder.
    const QString strDocuments = home.filePath(QStringLiteral("Documents"));
    EXPECT_EQ(CQtSaveUi::SuggestedFolder(strDocuments, home.path()), home.path());
    EXPECT_EQ(CQtSaveUi::SuggestedFolder(QString(), home.path()), home.path());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(CQtSaveUi::SuggestedFolder(strDocuments, home.path()), strDocuments);
}

TEST(TrellowAppArguments, CsvTakesAFileAndAnythingElseIsRefused) {
    struct SCase {
        std::vector<std::string> vecArgs;
        CCommandLine::EOutcome eOutcome;
        std::string strCsv;
    };
    // A bare file name is accepted but leaves strCsv empty, since it is a history to open and not
    // a file to write. The "\xe9" case shows that the bytes of a name come through unchanged even
    // when they are not valid UTF-8.
    const SCase kCases[] = {
        {{}, CCommandLine::kRun, ""},
        {{"--csv", "a b.csv"}, CCommandLine::kRun, "a b.csv"},
        {{"--csv=x.csv"}, CCommandLine::kRun, "x.csv"},
        {{"--csv", "caf\xe9.csv"}, CCommandLine::kRun, "caf\xe9.csv"},  // not UTF-8
        // Qt's own options are left to QApplication.
        {{"-platform", "offscreen", "--csv", "y.csv", "-reverse"}, CCommandLine::kRun, "y.csv"},
        {{"--style", "fusion"}, CCommandLine::kRun, ""},
        {{"--csv"}, CCommandLine::kBadArgument, ""},
        {{"--csv="}, CCommandLine::kBadArgument, ""},
        {{"--bogus"}, CCommandLine::kBadArgument, ""},
        // One history to open; after "--" a name that looks like an option.
        {{"file.csv"}, CCommandLine::kRun, ""},
        {{"--", "-reverse"}, CCommandLine::kRun, ""},
        {{"a.csv", "b.csv"}, CCommandLine::kBadArgument, ""},
        {{"-h"}, CCommandLine::kHelp, ""},
        {{"--version"}, CCommandLine::kVersion, ""},
    };
    for (const SCase& c : kCases) {
        // Names the arguments of the case in each failure below.
        SCOPED_TRACE(::testing::PrintToString(c.vecArgs));
        // Options and parser are new for each case, so nothing left by an earlier one can pass for
        // a result.
        SDesktopOptions options;
        CDesktopCommandLine commandLine;
        EXPECT_EQ(commandLine.ParseInto(c.vecArgs, options), c.eOutcome) << commandLine.Error();
        EXPECT_EQ(options.strCsvPath, c.strCsv);
        // An error text is there exactly when the arguments were refused. Help and version end the
        // parsing early as well but are not errors.
        EXPECT_EQ(commandLine.Error().empty(), c.eOutcome != CCommandLine::kBadArgument);
    }
}

// The row limit is the shared option: the desktop takes it as trellow-cli
// does (the cases of its values are in the terminal companion's tests).
TEST(TrellowAppArguments, MaxRowsIsTheSharedOption) {
    SDesktopOptions options;
    CDesktopCommandLine commandLine;
    ASSERT_EQ(commandLine.ParseInto({"--max-rows", "5000"}, options), CCommandLine::kRun);
    EXPECT_EQ(options.nMaxRows, 5000);
    CDesktopCommandLine none;
    ASSERT_EQ(none.ParseInto({}, options), CCommandLine::kRun);
    // The options still held 5000 from the parse above. Arguments without the option set it back
    // to 0 and do not keep the old value.
    EXPECT_EQ(options.nMaxRows, 0);
    CDesktopCommandLine bad;
    // Zero is what the options hold when no limit is given, but typed as a value it is refused,
    // and the message names the option.
    EXPECT_EQ(bad.ParseInto({"--max-rows", "0"}, options), CCommandLine::kBadArgument);
    EXPECT_NE(bad.Error().find("--max-rows"), std::string::npos);
    EXPECT_NE(CDesktopCommandLine().HelpText().find("--max-rows N"), std::string::npos);
    // So is the bound of the command lines kept.
    ASSERT_EQ(CDesktopCommandLine().ParseInto({"--max-args-bytes", "8M"}, options),
              CCommandLine::kRun);
    // The suffix counts in powers of two: 8M is 8 * 1,048,576 = 8,388,608 bytes.
    EXPECT_EQ(options.nMaxArgsBytes, 8u << 20);
    ASSERT_EQ(none.ParseInto({}, options), CCommandLine::kRun);
    EXPECT_EQ(options.nMaxArgsBytes, CHistoryDetails::kDefaultMaxArgsBytes);
    EXPECT_NE(CDesktopCommandLine().HelpText().find("--max-args-bytes N"), std::string::npos);
}

}  // namespace
