/*
 * Holds one row's values by column name and moves them between those names and the table's column
 * order. Rows being built enter through SetField, which also registers unknown names as columns;
 * rows being read enter through Parse, which pairs fields with columns by position. The destructor
 * calls Commit, which walks the shared column list, so values may be set in any order.
 */
#include "util/CsvRecord.h"

#include <vector>

#include "util/CsvField.h"
#include "util/CsvFile.h"

CCsvRecord::CCsvRecord(CCsvFile* pTable) : m_pTable(pTable) {}

CCsvRecord::CCsvRecord(CCsvFile* pTable, const char* pszLine) : m_pTable(pTable) {
    Parse(pszLine);
}

CCsvRecord::~CCsvRecord() {
    Commit();
}

void CCsvRecord::SetField(const char* pszName, const char* pszValue) {
    if (pszName == nullptr) {
        pszName = "";
    }
    if (m_pTable != nullptr) {
        bool bKnown = false;
        for (const CPlainStr& strColumn : m_pTable->m_lstColumns) {
            if (strcmp(strColumn.m_pszText, pszName) == 0) {
                bKnown = true;
                break;
            }
        }
        if (!bKnown) {
            m_pTable->AddColumn(pszName);
        }
    }
    m_mapFields.emplace(CPlainStr(pszName), CPlainStr(pszValue));
}

const char* CCsvRecord::GetField(const char* pszName) const {
    const auto it = m_mapFields.find(CPlainStr(pszName));
    return it != m_mapFields.end() ? it->second.m_pszText : "";
}

void CCsvRecord::Parse(const char* pszLine) {
    m_mapFields.clear();
    if (m_pTable == nullptr || pszLine == nullptr || IsBlankLineStart(*pszLine)) {
        return;
    }
    // Decided once per line: generated names also add columns as they go.
    const bool bByName = !m_pTable->m_lstColumns.empty();
    auto itColumn = m_pTable->m_lstColumns.begin();
    const char* pszSeparator = m_pTable->m_strSeparator.m_pszText;
    const char* pszCursor = pszLine;
    for (int32_t nField = 1;; ++nField) {
        if (bByName && itColumn == m_pTable->m_lstColumns.end()) {
            break;  // surplus fields are dropped
        }
        // Columns past the end of the line's text get no entry, and GetField returns the empty
        // text for them.
        if (*pszCursor == '\0') {
            break;
        }
        CPlainStr strValue;
        SplitField(pszCursor, strValue, pszSeparator);
        UnquoteField(strValue);
        if (bByName) {
            // Where two columns share a name, emplace keeps the first field's value, while the
            // position still moves on.
            m_mapFields.emplace(*itColumn, strValue);
            ++itColumn;
        } else {
            CPlainStr strName(m_pTable->m_strPrefix);
            strName.Append(CPlainStr::FromInt(nField).m_pszText);
            m_pTable->AddColumn(strName.m_pszText);
            m_mapFields.emplace(strName, strValue);
        }
    }
}

void CCsvRecord::Commit() {
    CCsvFile* const pTable = m_pTable;
    if (pTable == nullptr) {
        return;
    }
    // Unbind first: whatever happens below, a record commits at most once.
    m_pTable = nullptr;
    if (pTable->m_bRead) {
        return;
    }
    // These pointers refer to text inside m_mapFields, so the map must stay unchanged until
    // AppendRow returns.
    std::vector<const char*> vecValues;
    vecValues.reserve(pTable->m_lstColumns.size());
    for (const CPlainStr& strColumn : pTable->m_lstColumns) {
        const auto it = m_mapFields.find(strColumn);
        // With columns A, B, C and only A and C set, the row passed on is A's text, null, C's
        // text.
        vecValues.push_back(it != m_mapFields.end() ? it->second.m_pszText : nullptr);
    }
    pTable->AppendRow(vecValues.data(), vecValues.size());
}
