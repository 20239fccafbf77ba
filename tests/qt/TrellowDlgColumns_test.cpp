// The history list's column widths: shared out so that the shown columns'
// texts fit the window, the Process and Command line columns giving way
// first; every width kept from one run to the next; a user's drag left alone
// by the polls.
#include <gtest/gtest.h>

#include <memory>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/qt/ColumnFit.h"
#include "app/qt/FindBar.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/TrellowDlg.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "util/TimeStamp.h"

namespace {

// Time stands still, so the texts of the time columns, and with them the widths they need, do not
// change from poll to poll.
CTimeStamp FakeNow() {
    return CTimeStamp(2008, 11, 19, 14, 5, 9, 0);
}

// The list shows the history columns first and the detail columns after them, so a detail's column
// is kFirstDetail plus its own index.
constexpr int kFirstDetail = CHistoryModel::kFirstDetailColumn;
constexpr int kCommandLine = kFirstDetail + kDetailCommandLine;
constexpr int kColumnCount = kHistoryColumnCount + kDetailColumnCount;

// The two columns that may be cut short. The tests ask a least width of 60 units of them, and room
// for the whole text of the others.
bool IsPath(int nColumn) {
    return nColumn == CHistoryModel::kColumnProcess || nColumn == kCommandLine;
}

class TrellowDlgColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock, timer and empty settings must be in place before the first dialog is made, since
        // it starts with whatever widths it finds stored.
        CTimeStamp::SetClock(&FakeNow);
        CWinTimer::UseThreadTimer(&m_timer);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    void TearDown() override {
        // The dialog goes first, while the fake timer and clock it works with are still installed.
        // The settings are cleared last, so that anything it stored is gone for the next test.
        m_pDlg.reset();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    // Ends the previous dialog before building the next, as a restart of the program would;
    // references to the earlier one are invalid after the call.
    CTrellowDlg& MakeDialog() {
        m_pDlg.reset();
        STrellowDlgSeams seams;
        seams.pSource = &m_source;
        seams.pSaveUi = &m_saveUi;
        seams.fnHidingHidepid = [] { return std::string(); };
        seams.fnNowMs = [] { return uint64_t{0}; };
        m_pDlg = std::make_unique<CTrellowDlg>(seams);
        m_pDlg->show();
        // EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
        return *m_pDlg;
    }

    // Serves nCount processes of long paths and longer command lines, pids
    // from nFirstPid, and polls.
    void ServeAndPoll(uint32_t nFirstPid, int nCount, const std::string& strDir) {
        // The processes served before stay in the list, so a further call only adds new ones and
        // does not make the old ones look ended.
        std::vector<CProcessInfo> vecProcesses = m_vecServed;
        for (int n = 0; n < nCount; ++n) {
            const uint32_t nPid = nFirstPid + static_cast<uint32_t>(n);
            const std::string strPath = strDir + "/tool" + std::to_string(nPid);
            vecProcesses.emplace_back(strPath, nPid);
            SProcessDetails details;
            details.bHasParent = true;
            details.dwParentId = 1;
            details.bHasUser = true;
            details.strUserName = "ann";
            details.bHasArgs = true;
            // The arguments are divided by NUL bytes. They are built as one-character strings,
            // because the literal "\0" would be added as an empty C string.
            details.strArgs = strPath + std::string(1, '\0') + "--input" + std::string(1, '\0') +
                              strDir + "/data/input-file-" + std::to_string(nPid) + ".txt" +
                              std::string(1, '\0') + "--verbose";
            // Filled in before the timer fires, so that the poll finds the details together with
            // the process.
            m_source.m_mapDetails[nPid] = details;
        }
        m_vecServed = vecProcesses;
        m_source.ServeProcesses(vecProcesses);
        // Runs the poll at once, without waiting for a real period.
        m_timer.FireAll();
    }

    void ShowEveryDetail(CTrellowDlg& dlg) {
        for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
            dlg.ShowDetailColumn(nDetail, true);
        }
        // Lets the events posted by the changed columns run before a test reads widths.
        QCoreApplication::processEvents();
    }

    // The widest text the list shows in a column, with the margins a cell
    // draws around it, and its heading's.
    static int WidestText(const QTableView& view, int nColumn) {
        // On each side the style's focus margin and one more pixel: a margin of 2 gives 2 * (2 +
        // 1) = 6.
        const int nMargins =
            2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
        int nWidest = 0;
        for (int nRow = 0; nRow < view.model()->rowCount(); ++nRow) {
            const QModelIndex index = view.model()->index(nRow, nColumn);
            QFont font = view.font();
            // A cell may bring a font of its own, whose text can be wider than in the view's font.
            if (index.data(Qt::FontRole).isValid()) {
                font = index.data(Qt::FontRole).value<QFont>();
            }
            nWidest = std::max(
                nWidest, QFontMetrics(font).horizontalAdvance(index.data().toString()) + nMargins);
        }
        return nWidest;
    }

