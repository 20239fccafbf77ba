/*
 * Checks the timeline picture from the history's rows down to single pixels. Rows written to
 * CHistory reach the view through CHistoryModel, new and ended ones only at ShowChanges, and the
 * view turns them into bars whose place depends on its scale and on the clock. The tests set that
 * clock by hand, so the length of a running bar is known exactly. Keys, wheel and mouse are sent
 * as real Qt events. The last test puts the same view in its dialog, with the menu, the path
 * question and the error box replaced by functions.
 */
#include "app/qt/TimelineView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "app/qt/HistoryModel.h"
#include "app/qt/TimelineDlg.h"
#include "support/ScratchDir.h"

namespace {

// The zero point of the tests' times: the helpers add it, so the tests can speak in milliseconds
// from 0.
constexpr int64_t kT0 = int64_t{1800000000000};

// A history filled by hand as the tracker fills it; the views learn of it at
// ShowChanges.
class TimelineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads the member at each call, so a test moves the present by assigning m_nNowMs.
        m_view.SetClock([this] { return m_nNowMs; });
        m_view.resize(640, 320);
        m_view.SetModel(&m_model);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    }

    // Returns the new row's index, which End takes. A negative nParentPid means no parent: the
    // cast value is then meaningless and bHasParent says so.
    int Start(uint32_t dwPid, const std::string& strName, int64_t nStartMs, int nParentPid = -1,
              uint32_t dwUser = 1000) {
        SProcessDetails details;
        details.bHasParent = nParentPid >= 0;
        details.dwParentId = static_cast<uint32_t>(nParentPid);
        details.bHasUser = true;
        details.dwUserId = dwUser;
        return m_history.AddRow(dwPid, strName, details, SClockMs{kT0 + nStartMs, 0}, false);
    }

    void End(int nRow, int64_t nEndMs, SExitStatus exit) {
        m_history.EndRow(nRow, SClockMs{kT0 + nEndMs, 0}, exit);
    }

    static SExitStatus Code(int nCode) { return SExitStatus{SExitStatus::kCode, nCode}; }

    // The colour drawn at the middle of a row's bar.
    QColor ColourOf(int nRow) {
        const QRect rect = m_view.BarRect(nRow);
        if (rect.isEmpty()) {
            // An invalid colour equals no status colour, so a bar that is out of view fails the
            // comparison.
            return QColor();
        }
        return m_view.Picture().pixelColor(rect.center());
    }

    // The order matters: the model refers to the history and the view to the model, and members
    // are destroyed last to first.
    CHistory m_history;
    CHistoryModel m_model{m_history};
    CTimelineView m_view;
    int64_t m_nNowMs = kT0 + 10000;
};

TEST_F(TimelineViewTest, NewRowsAndEndsAppearColouredByHowTheyEnded) {
    Start(10, "/bin/sh", 0);
    Start(11, "/bin/true", 1000, 10);
    m_model.ShowChanges();
    m_view.ZoomToFit();
    ASSERT_EQ(m_view.Bars().size(), 2u);
    EXPECT_EQ(ColourOf(0), CTimelineView::StatusColour(ETimelineStatus::kRunning));
    EXPECT_EQ(ColourOf(1), CTimelineView::StatusColour(ETimelineStatus::kRunning));

    // Rows the tracker wrote but the views were not told of yet stay out.
    Start(12, "/bin/false", 2000, 10);
    Start(13, "/bin/sleep", 2500, 10);
    // The end of a row already in view waits for ShowChanges just as the new rows do.
    End(1, 3000, Code(0));
    EXPECT_EQ(m_view.Bars().size(), 2u);
    m_model.ShowChanges();
    End(2, 4000, Code(1));
    End(3, 5000, SExitStatus{SExitStatus::kSignal, 9});
    m_model.ShowChanges();
    ASSERT_EQ(m_view.Bars().size(), 4u);
    // The new bars may lie outside the old picture, and ColourOf can only sample a bar that is in
    // view.
    m_view.ZoomToFit();
    struct SCase {
        int nRow;
        ETimelineStatus eStatus;
    };
    const SCase kCases[] = {
        {0, ETimelineStatus::kRunning},
        {1, ETimelineStatus::kExitZero},
        {2, ETimelineStatus::kExitNonZero},
        {3, ETimelineStatus::kSignal},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.nRow);
        EXPECT_EQ(m_view.Bars()[static_cast<size_t>(c.nRow)].eStatus, c.eStatus);
        EXPECT_EQ(ColourOf(c.nRow), CTimelineView::StatusColour(c.eStatus));
    }
    // Each ended bar is as long as its process lived, in proportion.
    const double dMsPerPixel = m_view.Scale().MsPerPixel();
    // Row 2 lived from 2000 to 4000 and row 3 from 2500 to 5000. Two pixels are allowed for
    // rounding at the edges.
    EXPECT_NEAR(m_view.BarRect(2).width(), 2000 / dMsPerPixel, 2);
    EXPECT_NEAR(m_view.BarRect(3).width(), 2500 / dMsPerPixel, 2);
}

