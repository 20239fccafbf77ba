#include "app/qt/ProcessTreeDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/ProcessTreeModel.h"

namespace {

// Appends processes PID 1000 + i, i the row's id (its place when no row was
// dropped), each started a millisecond after the one before and still
// running; vecParents holds the i of each one's parent, vecNames its name
// where given.
void Add(CHistory& history, CHistoryModel& model, const std::vector<int>& vecParents,
         const std::vector<std::string>& vecNames = {}) {
    for (size_t i = 0; i < vecParents.size(); ++i) {
        const auto nPlace = static_cast<int64_t>(history.RowIds().IssuedCount());
        const std::string strName =
            i < vecNames.size() ? vecNames[i] : "/bin/p" + std::to_string(nPlace);
        SProcessDetails details;
        details.bHasParent = vecParents[i] >= 0;
        details.dwParentId = static_cast<uint32_t>(1000 + vecParents[i]);
        history.AddRow(static_cast<uint32_t>(1000 + nPlace), strName, details,
                       SClockMs{int64_t{1800000000000} + nPlace, 0}, false);
    }
    // One batch, as a poll shows it.
    model.ShowChanges();
}

void Fill(CHistory& history, CHistoryModel& model, const std::vector<int>& vecParents) {
    Add(history, model, vecParents);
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

    // A child of the deepest joins below it while the window is open.
    Add(m_history, m_model, {kDepth - 1});
    ASSERT_EQ(m_pModel->rowCount(), kDepth + 1);
    EXPECT_EQ(m_pModel->Depth(kDepth), kDepth);
    EXPECT_EQ(m_pView->currentIndex().row(), kDepth - 2);
}

TEST_F(ProcessTreeDlgTest, AnEndAndItsExitStatusArrivingAfterTheTreeOpenedShowThere) {
    Open({-1, 0, 0});
    const int nEnd = 3;
    const int nExit = 5;
    ASSERT_EQ(CProcessTreeModel::Columns()[nEnd], CHistory::kColumnEnd);
    ASSERT_EQ(CProcessTreeModel::Columns()[nExit], kHistoryColumnCount + kDetailExit);
    EXPECT_EQ(m_pModel->data(m_pModel->index(2, nEnd)).toString(), QString());
    QSignalSpy changed(m_pModel, &QAbstractItemModel::dataChanged);

    // p2 ends by a signal, then p1 with a code, in one poll.
    m_history.EndRow(2, SClockMs{1800000001500, 0}, {SExitStatus::kSignal, 9});
    m_history.EndRow(1, SClockMs{1800000002000, 0}, {SExitStatus::kCode, 3});
    m_model.ShowChanges();

    // The views are told of the lines, so they paint them again.
    ASSERT_FALSE(changed.isEmpty());
    const QModelIndex first = changed.last()[0].toModelIndex();
    const QModelIndex last = changed.last()[1].toModelIndex();
    EXPECT_LE(first.row(), 1);
    EXPECT_GE(last.row(), 2);
    EXPECT_LE(first.column(), nEnd);
    EXPECT_GE(last.column(), nExit);
    EXPECT_EQ(m_pModel->data(m_pModel->index(1, nEnd)).toString(),
              QStringLiteral("2027/01/15 08:00:02"));
    EXPECT_EQ(m_pModel->data(m_pModel->index(1, nExit)).toString(), QStringLiteral("exit 3"));
    EXPECT_EQ(m_pModel->data(m_pModel->index(2, nEnd)).toString(),
              QStringLiteral("2027/01/15 08:00:01"));
    EXPECT_EQ(m_pModel->data(m_pModel->index(2, nExit)).toString(), QStringLiteral("signal 9"));
    EXPECT_EQ(m_pModel->data(m_pModel->index(0, nEnd)).toString(), QString());
}

TEST_F(ProcessTreeDlgTest, NewProcessesJoinUnderTheirParentsKeepingOpenRowsAndSelection) {
    // 0 -> 1 -> 2, 0 -> 3, 4 alone.
    Open({-1, 0, 1, 0, -1});
    Key(1, Qt::Key_Left);
    m_pView->setCurrentIndex(m_pModel->index(2, 1));
    ASSERT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "1 /bin/p3", "0 /bin/p4"}));
    QSignalSpy reset(m_pModel, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_pModel, &QAbstractItemModel::rowsInserted);

    // One poll's batch: 5 under 0 (open), 6 under 2 (inside closed 1), 7
    // under 4 (which had no child), 8 under 7, 9 alone.
    Add(m_history, m_model, {0, 2, 4, 7, -1});
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "1 /bin/p3", "1 /bin/p5",
                                        "0 /bin/p4", "1 /bin/p7", "2 /bin/p8", "0 /bin/p9"}));
    // Told as insertions: the selection and the closed row stay.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(inserted.count(), 1);
    EXPECT_EQ(m_pView->currentIndex().row(), 2);
    EXPECT_EQ(m_pModel->HistoryRow(m_pView->currentIndex().row()), 3);
    EXPECT_EQ(m_pView->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(m_pModel->data(m_pModel->index(1, 0), CProcessTreeModel::kBranchRole).toInt(),
              CProcessTreeModel::kClosed);
    EXPECT_EQ(m_pModel->data(m_pModel->index(4, 0), CProcessTreeModel::kBranchRole).toInt(),
              CProcessTreeModel::kOpen);
    // The closed row opens onto what came meanwhile below it.
    Key(1, Qt::Key_Right);
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "2 /bin/p2", "3 /bin/p6",
                                        "1 /bin/p3", "1 /bin/p5", "0 /bin/p4", "1 /bin/p7",
                                        "2 /bin/p8", "0 /bin/p9"}));
}

