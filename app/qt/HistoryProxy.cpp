#include "app/qt/HistoryProxy.h"

#include "app/HistoryColumns.h"
#include "app/HistoryList.h"
#include "app/qt/HistoryModel.h"

namespace {

// The details' columns of the history model that the text is looked for in.
constexpr int kColumnUser = kHistoryColumnCount + kDetailUser;
constexpr int kColumnCommandLine = kHistoryColumnCount + kDetailCommandLine;

}  // namespace

CHistoryProxy::CHistoryProxy(QObject* pParent) : QSortFilterProxyModel(pParent) {
    // An End written into a row re-tests it, so "running only" drops it; a
    // new or changed row goes to its place in the order.
    setDynamicSortFilter(true);
}

void CHistoryProxy::SetFilter(const QString& strText, bool bRunningOnly) {
    if (strText == m_strText && bRunningOnly == m_bRunningOnly) {
        return;
    }
    m_strText = strText;
    m_bRunningOnly = bRunningOnly;
    invalidateFilter();
}

void CHistoryProxy::SetOrder(int nColumn, Qt::SortOrder eOrder) {
    const int nSortColumn = nColumn < 0 ? -1 : nColumn;
    if (nSortColumn != sortColumn() || (nSortColumn >= 0 && eOrder != sortOrder())) {
        sort(nSortColumn, eOrder);
    }
}

bool CHistoryProxy::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const {
    if (!IsFiltering()) {
        return true;
    }
    const QAbstractItemModel* pSource = sourceModel();
    const auto cell = [&](int nColumn) {
        return pSource->index(nSourceRow, nColumn, sourceParent).data().toString();
    };
    if (m_bRunningOnly && !cell(CHistory::kColumnEnd).isEmpty()) {
        return false;
    }
    if (m_strText.isEmpty()) {
        return true;
    }
    for (const int nColumn :
         {static_cast<int>(CHistory::kColumnPid), static_cast<int>(CHistory::kColumnProcess),
          kColumnUser, kColumnCommandLine}) {
        if (cell(nColumn).contains(m_strText, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Called for either order: down, the proxy asks whether right comes before
// left. Empty cells and rows of the same value are placed here so that they
// come out last, and in the order recorded, both ways.
bool CHistoryProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* pHistory = qobject_cast<const CHistoryModel*>(sourceModel());
    if (pHistory == nullptr) {
        return QSortFilterProxyModel::lessThan(left, right);
    }
    const bool bUp = sortOrder() == Qt::AscendingOrder;
    const CHistoryModel::SSortKey leftKey = pHistory->SortKey(left.row(), left.column());
    const CHistoryModel::SSortKey rightKey = pHistory->SortKey(right.row(), right.column());
    if (leftKey.bKnown != rightKey.bKnown) {
        return bUp ? leftKey.bKnown : rightKey.bKnown;
    }
    if (leftKey.bKnown) {
        const int nOrder = CHistoryModel::CompareSortKeys(leftKey, rightKey);
        if (nOrder != 0) {
            return nOrder < 0;
        }
    }
    return bUp ? left.row() < right.row() : left.row() > right.row();
}
