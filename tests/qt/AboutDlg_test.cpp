/*
 * Drives the About box as a user would and checks its layout, links and closing keys. Expected
 * places are given in dialog units and converted by the dialog's own Units(), so they follow the
 * font in use. Instead of opening a browser or mail program, the links call the function from
 * Opener, which records each target in m_vecOpened. gtest builds a new fixture for each test, so
 * that record starts empty.
 */
#include "app/qt/AboutDlg.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <vector>

namespace {

class AboutDlgTest : public ::testing::Test {
protected:
    // The returned function captures the fixture, so a dialog holding it must not outlive the
    // test; here each dialog is a local of a test body.
    CHLinkCtrl::OpenerFn Opener() {
        return [this](const QString& strTarget) {
            m_vecOpened.push_back(strTarget);
            return true;
        };
    }

    // The label whose text is exactly strText, or null.
    static QLabel* FindLabel(const QWidget& dlg, const QString& strText) {
        // Searches nested children too and returns the first match.
        for (QLabel* pLabel : dlg.findChildren<QLabel*>()) {
            if (pLabel->text() == strText) {
                return pLabel;
            }
        }
        return nullptr;
    }

    // A text sits at its place, at least as large as the layout says and
    // large enough for its text, whatever the font.
    static void ExpectTextPlaced(const QLabel* pLabel, const QRect& place) {
        // The position must match exactly, while the size is only a lower limit, since a wide font
        // may need more room than the template gives.
        EXPECT_EQ(pLabel->pos(), place.topLeft()) << pLabel->text().toStdString();
        EXPECT_GE(pLabel->width(), place.width()) << pLabel->text().toStdString();
        EXPECT_GE(pLabel->height(), place.height()) << pLabel->text().toStdString();
        EXPECT_GE(pLabel->width(), pLabel->sizeHint().width()) << pLabel->text().toStdString();
    }

