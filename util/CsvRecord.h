#pragma once

#include <cstddef>
#include <cstring>
#include <map>

#include "util/PlainStr.h"

class CCsvFile;

// One row of a CCsvFile, being built (write mode) or read (read mode). A
// record comes only from CCsvFile::NextRecord and is never copied or moved,
// so each row is committed exactly once: when a write-mode record is
// destroyed, its values are rendered into the table's row text in the
// table's column order. A record must not outlive its table.
class CCsvRecord {
public:
    CCsvRecord(const CCsvRecord&) = delete;
    CCsvRecord& operator=(const CCsvRecord&) = delete;
    ~CCsvRecord();

    // Makes pszName a column of the table if it is not one yet, then gives
    // the record pszValue under that name unless it already has a value
    // there (the first value wins). Null texts count as empty.
    void SetField(const char* pszName, const char* pszValue);
    // The value under pszName, or the empty text when the record has none.
    // Valid while the record is neither changed nor destroyed.
    const char* GetField(const char* pszName) const;
    // How many fields the record holds. A record read past the end of the
    // input holds none, while every line read holds at least one, so 0
    // tells the end of the input apart from a line of empty values.
    size_t GetFieldCount() const { return m_mapFields.size(); }

    // Replaces the fields with those of one logical line of the table's
    // input: by position under the table's column names, or, when the table
    // has no columns yet, under the generated names Field1, Field2, ...,
    // which then become its columns.
    void Parse(const char* pszLine);
    // Write mode: appends the record's line to the table's row text. Read
    // mode: writes nothing. Either way the record is unbound afterwards, so
    // further calls (and the destructor) do nothing.
    void Commit();

    struct SLessText {
        bool operator()(const CPlainStr& a, const CPlainStr& b) const {
            return strcmp(a.m_pszText, b.m_pszText) < 0;
        }
    };

    CCsvFile* m_pTable;  // not owned; null once committed
    std::map<CPlainStr, CPlainStr, SLessText> m_mapFields;

private:
    friend class CCsvFile;
    explicit CCsvRecord(CCsvFile* pTable);
    CCsvRecord(CCsvFile* pTable, const char* pszLine);
};