    // The bare width of the heading's text in the header's font, without margins, so it serves as
    // a lower bound.
    static int Heading(const QTableView& view, int nColumn) {
        return view.horizontalHeader()->fontMetrics().horizontalAdvance(
            view.model()->headerData(nColumn, Qt::Horizontal).toString());
    }

    static int ShownWidth(const QHeaderView& header) {
        int nTotal = 0;
        for (int nColumn = 0; nColumn < header.count(); ++nColumn) {
            nTotal += header.isSectionHidden(nColumn) ? 0 : header.sectionSize(nColumn);
        }
        return nTotal;
    }

    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    std::vector<CProcessInfo> m_vecServed;
    // Declared after the fakes it holds pointers to, and so destroyed before them.
    std::unique_ptr<CTrellowDlg> m_pDlg;
};

const std::string kLongDir = "/opt/vendor/toolchains/x86_64-linux-gnu/libexec/build-helpers";

TEST_F(TrellowDlgColumnsTest, TheFiveDetailColumnsFitAWideWindowWithoutAScrollBar) {
    CTrellowDlg& dlg = MakeDialog();
    dlg.resize(1560, dlg.height());
    ServeAndPoll(100, 20, kLongDir);
    ShowEveryDetail(dlg);
    QTableView* pView = dlg.HistoryView();
    const QHeaderView* pHeader = pView->horizontalHeader();
    EXPECT_EQ(pHeader->hiddenSectionCount(), 0);
    // A maximum of 0 means there is nothing to scroll to.
    EXPECT_EQ(pView->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(ShownWidth(*pHeader), pView->viewport()->width());
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
        const int nWidth = pHeader->sectionSize(nColumn);
        EXPECT_GE(nWidth, Heading(*pView, nColumn)) << nColumn;
        if (IsPath(nColumn)) {
            EXPECT_GE(nWidth, dlg.Units().ToPixelsX(60)) << nColumn;
        } else {
            // The other columns' texts fit whole.
            EXPECT_GE(nWidth, WidestText(*pView, nColumn)) << nColumn;
        }
    }
    // A path that does not fit keeps its start and its end.
    EXPECT_EQ(pView->textElideMode(), Qt::ElideMiddle);
    // Widths that the dialog shares out itself must not pass for a user's drag.
    EXPECT_FALSE(dlg.ColumnFit()->UserSized());
}

TEST_F(TrellowDlgColumnsTest, ANarrowWindowTakesTheRoomFromProcessAndCommandLineFirst) {
    CTrellowDlg& dlg = MakeDialog();
    ServeAndPoll(100, 20, kLongDir);
    QTableView* pView = dlg.HistoryView();
    // Wide enough for every column but the two paths' whole texts.
    int nOthers = 0;
    dlg.resize(1560, dlg.height());
    ShowEveryDetail(dlg);
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
        nOthers += IsPath(nColumn) ? 0 : pView->horizontalHeader()->sectionSize(nColumn);
    }
    // The widths in the wide window, against which the columns other than the two paths are
    // compared after shrinking.
    const std::vector<int> vecWide = dlg.ColumnFit()->Widths();
    // The others' full widths, the least width of both paths, what the dialog adds around the
    // list, a scroll bar and the frame. The last 80 pixels are spare room, far too little for the
    // paths' whole texts.
    const int nNarrow = nOthers + 2 * dlg.Units().ToPixelsX(60) + (dlg.width() - pView->width()) +
                        pView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                        2 * pView->frameWidth() + 80;
    dlg.resize(nNarrow, dlg.height());
    // Shown again, the columns are shared in the narrower room.
    dlg.ShowDetailColumn(kDetailExit, false);
    dlg.ShowDetailColumn(kDetailExit, true);
    QCoreApplication::processEvents();
    const QHeaderView* pHeader = pView->horizontalHeader();
    EXPECT_EQ(pView->horizontalScrollBar()->maximum(), 0);
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
        const int nWidth = pHeader->sectionSize(nColumn);
        if (IsPath(nColumn)) {
            EXPECT_LT(nWidth, WidestText(*pView, nColumn)) << nColumn;
            EXPECT_GE(nWidth, dlg.Units().ToPixelsX(60)) << nColumn;
        } else {
            // Exactly as wide as before: the whole loss was taken from the two path columns.
            EXPECT_EQ(nWidth, vecWide[static_cast<size_t>(nColumn)]) << nColumn;
            EXPECT_GE(nWidth, WidestText(*pView, nColumn)) << nColumn;
        }
    }
}

