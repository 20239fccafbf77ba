#include "app/qt/HistoryFilter.h"

#include "app/HistoryList.h"

CHistoryFilter::CHistoryFilter(QObject* pParent) : QSortFilterProxyModel(pParent) {
    // An End written into a row re-tests it, so "running only" drops it.
    setDynamicSortFilter(true);
}

void CHistoryFilter::SetFilter(const QString& strText, bool bRunningOnly) {
    m_strText = strText;
    m_bRunningOnly = bRunningOnly;
    invalidateFilter();
}

bool CHistoryFilter::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* pSource = sourceModel();
    const auto cell = [&](int nColumn) {
        return pSource->index(nSourceRow, nColumn, sourceParent).data().toString();
    };
    if (m_bRunningOnly && !cell(IHistoryList::kColumnEnd).isEmpty()) {
        return false;
    }
    return m_strText.isEmpty() ||
           cell(IHistoryList::kColumnPid).contains(m_strText, Qt::CaseInsensitive) ||
           cell(IHistoryList::kColumnProcess).contains(m_strText, Qt::CaseInsensitive);
}