TEST_F(TimelineViewTest, RunningBarsGrowWithThePresent) {
    Start(10, "/bin/sh", 0);
    Start(11, "/bin/true", 0);
    End(1, 4000, Code(0));
    m_model.ShowChanges();
    // The present is the moment row 1 ended, so the running bar and the ended one start out
    // equally long.
    m_nNowMs = kT0 + 4000;
    m_view.ZoomToFit();
    // Away from the present, so that the picture stays where it is, and
    // small enough for the bar to double in view.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(&m_view, Qt::Key_Minus);
    }
    ASSERT_FALSE(m_view.IsFollowingPresent());
    const int nRunning = m_view.BarRect(0).width();
    const int nEnded = m_view.BarRect(1).width();
    EXPECT_NEAR(nRunning, nEnded, 1);
    m_nNowMs = kT0 + 8000;
    // Only the clock has moved, from 4000 to 8000 after the start. The bar doubles without a call
    // to ShowChanges.
    EXPECT_NEAR(m_view.BarRect(0).width(), 2 * nRunning, 2);
    EXPECT_EQ(m_view.BarRect(1).width(), nEnded);
    // Followed again, the present stays at the right edge.
    QTest::keyClick(&m_view, Qt::Key_End);
    const int nRight = m_view.BarRect(0).right();
    m_nNowMs = kT0 + 60000;
    // 52 more seconds have passed, yet the edge stays, because the picture moves along with the
    // present.
    EXPECT_NEAR(m_view.BarRect(0).right(), nRight, 1);
}