TEST_F(TrellowDlgColumnsTest, EveryColumnsWidthShownOrHiddenIsRestoredOnTheNextStart) {
    std::vector<int> vecWidths;
    {
        CTrellowDlg& dlg = MakeDialog();
        ShowEveryDetail(dlg);
        // Hidden, the User column keeps its width.
        dlg.ShowDetailColumn(kDetailUser, false);
        QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
        for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
            if (!pHeader->isSectionHidden(nColumn)) {
                // A different width for each column (column 2 gets 104, column 3 gets 111), so
                // that widths restored to the wrong column would show.
                pHeader->resizeSection(nColumn, 90 + 7 * nColumn);
            }
        }
        vecWidths = dlg.ColumnFit()->Widths();
        // The header reports 0 for a hidden section, so the width must come from ColumnFit, which
        // remembers it.
        EXPECT_GT(vecWidths[kFirstDetail + kDetailUser], 0);
        // Closes the dialog as the user would; the next one has to find these widths in the
        // settings.
        dlg.accept();
    }
    CTrellowDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.ColumnFit()->Widths(), vecWidths);
    const QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
    EXPECT_TRUE(pHeader->isSectionHidden(kFirstDetail + kDetailUser));
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
        if (!pHeader->isSectionHidden(nColumn)) {
            EXPECT_EQ(pHeader->sectionSize(nColumn), vecWidths[static_cast<size_t>(nColumn)])
                << nColumn;
        }
    }
    // Polls leave the widths of the last run alone, and so does the find
    // bar's filter, which puts another model under the list.
    ServeAndPoll(100, 20, kLongDir);
    dlg.OnFind();
    dlg.FindBar()->TextEdit()->setText(QStringLiteral("tool"));
    // Makes sure the filter's model really is in place, or the checks that follow would prove
    // nothing about it.
    EXPECT_NE(dlg.HistoryView()->model(), &dlg.Model());
    EXPECT_EQ(dlg.ColumnFit()->Widths(), vecWidths);
    EXPECT_EQ(dlg.HistoryView()->horizontalHeader()->sectionSize(kCommandLine),
              vecWidths[kCommandLine]);

    // The list of four widths an older run kept is taken too.
    dlg.reject();
    QSettings settings(QStringLiteral("Trellow"), QStringLiteral("Trellow"));
    // One width for each of the columns 0 to 3, so column 1 gets 301 and column 3 gets 171.
    settings.setValue(QStringLiteral("window/columnWidths"), QVariantList{81, 301, 161, 171});
    settings.sync();
    CTrellowDlg& dlgOld = MakeDialog();
    EXPECT_EQ(dlgOld.HistoryView()->horizontalHeader()->sectionSize(1), 301);
    EXPECT_EQ(dlgOld.HistoryView()->horizontalHeader()->sectionSize(3), 171);
}

TEST_F(TrellowDlgColumnsTest, PollsWidenToNewTextsUntilTheUserDragsAColumn) {
    CTrellowDlg& dlg = MakeDialog();
    dlg.resize(1560, dlg.height());
    // Short paths such as /bin/tool100 leave the Process column room to grow.
    ServeAndPoll(100, 3, "/bin");
    dlg.ShowDetailColumn(kDetailUser, true);
    QHeaderView* pHeader = dlg.HistoryView()->horizontalHeader();
    const int nShort = pHeader->sectionSize(CHistoryModel::kColumnProcess);
    // The filter's model in between does not count as a drag.
    dlg.OnFind();
    dlg.FindBar()->TextEdit()->setText(QStringLiteral("tool"));
    QTest::keyClick(dlg.FindBar()->TextEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.ColumnFit()->UserSized());

    // A longer path that came with a poll widens its column.
    ServeAndPoll(200, 1, kLongDir);
    const int nLong = pHeader->sectionSize(CHistoryModel::kColumnProcess);
    EXPECT_GT(nLong, nShort);
    EXPECT_GE(nLong, WidestText(*dlg.HistoryView(), CHistoryModel::kColumnProcess));

    // Dragged by the user's mouse on the column's right edge, it stays.
    const int nEdge = pHeader->sectionViewportPosition(CHistoryModel::kColumnProcess) + nLong - 1;
    const int nY = pHeader->height() / 2;
    QTest::mousePress(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(nEdge, nY));
    QTest::mouseMove(pHeader->viewport(), QPoint(nEdge - 50, nY));
    QTest::mouseRelease(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(nEdge - 50, nY));
    const int nDragged = pHeader->sectionSize(CHistoryModel::kColumnProcess);
    // Asserted, since without a drag that took effect the checks below would have no meaning.
    ASSERT_LT(nDragged, nLong);
    EXPECT_TRUE(dlg.ColumnFit()->UserSized());
    // Longer than any path so far: it would widen the column if polls still shared the widths out.
    ServeAndPoll(300, 1, kLongDir + "/and/deeper/still/than/before");
    EXPECT_EQ(pHeader->sectionSize(CHistoryModel::kColumnProcess), nDragged);

    // Showing a column shares the widths out again.
    dlg.ShowDetailColumn(kDetailExit, true);
    // The drag is forgotten, and the column is again wide enough for its longest text.
    EXPECT_FALSE(dlg.ColumnFit()->UserSized());
    EXPECT_GE(pHeader->sectionSize(CHistoryModel::kColumnProcess),
              WidestText(*dlg.HistoryView(), CHistoryModel::kColumnProcess));
}

}  // namespace