    std::vector<QString> m_vecOpened;
};

TEST_F(AboutDlgTest, LaysOutTheBoxFromDialogUnits) {
    CAboutDlg dlg(nullptr, Opener());
    dlg.show();
    const CDialogUnits& units = dlg.Units();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Trellow"));
    EXPECT_EQ(dlg.size(), units.ToPixels(212, 101));
    // Equal limits mean the user cannot resize the box.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dlg.OkButton()->isDefault());
    EXPECT_EQ(dlg.OkButton()->geometry(), units.ToPixels(155, 7, 50, 14));
    EXPECT_EQ(dlg.VersionLabel()->text(), QStringLiteral("Trellow Version 1.0\nNovember 2008"));
    ExpectTextPlaced(dlg.VersionLabel(), units.ToPixels(40, 10, 100, 20));
    // Two line breaks, so three lines of text.
    EXPECT_EQ(dlg.CopyrightLabel()->text().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(dlg.CopyrightLabel()->text().contains(QStringLiteral("Trellow")));
    ExpectTextPlaced(dlg.CopyrightLabel(), units.ToPixels(40, 45, 119, 25));

    QLabel* pWeb = FindLabel(dlg, QStringLiteral("Web:"));
    QLabel* pMail = FindLabel(dlg, QStringLiteral("e-mail:"));
    ASSERT_NE(pWeb, nullptr);
    ASSERT_NE(pMail, nullptr);
    ExpectTextPlaced(pWeb, units.ToPixels(40, 75, 18, 8));
    ExpectTextPlaced(pMail, units.ToPixels(40, 85, 21, 8));
    // The labels end before the links begin.
    EXPECT_LT(pMail->geometry().right(), dlg.MailLink()->x());
    // The labels may grow with the font, so this guards the gap: "Web:" spans units 40 to 58 and
    // "e-mail:" 40 to 61, while the links begin at 65. right() is the last pixel inside, so a link
    // may start on the very next one.
    EXPECT_LT(pWeb->geometry().right(), dlg.WebLink()->x());
    EXPECT_EQ(dlg.WebLink()->geometry(), units.ToPixels(65, 75, 127, 8));
    EXPECT_EQ(dlg.MailLink()->geometry(), units.ToPixels(65, 85, 127, 8));

    // The rule and the icon.
    bool bRuleFound = false;
    // QLabel derives from QFrame, so labels turn up here as well; the rule is told apart by its
    // geometry alone.
    for (QFrame* pFrame : dlg.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (pFrame->geometry() == units.ToPixels(40, 35, 155, 1)) {
            bRuleFound = true;
        }
    }
    EXPECT_TRUE(bRuleFound);
    bool bIconFound = false;
    for (QLabel* pLabel : dlg.findChildren<QLabel*>()) {
        // Only a label that shows an image has a pixmap, which singles out the icon among the text
        // labels.
        if (!pLabel->pixmap().isNull()) {
            bIconFound = true;
            EXPECT_EQ(pLabel->pos(), units.ToPixels(10, 45, 20, 20).topLeft());
        }
    }
    EXPECT_TRUE(bIconFound);
}

TEST_F(AboutDlgTest, ACaptureLineGoesBelowTheTemplateAsPlainText) {
    CAboutDlg plain(nullptr, Opener());
    // Without the third argument no capture label exists, so callers must expect null.
    EXPECT_EQ(plain.CaptureLabel(), nullptr);
    const QString strCapture = QStringLiteral("Capturing with <b>eBPF</b> and the polls");
    CAboutDlg dlg(nullptr, Opener(), strCapture);
    dlg.show();
    const CDialogUnits& units = dlg.Units();
    // The line makes the box 20 units taller, 121 instead of 101. It covers units 98 to 116, which
    // leaves 5 below the mail link's end at 93 and 5 above the edge.
    EXPECT_EQ(dlg.size(), units.ToPixels(212, 121));
    ASSERT_NE(dlg.CaptureLabel(), nullptr);
    EXPECT_EQ(dlg.CaptureLabel()->text(), strCapture);
    // By default QLabel guesses the format and would show the b tags as bold type; plain text
    // keeps them as written.
    EXPECT_EQ(dlg.CaptureLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.CaptureLabel()->geometry(), units.ToPixels(10, 98, 195, 18));
    // The template's controls keep their places.
    EXPECT_EQ(dlg.MailLink()->geometry(), units.ToPixels(65, 85, 127, 8));
    EXPECT_GT(dlg.CaptureLabel()->y(), dlg.MailLink()->geometry().bottom());
}

TEST_F(AboutDlgTest, LinksShowTheAddressesAndOpenTheirTargets) {
    CAboutDlg dlg(nullptr, Opener());
    dlg.show();
    const QString strWeb = CAboutDlg::WebAddress();
    const QString strMail = CAboutDlg::MailAddress();
    EXPECT_TRUE(strWeb.startsWith(QStringLiteral("http"))) << strWeb.toStdString();
    EXPECT_TRUE(strMail.contains(QLatin1Char('@'))) << strMail.toStdString();
    EXPECT_FALSE(strMail.startsWith(QStringLiteral("mailto:")));

    EXPECT_EQ(dlg.WebLink()->text(), strWeb);
    EXPECT_EQ(dlg.WebLink()->Target(), strWeb);
    EXPECT_EQ(dlg.MailLink()->text(), strMail);
    // The prefix belongs to the target only; the text on show is the bare address.
    EXPECT_EQ(dlg.MailLink()->Target(), QStringLiteral("mailto:") + strMail);

    // A position is given because mouseClick otherwise hits the centre, which in a link 127 units
    // wide may lie past the end of its text.
    QTest::mouseClick(dlg.WebLink(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseClick(dlg.MailLink(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // Comparing the whole vector also shows that each click opened its target exactly once and in
    // order.
    EXPECT_EQ(m_vecOpened, (std::vector<QString>{strWeb, QStringLiteral("mailto:") + strMail}));
    // Opening a link does not close the box.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.WebLink()->LinkState().State(), CLinkState::kVisited);
}

TEST_F(AboutDlgTest, EachOpeningStartsWithUnvisitedLinks) {
    {
        // This scope destroys the first dialog before the second is built, so a visited state that
        // outlived its dialog would show up below.
        CAboutDlg dlg(nullptr, Opener());
        dlg.show();
        QTest::mouseClick(dlg.WebLink(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        ASSERT_EQ(dlg.WebLink()->LinkState().State(), CLinkState::kVisited);
    }
    CAboutDlg dlg(nullptr, Opener());
    // Blue is the unvisited colour. It is checked without show(), so the constructor must already
    // have set it.
    EXPECT_EQ(dlg.WebLink()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(dlg.MailLink()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(AboutDlgTest, EnterAndEscClose) {
    struct SCase {
        Qt::Key eKey;
        int nResult;
    };
    for (const SCase& c :
         {SCase{Qt::Key_Return, QDialog::Accepted}, SCase{Qt::Key_Enter, QDialog::Accepted},
          SCase{Qt::Key_Escape, QDialog::Rejected}}) {
        // Each key gets a new dialog, because a closed one keeps its earlier result.
        CAboutDlg dlg(nullptr, Opener());
        dlg.show();
        QTest::keyClick(&dlg, c.eKey);
        // Needed beside the result: a QDialog starts with result 0, which equals Rejected, so for
        // Escape the result alone would not prove that the key did anything.
        EXPECT_FALSE(dlg.isVisible()) << c.eKey;
        EXPECT_EQ(dlg.result(), c.nResult) << c.eKey;
    }
    CAboutDlg dlg(nullptr, Opener());
    dlg.show();
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
