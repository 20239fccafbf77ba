#include "app/qt/HistoryModel.h"

#include <QTextDocument>

#include "app/HistoryColumns.h"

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
    ++m_nChanges;
    return nRow;
}

void CHistoryModel::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (m_table.SetCell(nRow, nColumn, pszText)) {
        ++m_nChanges;
        const QModelIndex changed = index(nRow, nColumn);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

std::string CHistoryModel::GetItemText(int nRow, int nColumn) const {
    return m_table.GetItemText(nRow, nColumn);
}

void CHistoryModel::DeleteItems(int nFirst, int nCount) {
    const int nRowCount = m_table.GetItemCount();
    if (nFirst < 0 || nCount <= 0 || nFirst >= nRowCount) {
        return;
    }
    const int nLast = nCount > nRowCount - nFirst ? nRowCount - 1 : nFirst + nCount - 1;
    beginRemoveRows(QModelIndex(), nFirst, nLast);
    m_table.DeleteItems(nFirst, nLast - nFirst + 1);
    endRemoveRows();
    ++m_nChanges;
}

int CHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GetItemCount();
}

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant CHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= GetItemCount() ||
        index.column() >= kHistoryColumnCount) {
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
    const QString strText =
        QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    // A tooltip that looks like markup is shown as rich text, and a name is
    // whatever its program's author chose: it is handed over as markup that
    // shows exactly its characters.
    return nRole == Qt::ToolTipRole ? Qt::convertFromPlainText(strText, Qt::WhiteSpacePre)
                                    : strText;
}

QVariant CHistoryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kHistoryColumnCount) {
        return QVariant();
    }
    if (nRole == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (nRole != Qt::DisplayRole) {
        return QVariant();
    }
    return QString::fromLatin1(kHistoryColumns[nSection].pszHeading);
}
