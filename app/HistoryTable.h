#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/HistoryList.h"
#include "util/KeyedHash.h"

// The history rows of a long run, kept small: a row is four 32-bit cells and
// one byte saying how each cell is coded. Canonical decimal numbers (the
// PIDs) and time texts of the form "yyyy/MM/dd HH:mm:ss" are packed into the
// cell itself; every other text (the process names) lives once in a shared
// table of distinct texts and the cell holds its index; a text that no cell
// holds any more leaves the table, so deleted rows give all their memory
// back. Every text reads back byte for byte as it was written.
class CHistoryTable : public IHistoryList {
public:
    struct SRow {
        uint32_t m_aCell[4];
        uint8_t m_nKinds;  // two bits per cell, cell 0 in the low bits
    };

    // Room for the longest packed text and its terminating null: a time
    // text of 19 characters (ten digits for a number).
    using CellBuffer = char[20];

    // IHistoryList. An index past the end appends; a negative one, or a
    // table that holds as many rows as an int counts, fails with -1. A cell
    // that does not exist changes nothing and reads as the empty text; a
    // null text is the empty text.
    int GetItemCount() const override;
    int InsertItem(int nIndex, const char* pszText) override;
    void SetItemText(int nRow, int nColumn, const char* pszText) override;
    std::string GetItemText(int nRow, int nColumn) const override;
    void DeleteItems(int nFirst, int nCount) override;

    // Where InsertItem(nIndex, ...) puts the row, or -1.
    int InsertionRow(int nIndex) const;
    // SetItemText that tells whether the cell exists.
    bool SetCell(int nRow, int nColumn, const char* pszText);
    // The cell's text without allocating: written into buffer when it is
    // packed, otherwise the shared table's own copy, valid until the next
    // change. Empty for a cell that does not exist.
    std::string_view CellText(int nRow, int nColumn, CellBuffer& buffer) const;
    // The number a cell holds as a canonical decimal text (the PIDs), read
    // without making its text; false for any other cell.
    bool CellNumber(int nRow, int nColumn, uint32_t& nNumber) const;

    // How many distinct texts the shared table holds.
    std::size_t DistinctTextCount() const { return m_deqTexts.size() - m_vecFree.size(); }

private:
    enum ECellKind : uint8_t { kEmpty = 0, kNumber = 1, kTime = 2, kShared = 3 };

    struct SCell {
        ECellKind eKind;
        uint32_t nValue;
    };

    // The cell of a text; a shared text gains a use, which the cell holds.
    SCell Encode(const char* pszText);
    // Gives back the use a cell held.
    void Release(const SRow& row, int nColumn);
    bool IsValidCell(int nRow, int nColumn) const;

    std::deque<SRow> m_deqRows;
    // Distinct texts; a deque keeps their addresses, which the index's keys
    // point into (hashed with a key: the names are other users' paths). A text without uses is
    // emptied and its place reused.
    std::deque<std::string> m_deqTexts;
    std::vector<uint32_t> m_vecUses;  // cells holding each text
    std::vector<uint32_t> m_vecFree;  // places of texts without uses
    std::unordered_map<std::string_view, uint32_t, CKeyedHash> m_mapTextIndex;
};
