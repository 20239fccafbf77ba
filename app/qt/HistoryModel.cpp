#include "app/qt/HistoryModel.h"

#include <algorithm>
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
    m_table.InsertItem(nRow, pszText);
    ++m_nChanges;
    return nRow;
}

void CHistoryModel::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (m_table.SetCell(nRow, nColumn, pszText)) {
        ++m_nChanges;
        // A row the views do not have yet comes whole with its insertion.
        if (nRow < m_nShownRows) {
            if (m_nChangedFirst > m_nChangedLast) {
                m_nChangedFirst = m_nChangedLast = nRow;
            } else {
                m_nChangedFirst = std::min(m_nChangedFirst, nRow);
                m_nChangedLast = std::max(m_nChangedLast, nRow);
            }
        }
    }
}

void CHistoryModel::ShowChanges() {
    if (m_nChangedFirst <= m_nChangedLast) {
        emit dataChanged(index(m_nChangedFirst, 0), index(m_nChangedLast, kHistoryColumnCount - 1),
                         {Qt::DisplayRole});
        m_nChangedFirst = 0;
        m_nChangedLast = -1;
    }
    const int nRows = m_table.GetItemCount();
    if (nRows > m_nShownRows) {
        beginInsertRows(QModelIndex(), m_nShownRows, nRows - 1);
        m_nShownRows = nRows;
        endInsertRows();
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
    // The cells changed so far are told first, while their rows still are
    // where the views think; of the rows deleted, the views are told of those
    // they have.
    if (m_nChangedFirst <= m_nChangedLast) {
        emit dataChanged(index(m_nChangedFirst, 0), index(m_nChangedLast, kHistoryColumnCount - 1),
                         {Qt::DisplayRole});
        m_nChangedFirst = 0;
        m_nChangedLast = -1;
    }
    const int nLastShown = std::min(nLast, m_nShownRows - 1);
    if (nFirst <= nLastShown) {
        beginRemoveRows(QModelIndex(), nFirst, nLastShown);
        m_table.DeleteItems(nFirst, nLast - nFirst + 1);
        m_nShownRows -= nLastShown - nFirst + 1;
        endRemoveRows();
    } else {
        m_table.DeleteItems(nFirst, nLast - nFirst + 1);
    }
    ++m_nChanges;
}

int CHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nShownRows;
}

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant CHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= m_nShownRows || index.column() >= kHistoryColumnCount) {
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
