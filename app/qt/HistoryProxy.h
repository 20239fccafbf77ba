#pragma once

#include <QSortFilterProxyModel>

#include "app/HistoryView.h"
#include "app/RowFilter.h"

// The list's view of the history while the find bar filters it or a column
// heading sorts it: one proxy for both, so the rows are filtered and put in
// order in one pass. The filter keeps the rows a CRowFilter matches, its
// words looked for in PID, Process, the details shown (nShownDetails: a
// bit for each EDetailColumn shown) and the Machine column where there is
// one, any: in every column, optionally only those still running (no
// End); the order is a column's, up or down, rows with the same value in
// the order recorded and empty cells last either way. A proxy, so the
// history itself and its row indexes stay as they are.
class CHistoryProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CHistoryProxy(QObject* pParent = nullptr);

    void SetFilter(const CRowFilter& filter, bool bRunningOnly, unsigned nShownDetails = 0);
    // A column to sort by, or -1 for the order recorded.
    void SetOrder(int nColumn, Qt::SortOrder eOrder);

    bool IsFiltering() const { return !m_filter.IsEmpty() || m_bRunningOnly; }
    bool IsSorting() const { return sortColumn() >= 0; }
    // An inactive proxy is not put between the history and its view: with
    // a long history, keeping one in step costs on every poll.
    bool IsActive() const { return IsFiltering() || IsSorting(); }

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CRowFilter m_filter;
    bool m_bRunningOnly = false;
    SShownColumns m_shown;
};