TEST_F(ProcessTreeDlgTest, RowsTheLimitDroppedStayUntilF5BuildsTheTreeAgain) {
    // 0 -> 1 -> 2, 0 -> 3, 4 alone.
    Open({-1, 0, 1, 0, -1});
    Key(1, Qt::Key_Left);
    // The limit drops 1 and 2 (their ids with them); 5 comes under 3 and 6
    // under 4.
    m_history.DropRows(1, 2);
    m_model.ShowChanges();
    Add(m_history, m_model, {3, 4});
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 (no longer in the history)", "1 /bin/p3",
                                        "2 /bin/p5", "0 /bin/p4", "1 /bin/p6"}));
    m_pView->setCurrentIndex(m_pModel->index(4, 1));

    QTest::keyClick(m_pView, Qt::Key_F5);
    EXPECT_EQ(Lines(*m_pModel), (std::vector<std::string>{"0 /bin/p0", "1 /bin/p3", "2 /bin/p5",
                                                          "0 /bin/p4", "1 /bin/p6"}));
    EXPECT_EQ(m_pView->currentIndex().row(), 3);
    EXPECT_EQ(m_pModel->HistoryRow(3), 2);
    // Closed rows stay closed.
    Key(1, Qt::Key_Left);
    QTest::keyClick(m_pView, Qt::Key_F5);
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p3", "0 /bin/p4", "1 /bin/p6"}));
    EXPECT_EQ(m_pView->currentIndex().row(), 1);
}

TEST_F(ProcessTreeDlgTest, TheFilterBoxShowsMatchesUnderTheirParents) {
    // 0 -> 1 -> 2, 0 -> 3, 4 alone.
    Open({-1, 0, 1, 0, -1});
    // Closed rows open onto a match.
    Key(0, Qt::Key_Left);
    m_pView->setCurrentIndex(m_pModel->index(0, 1));
    QTest::keyClicks(m_dlg.FilterEdit(), QStringLiteral("P2"));
    EXPECT_EQ(Lines(*m_pModel), (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "2 /bin/p2"}));
    // The selected process stays selected.
    EXPECT_EQ(m_pView->currentIndex().row(), 0);
    EXPECT_EQ(m_pModel->data(m_pModel->index(2, 0), CProcessTreeModel::kBranchRole).toInt(),
              CProcessTreeModel::kLeaf);

    // A match that comes later shows with its parents; one that does not
    // match stays out, and a match under a row closed since does not open it.
    Add(m_history, m_model, {3, 3, 4}, {"/usr/bin/p2-late", "/bin/other", "/usr/bin/p2-too"});
    EXPECT_EQ(Lines(*m_pModel),
              (std::vector<std::string>{"0 /bin/p0", "1 /bin/p1", "2 /bin/p2", "1 /bin/p3",
                                        "2 /usr/bin/p2-late", "0 /bin/p4", "1 /usr/bin/p2-too"}));

    struct SCase {
        const char* pszFilter;
        std::vector<std::string> vecLines;
    };
    const SCase kCases[] = {
        // A PID, whole or in part.
        {"1004", {"0 /bin/p4"}},
        {"100",
         {"0 /bin/p0", "1 /bin/p1", "2 /bin/p2", "1 /bin/p3", "2 /usr/bin/p2-late", "2 /bin/other",
          "0 /bin/p4", "1 /usr/bin/p2-too"}},
        {"OTHER", {"0 /bin/p0", "1 /bin/p3", "2 /bin/other"}},
        {"nothing like it", {}},
        {"",
         {"0 /bin/p0", "1 /bin/p1", "2 /bin/p2", "1 /bin/p3", "2 /usr/bin/p2-late", "2 /bin/other",
          "0 /bin/p4", "1 /usr/bin/p2-too"}},
    };
    for (const SCase& c : kCases) {
        m_dlg.FilterEdit()->setText(QString::fromUtf8(c.pszFilter));
        EXPECT_EQ(Lines(*m_pModel), c.vecLines) << c.pszFilter;
    }
}

}  // namespace
