/*
 * Drives a link widget with synthetic mouse moves and clicks and checks its colour, its hold on
 * the mouse and the targets passed to its opener. The fixture builds a fresh window and link for
 * each test, and its opener records the target and answers with a flag the test may change. Events
 * are delivered synchronously, so results can be read right after each step.
 */
#include "util/qt/HLinkCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <vector>

namespace {

const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);

// A shown window holding one link, with an opener whose answer the test sets.
class HLinkCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pWindow = std::make_unique<QWidget>();
        m_pWindow->resize(300, 100);
        // The parent window owns the link, so m_pLink is a plain pointer that is valid only while
        // m_pWindow lives.
        m_pLink =
            new CHLinkCtrl(QStringLiteral("example.org"), QStringLiteral("https://example.org/"),
                           m_pWindow.get(), [this](const QString& strTarget) {
                               m_vecOpened.push_back(strTarget);
                               return m_bOpenSucceeds;
                           });
        m_pLink->setGeometry(20, 20, 120, 16);
        m_pWindow->show();
    }

    void TearDown() override {
        // The mouse grab is shared by the whole application, so a test that stops while hovering
        // must not leave it to the next one.
        if (QWidget::mouseGrabber() != nullptr) {
            QWidget::mouseGrabber()->releaseMouse();
        }
    }

    // A move as the window system delivers it to the link: the link gets
    // every move while it holds the mouse, so positions outside it count.
    void MoveTo(const QPoint& pos) {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(m_pLink->mapToGlobal(pos)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_pLink, &event);
    }
    void MoveInside() { MoveTo(QPoint(5, 5)); }
    void MoveOutside() { MoveTo(QPoint(m_pLink->width() + 10, 5)); }
    void Click(Qt::MouseButton button = Qt::LeftButton) {
        // Sends a press and a release but no move, so a click alone does not start a hover.
        QTest::mouseClick(m_pLink, button, Qt::NoModifier, QPoint(5, 5));
    }

    QColor DrawnColor() const { return m_pLink->palette().color(QPalette::WindowText); }
    bool Grabbing() const { return QWidget::mouseGrabber() == m_pLink; }

    std::unique_ptr<QWidget> m_pWindow;
    CHLinkCtrl* m_pLink = nullptr;
    // Read by the opener at each call, so a test can change it after SetUp has built the link.
    bool m_bOpenSucceeds = true;
    std::vector<QString> m_vecOpened;
};

