#include "app/qt/HistoryProxy.h"

#include "app/History.h"
#include "app/HistorySort.h"
#include "app/HistoryView.h"
#include "app/qt/HistoryModel.h"

namespace {

// The history's key, or the machine's name in the Machine column that only
// this list has.
SSortKey SortKeyOf(const CHistoryModel& model, int nRow, int nColumn) {
    if (nColumn != CHistoryModel::kMachineColumn) {
        return HistorySortKey(model.History(), nRow, nColumn);
    }
    SSortKey key;
    key.strText = model.MachineName(nRow);
    key.bKnown = !key.strText.empty();
    return key;
}

}  // namespace

CHistoryProxy::CHistoryProxy(QObject* pParent) : QSortFilterProxyModel(pParent) {
    // An End written into a row re-tests it, so "running only" drops it; a
    // new or changed row goes to its place in the order.
    setDynamicSortFilter(true);
}

void CHistoryProxy::SetFilter(const CRowFilter& filter, bool bRunningOnly, unsigned nShownDetails) {
    // The columns shown change the rows only where words look in them.
    const bool bColumnsMatter = filter.UsesTexts() && nShownDetails != m_shown.nShownDetails;
    if (filter.Text() == m_filter.Text() && bRunningOnly == m_bRunningOnly && !bColumnsMatter) {
        return;
    }
    m_filter = filter;
    m_bRunningOnly = bRunningOnly;
    m_shown = SShownColumns(nShownDetails);
    invalidateFilter();
}

void CHistoryProxy::SetOrder(int nColumn, Qt::SortOrder eOrder) {
    const int nSortColumn = nColumn < 0 ? -1 : nColumn;
    if (nSortColumn != sortColumn() || (nSortColumn >= 0 && eOrder != sortOrder())) {
        sort(nSortColumn, eOrder);
    }
}

bool CHistoryProxy::filterAcceptsRow(int nSourceRow, const QModelIndex& /*sourceParent*/) const {
    const auto* pHistory = qobject_cast<const CHistoryModel*>(sourceModel());
    if (!IsFiltering() || pHistory == nullptr || !pHistory->History().IsRow(nSourceRow)) {
        return true;
    }
    return HistoryRowMatches(
        pHistory->History(), nSourceRow, m_filter, m_bRunningOnly, m_shown,
        pHistory->HasMachineColumn() ? pHistory->MachineName(nSourceRow) : std::string_view());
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
    const SSortKey leftKey = SortKeyOf(*pHistory, left.row(), left.column());
    const SSortKey rightKey = SortKeyOf(*pHistory, right.row(), right.column());
    if (leftKey.bKnown != rightKey.bKnown) {
        return bUp ? leftKey.bKnown : rightKey.bKnown;
    }
    if (leftKey.bKnown) {
        const int nOrder = CompareSortKeys(leftKey, rightKey);
        if (nOrder != 0) {
            return nOrder < 0;
        }
    }
    return bUp ? left.row() < right.row() : left.row() > right.row();
}
