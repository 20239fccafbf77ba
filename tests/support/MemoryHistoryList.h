#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/HistoryList.h"

// The history list kept in memory: rows of four texts. Out-of-range rows
// and columns change nothing and read as the empty text; an insert at an
// index other than 0 .. count fails with -1.
class CMemoryHistoryList : public IHistoryList {
public:
    using SRow = std::array<std::string, 4>;

    int GetItemCount() const override { return static_cast<int>(m_vecRows.size()); }

    int InsertItem(int nIndex, const char* pszText) override {
        if (nIndex < 0 || nIndex > GetItemCount()) {
            return -1;
        }
        SRow row;
        row[0] = pszText != nullptr ? pszText : "";
        m_vecRows.insert(m_vecRows.begin() + nIndex, row);
        return nIndex;
    }

    void SetItemText(int nRow, int nColumn, const char* pszText) override {
        if (IsCell(nRow, nColumn)) {
            m_vecRows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] =
                pszText != nullptr ? pszText : "";
        }
    }

    std::string GetItemText(int nRow, int nColumn) const override {
        return IsCell(nRow, nColumn)
                   ? m_vecRows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)]
                   : std::string();
    }

    void DeleteItems(int nFirst, int nCount) override {
        if (nFirst < 0 || nCount <= 0 || nFirst >= GetItemCount()) {
            return;
        }
        const int nEnd = nCount > GetItemCount() - nFirst ? GetItemCount() : nFirst + nCount;
        m_vecRows.erase(m_vecRows.begin() + nFirst, m_vecRows.begin() + nEnd);
    }

    // Test convenience: appends a whole row.
    void AddRow(const std::string& strPid, const std::string& strName, const std::string& strStart,
                const std::string& strEnd) {
        m_vecRows.push_back(SRow{strPid, strName, strStart, strEnd});
    }

    std::vector<SRow> m_vecRows;

private:
    bool IsCell(int nRow, int nColumn) const {
        return nRow >= 0 && nRow < GetItemCount() && nColumn >= 0 && nColumn < 4;
    }
};
