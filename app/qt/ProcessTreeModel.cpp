#include "app/qt/ProcessTreeModel.h"

#include <QTextDocument>

#include "app/HistoryColumns.h"
#include "app/ProcessTree.h"
#include "app/qt/HistoryModel.h"

const std::vector<int>& CProcessTreeModel::Columns() {
    static const std::vector<int> s_vecColumns = {
        CHistory::kColumnProcess,
        CHistory::kColumnPid,
        CHistory::kColumnStart,
        CHistory::kColumnEnd,
        kHistoryColumnCount + kDetailUser,
        kHistoryColumnCount + kDetailExit,
        kHistoryColumnCount + kDetailDuration,
        kHistoryColumnCount + kDetailCommandLine,
    };
    return s_vecColumns;
}

CProcessTreeModel::CProcessTreeModel(const CHistoryModel& history, QObject* pParent)
    : QAbstractTableModel(pParent), m_history(history) {}

void CProcessTreeModel::Build() {
    beginResetModel();
    m_ids = m_history.RowIds();
    m_forest = CProcessForest(ParentRows(m_history.History()));
    m_vecOpen.assign(static_cast<std::size_t>(m_forest.RowCount()), 1);
    m_vecLines.clear();
    m_vecLines.reserve(static_cast<std::size_t>(m_forest.RowCount()));
    m_forest.AppendShownBelow(
        -1, [](int) { return true; }, m_vecLines);
    endResetModel();
}

bool CProcessTreeModel::IsLine(int nLine) const {
    return nLine >= 0 && nLine < static_cast<int>(m_vecLines.size());
}

int CProcessTreeModel::HistoryRow(int nLine) const {
    return IsLine(nLine) ? m_history.RowIds().RowOf(m_ids.IdOf(RowOfLine(nLine))) : -1;
}

int CProcessTreeModel::Depth(int nLine) const {
    return IsLine(nLine) ? m_forest.Depth(RowOfLine(nLine)) : 0;
}

bool CProcessTreeModel::HasChildren(int nLine) const {
    return IsLine(nLine) && m_forest.ChildCount(RowOfLine(nLine)) > 0;
}

bool CProcessTreeModel::IsOpen(int nLine) const {
    return HasChildren(nLine) && m_vecOpen[static_cast<std::size_t>(RowOfLine(nLine))] != 0;
}

void CProcessTreeModel::ShowBelow(int nLine) {
    std::vector<int> vecBelow;
    m_forest.AppendShownBelow(
        RowOfLine(nLine),
        [this](int nRow) { return m_vecOpen[static_cast<std::size_t>(nRow)] != 0; }, vecBelow);
    if (vecBelow.empty()) {
        return;
    }
    beginInsertRows(QModelIndex(), nLine + 1, nLine + static_cast<int>(vecBelow.size()));
    m_vecLines.insert(m_vecLines.begin() + nLine + 1, vecBelow.begin(), vecBelow.end());
    endInsertRows();
}

void CProcessTreeModel::Open(int nLine) {
    if (!HasChildren(nLine) || IsOpen(nLine)) {
        return;
    }
    m_vecOpen[static_cast<std::size_t>(RowOfLine(nLine))] = 1;
    ShowBelow(nLine);
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

void CProcessTreeModel::OpenAll(int nLine) {
    if (!HasChildren(nLine)) {
        return;
    }
    Close(nLine);
    std::vector<int> vecBelow;
    const int nRow = RowOfLine(nLine);
    m_forest.AppendShownBelow(
        nRow, [](int) { return true; }, vecBelow);
    m_vecOpen[static_cast<std::size_t>(nRow)] = 1;
    for (const int nBelow : vecBelow) {
        m_vecOpen[static_cast<std::size_t>(nBelow)] = 1;
    }
    ShowBelow(nLine);
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

void CProcessTreeModel::Close(int nLine) {
    if (!IsOpen(nLine)) {
        return;
    }
    m_vecOpen[static_cast<std::size_t>(RowOfLine(nLine))] = 0;
    // The lines below it are those deeper than it, up to the next that is not.
    const int nDepth = Depth(nLine);
    int nEnd = nLine + 1;
    while (nEnd < static_cast<int>(m_vecLines.size()) && Depth(nEnd) > nDepth) {
        ++nEnd;
    }
    if (nEnd > nLine + 1) {
        beginRemoveRows(QModelIndex(), nLine + 1, nEnd - 1);
        m_vecLines.erase(m_vecLines.begin() + nLine + 1, m_vecLines.begin() + nEnd);
        endRemoveRows();
    }
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

int CProcessTreeModel::ParentLine(int nLine) const {
    if (!IsLine(nLine)) {
        return -1;
    }
    const int nParent = m_forest.Parent(RowOfLine(nLine));
    if (nParent < 0) {
        return -1;
    }
    // The lines between a row and its parent's are all below the parent.
    for (int nAbove = nLine - 1; nAbove >= 0; --nAbove) {
        if (RowOfLine(nAbove) == nParent) {
            return nAbove;
        }
    }
    return -1;
}

int CProcessTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_vecLines.size());
}

int CProcessTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant CProcessTreeModel::LineText(int nLine, int nColumn, int nRole) const {
    const int nRow = HistoryRow(nLine);
    if (nRow < 0) {
        // Dropped by the row limit since the tree was built.
        return nColumn == 0 ? QVariant(tr("(no longer in the history)")) : QVariant();
    }
    const int nHistoryColumn = Columns()[static_cast<std::size_t>(nColumn)];
    if (nRole == Qt::ToolTipRole) {
        // Shown as markup that shows exactly the name's characters, as the
        // list's tooltips are.
        return nHistoryColumn == CHistory::kColumnProcess
                   ? Qt::convertFromPlainText(m_history.RowToolTip(nRow), Qt::WhiteSpacePre)
                   : QVariant();
    }
    return m_history.CellText(nRow, nHistoryColumn);
}

QVariant CProcessTreeModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || !IsLine(index.row()) || index.column() < 0 ||
        index.column() >= columnCount()) {
        return QVariant();
    }
    switch (nRole) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return LineText(index.row(), index.column(), nRole);
        case kDepthRole:
            return Depth(index.row());
        case kBranchRole:
            return !HasChildren(index.row()) ? kLeaf : IsOpen(index.row()) ? kOpen : kClosed;
        default:
            return QVariant();
    }
}

QVariant CProcessTreeModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= columnCount()) {
        return QVariant();
    }
    return m_history.headerData(Columns()[static_cast<std::size_t>(nSection)], orientation, nRole);
}