TEST_F(HLinkCtrlTest, LooksLikeALinkToItsOwnTarget) {
    EXPECT_EQ(m_pLink->text(), QStringLiteral("example.org"));
    EXPECT_EQ(m_pLink->Target(), QStringLiteral("https://example.org/"));
    EXPECT_TRUE(m_pLink->font().underline());
    EXPECT_EQ(m_pLink->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(DrawnColor(), kBlue);
    // Plain text keeps a caption that looks like markup from being rendered as such.
    EXPECT_EQ(m_pLink->textFormat(), Qt::PlainText);
}

TEST_F(HLinkCtrlTest, HoverTurnsRedAndHoldsTheMouseUntilThePointerLeaves) {
    MoveInside();
    EXPECT_EQ(DrawnColor(), kRed);
    EXPECT_TRUE(Grabbing());
    MoveInside();  // still inside: nothing changes
    // The second move must not save the state again: it would store the hover state, and leaving
    // would then restore red instead of blue.
    EXPECT_EQ(m_pLink->LinkState().SavedState(), CLinkState::kNormal);
    EXPECT_TRUE(Grabbing());

    MoveOutside();
    EXPECT_EQ(DrawnColor(), kBlue);
    EXPECT_FALSE(Grabbing());
    MoveOutside();
    EXPECT_EQ(DrawnColor(), kBlue);
}

TEST_F(HLinkCtrlTest, RightAndBottomEdgesLieOutside) {
    // The link is 120 by 16, so (119, 15) is the last point inside, while x = 120 or y = 16 is
    // already outside.
    MoveTo(QPoint(m_pLink->width() - 1, m_pLink->height() - 1));
    EXPECT_EQ(DrawnColor(), kRed);
    MoveTo(QPoint(m_pLink->width(), 0));
    EXPECT_EQ(DrawnColor(), kBlue);
    MoveTo(QPoint(0, 0));
    EXPECT_EQ(DrawnColor(), kRed);
    MoveTo(QPoint(0, m_pLink->height()));
    EXPECT_EQ(DrawnColor(), kBlue);
    MoveTo(QPoint(-1, 0));
    EXPECT_EQ(DrawnColor(), kBlue);
}

TEST_F(HLinkCtrlTest, SuccessfulClickOpensTheTargetAndTurnsPurple) {
    Click();
    ASSERT_EQ(m_vecOpened.size(), 1u);
    EXPECT_EQ(m_vecOpened[0], QStringLiteral("https://example.org/"));
    EXPECT_EQ(DrawnColor(), kPurple);

    // A later hover is red and ends in purple again.
    MoveInside();
    EXPECT_EQ(DrawnColor(), kRed);
    MoveOutside();
    EXPECT_EQ(DrawnColor(), kPurple);
    EXPECT_FALSE(Grabbing());
}

TEST_F(HLinkCtrlTest, ClickWhileHoveringVisitsAndFreesTheMouse) {
    MoveInside();
    Click();
    EXPECT_EQ(DrawnColor(), kPurple);
    // Clicks elsewhere must not keep reaching the link.
    EXPECT_FALSE(Grabbing());
    MoveOutside();
    EXPECT_EQ(DrawnColor(), kPurple);
    // Back inside: hover again, saving the visited state.
    MoveInside();
    EXPECT_EQ(DrawnColor(), kRed);
    EXPECT_EQ(m_pLink->LinkState().SavedState(), CLinkState::kVisited);
    EXPECT_TRUE(Grabbing());
    MoveOutside();
    EXPECT_EQ(DrawnColor(), kPurple);
    EXPECT_FALSE(Grabbing());
}

TEST_F(HLinkCtrlTest, FailedOpenChangesNoColour) {
    m_bOpenSucceeds = false;
    Click();
    // The opener was still called once; only its false answer keeps the link from counting as
    // visited.
    EXPECT_EQ(m_vecOpened.size(), 1u);
    EXPECT_EQ(DrawnColor(), kBlue);

    MoveInside();
    Click();
    EXPECT_EQ(DrawnColor(), kRed);
    // A failed click leaves the hover running, and the grab must stay with it: without it, the
    // move that ends the hover would not reach the link.
    EXPECT_TRUE(Grabbing());
    MoveOutside();
    EXPECT_EQ(DrawnColor(), kBlue);
}

TEST_F(HLinkCtrlTest, OnlyTheLeftButtonOpens) {
    Click(Qt::RightButton);
    Click(Qt::MiddleButton);
    EXPECT_TRUE(m_vecOpened.empty());
    EXPECT_EQ(DrawnColor(), kBlue);
}

TEST_F(HLinkCtrlTest, HidingEndsTheHover) {
    MoveInside();
    ASSERT_TRUE(Grabbing());
    // A hidden link gets no move that would end the hover, so hiding itself has to restore the
    // colour and free the mouse.
    m_pLink->hide();
    EXPECT_FALSE(Grabbing());
    EXPECT_EQ(DrawnColor(), kBlue);
}

// Stands outside the fixture because it deletes the link itself, which would leave the fixture's
// m_pLink dangling.
TEST(HLinkCtrlStandalone, DestroyingAHoveringLinkFreesTheMouse) {
    QWidget window;
    auto* pLink = new CHLinkCtrl(QStringLiteral("a"), QStringLiteral("b"), &window,
                                 [](const QString&) { return true; });
    pLink->setGeometry(0, 0, 50, 20);
    window.show();
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(pLink->mapToGlobal(QPoint(2, 2))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pLink, &move);
    ASSERT_EQ(QWidget::mouseGrabber(), pLink);
    // Deleting a child also removes it from its parent, so the window does not delete it a second
    // time at the end of the scope.
    delete pLink;
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

}  // namespace
