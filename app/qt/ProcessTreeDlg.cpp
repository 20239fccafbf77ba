#include "app/qt/ProcessTreeDlg.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/ProcessTree.h"
#include "app/qt/HistoryModel.h"

namespace {

// The history's columns shown in the tree, in this order: the process
// first, as the branches are drawn in the first column.
constexpr int kTreeColumns[] = {
    IHistoryList::kColumnProcess,
    IHistoryList::kColumnPid,
    IHistoryList::kColumnStart,
    IHistoryList::kColumnEnd,
    kHistoryColumnCount + kDetailUser,
    kHistoryColumnCount + kDetailExit,
    kHistoryColumnCount + kDetailDuration,
    kHistoryColumnCount + kDetailCommandLine,
};
constexpr int kRowRole = Qt::UserRole + 1;

}  // namespace

CProcessTreeDlg::CProcessTreeDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Process tree"));
    m_pTree = new QTreeWidget(this);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setColumnCount(static_cast<int>(std::size(kTreeColumns)));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTree);
    resize(900, 500);
    connect(m_pTree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* pItem, int) { emit RowChosen(RowOf(*pItem)); });
}

int CProcessTreeDlg::RowOf(const QTreeWidgetItem& item) {
    return item.data(0, kRowRole).toInt();
}

void CProcessTreeDlg::Build(const CHistoryModel& history) {
    m_pTree->clear();
    QStringList listHeadings;
    for (const int nColumn : kTreeColumns) {
        listHeadings << history.headerData(nColumn, Qt::Horizontal).toString();
    }
    m_pTree->setHeaderLabels(listHeadings);

    const std::vector<int> vecParents = ParentRows(history, history.Details());
    std::vector<QTreeWidgetItem*> vecItems(vecParents.size(), nullptr);
    QList<QTreeWidgetItem*> listTop;
    for (size_t i = 0; i < vecParents.size(); ++i) {
        const int nRow = static_cast<int>(i);
        auto* pItem = new QTreeWidgetItem();
        for (int nColumn = 0; nColumn < static_cast<int>(std::size(kTreeColumns)); ++nColumn) {
            pItem->setText(nColumn, history.CellText(nRow, kTreeColumns[nColumn]));
        }
        pItem->setData(0, kRowRole, nRow);
        // The tooltip is plain text made safe for a rich-text tooltip.
        pItem->setToolTip(
            0, history.data(history.index(nRow, IHistoryList::kColumnProcess), Qt::ToolTipRole)
                   .toString());
        vecItems[i] = pItem;
        // A parent's row comes before its children's.
        const int nParent = vecParents[i];
        if (nParent >= 0 && nParent < nRow) {
            vecItems[static_cast<size_t>(nParent)]->addChild(pItem);
        } else {
            listTop.append(pItem);
        }
    }
    m_pTree->addTopLevelItems(listTop);
    m_pTree->expandAll();
    m_pTree->header()->resizeSections(QHeaderView::ResizeToContents);
}
