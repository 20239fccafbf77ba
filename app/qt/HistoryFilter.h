#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The find bar's view of the history: the rows whose PID, Process, User or
// Command line contains a text (ignoring case), optionally only those still running (no End). A
// proxy, so the history itself and its row indexes stay as they are.
class CHistoryFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CHistoryFilter(QObject* pParent = nullptr);

    void SetFilter(const QString& strText, bool bRunningOnly);
    // Whether the filter lets anything out; an inactive one is not put
    // between the history and its view.
    bool IsActive() const { return !m_strText.isEmpty() || m_bRunningOnly; }

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_strText;
    bool m_bRunningOnly = false;
};
