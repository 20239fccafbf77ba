#include "app/qt/HistoryFilter.h"

#include "app/HistoryColumns.h"
#include "app/HistoryList.h"

namespace {

// The details' columns of the history model that the text is looked for in.
constexpr int kColumnUser = kHistoryColumnCount + kDetailUser;
constexpr int kColumnCommandLine = kHistoryColumnCount + kDetailCommandLine;

}  // namespace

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
    if (m_strText.isEmpty()) {
        return true;
    }
    for (const int nColumn :
         {static_cast<int>(IHistoryList::kColumnPid),
          static_cast<int>(IHistoryList::kColumnProcess), kColumnUser, kColumnCommandLine}) {
        if (cell(nColumn).contains(m_strText, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}
