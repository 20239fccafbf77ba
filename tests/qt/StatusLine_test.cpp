/*
 * Feeds the status line a recording status and a count of lost events, and checks its text, its
 * tooltip and the warning button that opens a message box.
 */
#include "app/qt/StatusLine.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <vector>

namespace {

TEST(StatusLineTest, TheWarningShowsOnceEventsWereLostAndExplainsItself) {
    CStatusLine line;
    std::vector<QString> vecShown;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    // Takes the place of the modal box, which would block the test, and notes what it would have
    // shown.
    line.SetMessageRunner([&vecShown, &eIcon](QMessageBox& box) {
        vecShown.push_back(box.text());
        eIcon = box.icon();
    });
    line.show();
    // A child widget counts as visible only while its window is shown, so without this the check
    // for the hidden button would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    SRecordingStatus status;
    status.eMode = ECaptureMode::kKernelEvents;
    status.dProgramsPerSecond = 3.5;
    status.nRows = 1200;
    line.Show(status, "capturing with eBPF (starts, exits, details) and a poll every 250 ms", 0);
    EXPECT_EQ(line.TextLabel()->text(),
              QStringLiteral("kernel events (root) | 3.5 programs/s | 1,200 rows"));
    EXPECT_EQ(
        line.TextLabel()->toolTip(),
        QStringLiteral("capturing with eBPF (starts, exits, details) and a poll every 250 ms"));
    EXPECT_FALSE(line.LostButton()->isVisible());

    line.Show(status, "x", 4096);
    ASSERT_TRUE(line.LostButton()->isVisible());
    EXPECT_EQ(line.LostButton()->text(), QStringLiteral("4,096 events lost"));
    QTest::mouseClick(line.LostButton(), Qt::LeftButton);
    ASSERT_EQ(vecShown.size(), 1u);
    // The box gives the plain number, while the button groups its digits.
    EXPECT_TRUE(vecShown[0].startsWith(QStringLiteral("4096 process events were lost")))
        << vecShown[0].toStdString();
    EXPECT_EQ(eIcon, QMessageBox::Warning);
    // By keyboard too.
    line.LostButton()->setFocus();
    // Space presses a focused push button; a second noted text means the box was run again.
    QTest::keyClick(line.LostButton(), Qt::Key_Space);
    EXPECT_EQ(vecShown.size(), 2u);
}

}  // namespace