TEST_F(TimelineViewTest, DeletedRowsTakeTheirBarsAndTheSelectionMoves) {
    for (int i = 0; i < 4; ++i) {
        // One process after the other, half a second each: i = 2 is pid 22, from 2000 to 2500.
        End(Start(static_cast<uint32_t>(20 + i), "/bin/p" + std::to_string(i), i * 1000),
            i * 1000 + 500, Code(0));
    }
    m_model.ShowChanges();
    m_view.ZoomToFit();
    m_view.SelectRow(3);
    QSignalSpy chosen(&m_view, &CTimelineView::RowChosen);
    // The arguments are the first row and a count. Rows 0 and 1 go, so old row 2 (pid 22) becomes
    // row 0 and the selected row 3 becomes row 1. The view follows at once, without ShowChanges.
    m_history.DropRows(0, 2);
    ASSERT_EQ(m_view.Bars().size(), 2u);
    EXPECT_EQ(m_view.Bars()[0].dwPid, 22u);
    EXPECT_EQ(m_view.SelectedRow(), 1);
    EXPECT_EQ(m_view.LaneCount(), 2);
    QTest::keyClick(&m_view, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    // The signal carries the row's index as it is now, not the one it was selected by.
    EXPECT_EQ(chosen[0][0].toInt(), 1);
    // The selected row goes: nothing is selected.
    m_history.DropRows(1, 1);
    EXPECT_EQ(m_view.SelectedRow(), -1);
}

TEST_F(TimelineViewTest, ASelectedRowIsScrolledIntoViewAndOutlined) {
    for (int i = 0; i < 100; ++i) {
        // A hundred rows need more lines than the 320 pixel high view can show, so row 90 starts
        // out below the picture.
        End(Start(static_cast<uint32_t>(100 + i), "/bin/p", i * 100), i * 100 + 50, Code(0));
    }
    m_model.ShowChanges();
    m_view.ZoomToFit();
    ASSERT_TRUE(m_view.BarRect(90).isEmpty());
    m_view.SelectRow(90);
    const QRect rect = m_view.BarRect(90);
    ASSERT_FALSE(rect.isEmpty());
    // The outline lies outside the bar, one pixel above its top, so the status colour inside stays
    // whole.
    EXPECT_EQ(m_view.Picture().pixelColor(rect.center().x(), rect.top() - 1),
              m_view.palette().color(QPalette::Text));
    // Out of view across: the picture moves to it.
    QTest::keyClick(&m_view, Qt::Key_Home);
    // Zoomed in at the start of the history until row 10, which begins at 1000 ms, is past the
    // right edge.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&m_view, Qt::Key_Plus);
    }
    ASSERT_TRUE(m_view.BarRect(10).isEmpty());
    m_view.SelectRow(10);
    EXPECT_FALSE(m_view.BarRect(10).isEmpty());
}

TEST_F(TimelineViewTest, GroupedByProgramOrUserTheBarsShareLines) {
    // Three sh at once, then two after: three lines for sh; one for cc.
    for (int i = 0; i < 3; ++i) {
        // They start at 0, 10 and 20 and all end at 1000, so no two can share a line.
        End(Start(static_cast<uint32_t>(30 + i), "/bin/sh", i * 10, -1, 0), 1000, Code(0));
    }
    End(Start(40, "/usr/bin/cc", 50, -1, 1000), 1500, Code(0));
    End(Start(41, "/bin/sh", 2000, -1, 1000), 2500, Code(0));
    End(Start(42, "/bin/sh", 2600, -1, 1000), 2700, Code(0));
    m_model.ShowChanges();
    EXPECT_EQ(m_view.LaneCount(), 6);
    m_view.SetGrouping(ETimelineGrouping::kByProgram);
    // The later sh start at 2000 and 2600, after the first three have ended, and reuse one of
    // their lines: three for sh and one for cc.
    EXPECT_EQ(m_view.LaneCount(), 4);
    m_view.SetGrouping(ETimelineGrouping::kByUser);
    // Root's three sh; then cc and the two later sh of user 1000 on one line.
    EXPECT_EQ(m_view.LaneCount(), 4);
    m_view.ZoomToFit();
    // Row 3 is cc, ended at 1500, and row 5 the last sh, begun at 2600: the same line, hence the
    // same top.
    EXPECT_EQ(m_view.BarRect(5).top(), m_view.BarRect(3).top());
}

