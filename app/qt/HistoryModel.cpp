#include "app/qt/HistoryModel.h"

namespace {

constexpr int kColumnCount = 4;

}  // namespace

CHistoryModel::CHistoryModel(QObject* pParent) : QAbstractTableModel(pParent) {}

int CHistoryModel::GetItemCount() const {
    return m_table.GetItemCount();
}

int CHistoryModel::InsertItem(int nIndex, const char* pszText) {
    const int nRow = m_table.InsertionRow(nIndex);
    if (nRow < 0) {
        return -1;
    }
    beginInsertRows(QModelIndex(), nRow, nRow);
    m_table.InsertItem(nRow, pszText);
    endInsertRows();
    return nRow;
}

void CHistoryModel::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (m_table.SetCell(nRow, nColumn, pszText)) {
        const QModelIndex changed = index(nRow, nColumn);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

std::string CHistoryModel::GetItemText(int nRow, int nColumn) const {
    return m_table.GetItemText(nRow, nColumn);
}

int CHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GetItemCount();
}

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= GetItemCount() || index.column() >= kColumnCount) {
        return QVariant();
    }
    if (nRole == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole) {
        return QVariant();
    }
    // Names are the system's bytes; show them in the locale's encoding.
    // Painting a cell allocates nothing but the text for display.
    CHistoryTable::CellBuffer buffer;
    const std::string_view text = m_table.CellText(index.row(), index.column(), buffer);
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant CHistoryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kColumnCount) {
        return QVariant();
    }
    if (nRole == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (nRole != Qt::DisplayRole) {
        return QVariant();
    }
    static const char* const kHeaders[kColumnCount] = {"PID", "Process", "Start", "End"};
    return QString::fromLatin1(kHeaders[nSection]);
}
