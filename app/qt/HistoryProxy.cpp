#include "app/qt/HistoryProxy.h"

#include <charconv>
#include <string_view>

#include "app/History.h"
#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"

CHistoryProxy::CHistoryProxy(QObject* pParent) : QSortFilterProxyModel(pParent) {
    // An End written into a row re-tests it, so "running only" drops it; a
    // new or changed row goes to its place in the order.
    setDynamicSortFilter(true);
}

void CHistoryProxy::SetFilter(const CRowFilter& filter, bool bRunningOnly, unsigned nShownDetails) {
    // The columns shown change the rows only where words look in them.
    const bool bColumnsMatter = filter.UsesTexts() && nShownDetails != m_nShownDetails;
    if (filter.Text() == m_filter.Text() && bRunningOnly == m_bRunningOnly && !bColumnsMatter) {
        return;
    }
    m_filter = filter;
    m_bRunningOnly = bRunningOnly;
    m_nShownDetails = nShownDetails;
    m_nHiddenNumbers = kNumberStart | kNumberEnd;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (((nShownDetails >> nDetail) & 1u) == 0) {
            m_nHiddenNumbers |= NumberColumnOfDetail(nDetail);
        }
    }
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
    if (!IsFiltering() || pHistory == nullptr) {
        return true;
    }
    const CHistory& history = pHistory->History();
    SRowDetails details;
    if (!history.Row(nSourceRow, details)) {
        return true;
    }
    if (m_bRunningOnly && details.bEnded) {
        return false;
    }
    if (m_filter.IsEmpty()) {
        return true;
    }
    SFilterRow row;
    FillFilterFacts(details, row);
    row.dwPid = history.ProcessId(nSourceRow);
    row.name = history.Name(nSourceRow);
    row.bEnded = details.bEnded;
    row.machine = pHistory->MachineName(nSourceRow);
    // Words look in PID, Process and the details shown, not in the times,
    // where any number would be found; any: looks in every column, and the
    // filter itself writes the hidden columns of numbers where it must.
    SFilterTextBuffer buffer;
    char aPid[16];
    if (m_filter.UsesTexts()) {
        // The PID's text from its number, as the cell writes it.
        const char* const pPidEnd = std::to_chars(aPid, aPid + sizeof(aPid), row.dwPid).ptr;
        row.AddText(std::string_view(aPid, static_cast<size_t>(pPidEnd - aPid)), true);
        row.AddText(row.name, true);
        if (pHistory->HasMachineColumn()) {
            row.AddText(row.machine, true);
        }
        for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
            if (((m_nShownDetails >> nDetail) & 1u) != 0) {
                row.AddText(DetailFilterText(details, nDetail, buffer), true);
            }
        }
        if (m_filter.UsesHiddenTexts()) {
            for (const int nDetail : {kDetailUser, kDetailCommandLine}) {
                if (((m_nShownDetails >> nDetail) & 1u) == 0) {
                    row.AddText(DetailFilterText(details, nDetail, buffer), false);
                }
            }
            row.nNumberColumns = m_nHiddenNumbers;
        }
    }
    return m_filter.Matches(row);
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