TEST_F(TimelineViewTest, WheelAndDragMoveThePictureAndAClickAfterADragChoosesNothing) {
    End(Start(10, "/bin/sh", 0), 8000, Code(0));
    m_model.ShowChanges();
    m_view.ZoomToFit();
    QSignalSpy chosen(&m_view, &CTimelineView::RowChosen);
    const QRect rectBefore = m_view.BarRect(0);
    const QPoint at = rectBefore.center();
    const int64_t nAtMs = m_view.Scale().ToMs(at.x());
    const double dMsPerPixel = m_view.Scale().MsPerPixel();
    // A notch forward zooms in around the pointer.
    QWheelEvent wheel(at, m_view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.viewport(), &wheel);
    // One notch, an angle of 120, divides the milliseconds per pixel by 1.25.
    EXPECT_DOUBLE_EQ(m_view.Scale().MsPerPixel() * 1.25, dMsPerPixel);
    // The time under the pointer may shift by one pixel's worth, plus a millisecond for rounding
    // to whole ones.
    EXPECT_NEAR(static_cast<double>(m_view.Scale().ToMs(at.x())), static_cast<double>(nAtMs),
                m_view.Scale().MsPerPixel() + 1);
    EXPECT_GT(m_view.BarRect(0).width(), rectBefore.width());
    // A drag 100 pixels to the right shows earlier times, and selects nothing.
    const double dOrigin = m_view.Scale().OriginMs();
    QTest::mousePress(m_view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(m_view.viewport(), at + QPoint(50, 0));
    QTest::mouseMove(m_view.viewport(), at + QPoint(100, 0));
    QTest::mouseRelease(m_view.viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(100, 0));
    // The content follows the pointer to the right, so the left edge moves back by 100 pixels'
    // worth of time.
    EXPECT_NEAR(m_view.Scale().OriginMs(), dOrigin - 100 * m_view.Scale().MsPerPixel(), 1);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(m_view.SelectedRow(), -1);
}

TEST(TimelineDlgTest, ThePictureInViewIsSavedAsAPngOrTheReasonShown) {
    CHistory history;
    CHistoryModel model(history);
    history.AddRow(10, "/bin/sh", SProcessDetails(), SClockMs{kT0, 0}, false);
    model.ShowChanges();
    CScratchDir dir;
    std::string strPath = dir.Path("timeline.png");
    std::vector<QString> vecErrors;
    CTimelineDlg::SSeams seams;
    QString strChoose = QStringLiteral("&Save picture as PNG...");
    // Stands in for the popup: it returns the entry whose text is strChoose, or null as for a menu
    // closed without a choice. strChoose is held by reference, so the test picks another entry
    // later by assigning it.
    seams.fnRunMenu = [&strChoose](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* pAction : menu.actions()) {
            if (pAction->text() == strChoose) {
                return pAction;
            }
        }
        return nullptr;
    };
    // Also by reference: changing strPath redirects the next save.
    seams.fnAskPicturePath = [&strPath](std::string& strChosen) {
        strChosen = strPath;
        return true;
    };
    seams.fnShowError = [&vecErrors](const QString& strText) { vecErrors.push_back(strText); };
    CTimelineDlg dlg(model, seams);
    // One second after the process began, so its running bar has a width to look at.
    dlg.View()->SetClock([] { return kT0 + 1000; });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.ShowContextMenu(QPoint(0, 0));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(strPath), "PNG"));
    // Picture and viewport are equally large, so the view's bar coordinates can be used on the
    // loaded image as they are.
    EXPECT_EQ(image.size(), dlg.View()->viewport()->size());
    const QRect rectBar = dlg.View()->BarRect(0);
    ASSERT_FALSE(rectBar.isEmpty());
    EXPECT_EQ(image.pixelColor(rectBar.center()),
              CTimelineView::StatusColour(ETimelineStatus::kRunning));
    EXPECT_TRUE(vecErrors.empty());

    // A folder that does not exist: the reason is shown, nothing written.
    strPath = dir.Path("none/timeline.png");
    dlg.OnSavePicture();
    ASSERT_EQ(vecErrors.size(), 1u);
    EXPECT_TRUE(vecErrors[0].contains(QString::fromStdString(strPath)));

    // The menu's other actions.
    dlg.View()->SetGrouping(ETimelineGrouping::kByProgram);
    strChoose = QStringLiteral("&Follow the present");
    // Zooming out leaves the present, which gives the menu entry something to restore.
    QTest::keyClick(dlg.View(), Qt::Key_Minus);
    ASSERT_FALSE(dlg.View()->IsFollowingPresent());
    dlg.ShowContextMenu(QPoint(0, 0));
    EXPECT_TRUE(dlg.View()->IsFollowingPresent());
}

}  // namespace
