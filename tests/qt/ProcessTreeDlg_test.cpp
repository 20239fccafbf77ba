#include "app/qt/ProcessTreeDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "app/qt/HistoryModel.h"
#include "app/qt/ProcessTreeModel.h"

namespace {

// A history of processes PID 1000 + i, each started a millisecond after the
// one before and still running; vecParents[i] is the row of i's parent.
void Fill(CHistory& history, CHistoryModel& model, const std::vector<int>& vecParents) {
    for (size_t i = 0; i < vecParents.size(); ++i) {
        SProcessDetails details;
        details.bHasParent = vecParents[i] >= 0;
        details.dwParentId = static_cast<uint32_t>(1000 + vecParents[i]);
        history.AddRow(static_cast<uint32_t>(1000 + i), "/bin/p" + std::to_string(i), details,
                       SClockMs{int64_t{1800000000000} + static_cast<int64_t>(i), 0}, false);
    }
    model.ShowChanges();
}

// Each line as "depth name": what the window shows, branches aside.
std::vector<std::string> Lines(const CProcessTreeModel& model) {
    std::vector<std::string> vecLines;
    for (int nLine = 0; nLine < model.rowCount(); ++nLine) {
        vecLines.push_back(std::to_string(model.Depth(nLine)) + " " +
                           model.data(model.index(nLine, 0)).toString().toStdString());
    }
    return vecLines;
}

class ProcessTreeDlgTest : public ::testing::Test {
protected:
    void Open(const std::vector<int>& vecParents) {
        Fill(m_history, m_model, vecParents);
        m_dlg.Build(m_model);
        m_dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg));
        m_pView = m_dlg.View();
        m_pModel = m_dlg.Model();
        ASSERT_NE(m_pModel, nullptr);
    }

    void Key(int nLine, Qt::Key key) {
        m_pView->setCurrentIndex(m_pModel->index(nLine, 1));
        QTest::keyClick(m_pView, key);
    }

    // Where the branch mark of a line is drawn: before its name, one
    // indentation a level.
    QPoint BranchMark(int nLine) const {
        const QRect cell = m_pView->visualRect(m_pModel->index(nLine, 0));
        const int nIndent = m_pView->style()->pixelMetric(QStyle::PM_TreeViewIndentation);
        return QPoint(cell.left() + m_pModel->Depth(nLine) * nIndent + nIndent / 2,
                      cell.center().y());
    }

    CHistory m_history;
    CHistoryModel m_model{m_history};
    CProcessTreeDlg m_dlg;
    QTableView* m_pView = nullptr;
    CProcessTreeModel* m_pModel = nullptr;
};

TEST_F(ProcessTreeDlgTest, RowsOpenAndCloseByKeyAndByTheirBranchMark) {
    // 0 -> 1 -> 2, 0 -> 3, 4 alone.
    Open({-1, 0, 1, 0, -1});
    const std::vector<std::string> vecAll = {"0 /bin/p0", "1 /bin/p1", "2 /bin/p2", "1 /bin/p3",
                                             "0 /bin/p4"};
    EXPECT_EQ(Lines(*m_pModel), vecAll);
    EXPECT_EQ(m_pModel->data(m_pModel->index(1, 1)).toString(), QStringLiteral("1001"));

    Key(1, Qt::Key_Left);
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "1 /bin/p3", "0 /bin/p4"}));
    EXPECT_EQ(m_pModel->data(m_pModel->index(1, 0), CProcessTreeModel::kBranchRole).toInt(),
              CProcessTreeModel::kClosed);
    // Left on a closed row goes to its parent, Right on an open one to its
    // first child.
    Key(1, Qt::Key_Left);
    EXPECT_EQ(m_pView->currentIndex().row(), 0);
    Key(0, Qt::Key_Minus);
    EXPECT_EQ(Lines(*m_pModel), (std::vector<std::string>{"0 /bin/p0", "0 /bin/p4"}));
    // Opened again, it shows its children as they were: p1 still closed.
    Key(0, Qt::Key_Plus);
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "1 /bin/p3", "0 /bin/p4"}));
    Key(0, Qt::Key_Right);
    EXPECT_EQ(m_pView->currentIndex().row(), 1);
    Key(0, Qt::Key_Asterisk);
    EXPECT_EQ(Lines(*m_pModel), vecAll);

    // A click on the branch mark closes and opens; a click on the name does
    // neither, and a leaf's place does nothing.
    QTest::mouseClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, BranchMark(0));
    EXPECT_EQ(Lines(*m_pModel), (std::vector<std::string>{"0 /bin/p0", "0 /bin/p4"}));
    QTest::mouseClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, BranchMark(0));
    EXPECT_EQ(Lines(*m_pModel), vecAll);
    QTest::mouseClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      m_pView->visualRect(m_pModel->index(0, 1)).center());
    QTest::mouseClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, BranchMark(2));
    EXPECT_EQ(Lines(*m_pModel), vecAll);

    // A double-click on a process chooses its row.
    QSignalSpy chosen(&m_dlg, &CProcessTreeDlg::RowChosen);
    // As the system sends one: a click, then the second press as a double-click.
    const QPoint at = m_pView->visualRect(m_pModel->index(3, 1)).center();
    QTest::mouseClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(m_pView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 3);
}

TEST_F(ProcessTreeDlgTest, AChainThirtyThousandDeepOpensToItsDeepestProcess) {
    constexpr int kDepth = 30000;
    std::vector<int> vecParents(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        vecParents[static_cast<size_t>(i)] = i - 1;
    }
    Open(vecParents);
    QSignalSpy chosen(&m_dlg, &CProcessTreeDlg::RowChosen);
    ASSERT_EQ(m_pModel->rowCount(), kDepth);
    EXPECT_EQ(m_pModel->Depth(kDepth - 1), kDepth - 1);

    // Closed at the top, then everything below it opened again.
    Key(0, Qt::Key_Left);
    ASSERT_EQ(m_pModel->rowCount(), 1);
    Key(0, Qt::Key_Asterisk);
    ASSERT_EQ(m_pModel->rowCount(), kDepth);
    // To the deepest, shown and painted, and chosen.
    QTest::keyClick(m_pView, Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(m_pView->currentIndex().row(), kDepth - 1);
    QApplication::processEvents();
    EXPECT_EQ(m_pModel->data(m_pModel->index(kDepth - 1, 1)).toString(),
              QString::number(1000 + kDepth - 1));
    QTest::keyClick(m_pView, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), kDepth - 1);
    // Its parent is the line above.
    QTest::keyClick(m_pView, Qt::Key_Left);
    EXPECT_EQ(m_pView->currentIndex().row(), kDepth - 2);
}

}  // namespace
