#pragma once

#include <cstdint>
#include <deque>
#include <QAbstractTableModel>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/HistoryList.h"

// The history list of the desktop application: the tracker's four list
// operations over a Qt table model. The history grows for as long as the
// program runs, so rows are kept small: a row is four 32-bit cells and one
// byte saying how each cell is coded. Canonical decimal numbers (the PIDs)
// and time texts of the form "yyyy/MM/dd HH:mm:ss" are packed into the cell
// itself; every other text (the process names) lives once in a shared table
// of distinct texts and the cell holds its index. Every text reads back
// byte for byte as it was written.
class CHistoryModel : public QAbstractTableModel, public IHistoryList {
    Q_OBJECT

public:
    struct SRow {
        uint32_t m_aCell[4];
        uint8_t m_nKinds;  // two bits per cell, cell 0 in the low bits
    };

    explicit CHistoryModel(QObject* pParent = nullptr);

    // IHistoryList. An index that does not exist changes nothing and reads
    // as the empty text; a null text is the empty text.
    int GetItemCount() const override;
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    std::string GetItemText(int nRow, int nColumn) const override;

    // QAbstractTableModel: read-only, four columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

    // How many distinct texts the shared table holds.
    std::size_t DistinctTextCount() const { return m_texts.size(); }

private:
    enum ECellKind : uint8_t { kEmpty = 0, kNumber = 1, kTime = 2, kShared = 3 };

    struct SCell {
        ECellKind eKind;
        uint32_t nValue;
    };

    // Room for the longest packed text and its terminating null: a time
    // text of 19 characters (ten digits for a number).
    using CellBuffer = char[20];

    SCell Encode(const char* pszText);
    // The cell's text: written into buffer when it is packed, otherwise the
    // shared table's own copy. Either way nothing is allocated, so painting
    // a row costs no more than the text conversion for display.
    std::string_view Decode(const SRow& row, int nColumn, CellBuffer& buffer) const;
    static bool IsValidCell(int nRow, int nColumn, std::size_t nRows);

    std::deque<SRow> m_rows;
    // Distinct texts; a deque keeps their addresses, which the index's keys
    // point into.
    std::deque<std::string> m_texts;
    std::unordered_map<std::string_view, uint32_t> m_mapTextIndex;
};
