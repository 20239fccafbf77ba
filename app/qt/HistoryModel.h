#pragma once

#include <cstdint>
#include <QAbstractTableModel>
#include <string>

#include "app/HistoryList.h"
#include "app/HistoryTable.h"

// The history list of the desktop application: the tracker's four list
// operations over a Qt table model, kept in the compact history table.
class CHistoryModel : public QAbstractTableModel, public IHistoryList {
    Q_OBJECT

public:
    explicit CHistoryModel(QObject* pParent = nullptr);

    // IHistoryList, as CHistoryTable takes them; each change is announced
    // to the views.
    int GetItemCount() const override;
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    std::string GetItemText(int nRow, int nColumn) const override;
    void DeleteItems(int nFirst, int nCount) override;

    // Counts every change of a row; an autosaved file is rewritten when it
    // moved.
    uint64_t ChangeCount() const { return m_nChanges; }

    // QAbstractTableModel: read-only, four columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    CHistoryTable m_table;
    uint64_t m_nChanges = 0;
};
