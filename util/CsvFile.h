#pragma once

#include <cstdio>
#include <functional>
#include <list>
#include <string>

#include "util/CsvRecord.h"
#include "util/GrowBuffer.h"
#include "util/PlainStr.h"

// A CSV table with named columns. Write mode: fill it one CCsvRecord at a
// time (NextRecord, SetField, let the record go) and Save it. Read mode:
// Open a file and take one record per line with NextRecord.
//
// Files are written in binary with CR LF line ends, the same bytes on every
// platform; values with the separator, a double quote, a CR or a line feed
// are quoted (see CsvField.h). The reader takes CR LF or LF as a line end
// and reads a quoted field across line ends, so every value reads back as
// it was written.
class CCsvFile {
public:
    // A table with no columns, no rows and no input. A null or empty
    // separator is taken as ",".
    CCsvFile(bool bRead, const char* pszSeparator);
    ~CCsvFile();
    CCsvFile(const CCsvFile&) = delete;
    CCsvFile& operator=(const CCsvFile&) = delete;

    // Read mode: opens pszPath (binary) as the input. With bHeader, the
    // first non-blank line gives the column names, by position, and records
    // carry those names; without, the first record's fields get the names
    // Field1, Field2, ... False when the table is not in read mode, already
    // has an input, or the file cannot be opened.
    bool Open(const char* pszPath, bool bHeader);

    // Write mode: a new record bound to this table, with no fields.
    // Read mode: a record holding the next non-blank line of the input, or
    // no fields at all once the input is exhausted.
    CCsvRecord NextRecord();
    // Read mode: true when no further record will come (the rest of the
    // input is blank or there is no input), so that
    //     while (!table.AtEnd()) { CCsvRecord r = table.NextRecord(); ... }
    // visits every line. May read ahead one line. Write mode: true.
    bool AtEnd();

    // Appends a copy of pszName to the columns; it does not look for an
    // equal name (its callers do).
    void AddColumn(const char* pszName);

    // Write mode: appends one row of nCount values, given in the order of
    // the columns (null counts as empty), quoted where needed: a committed
    // record's line, for writers that know the order and need no record.
    void AppendRow(const char* const* apszValues, size_t nCount);

    // Writes the table to pszPath: with bHeader, a first line of the column
    // names; then one line per committed record. A table without columns
    // writes 0 bytes. The file is replaced whole or not at all: true when
    // every byte reached the disk, false (with an errno value in *pnError
    // when given) when the path cannot be written, a write or the close
    // fails; an existing file then stays as it was. The error may also be
    // one of the kError* codes of util/FileReplace.h, which says how the
    // file is replaced; *pstrReason (when given) gets the error's text. The
    // table is unchanged. bOwnerOnly: the file is readable and writable by
    // its owner alone, whatever mode it had.
    bool Save(const char* pszPath, bool bHeader, int* pnError = nullptr,
              std::string* pstrReason = nullptr, bool bOwnerOnly = false) const;

    // The same file as Save, its rows made while it is written: after the
    // rows the table holds, fnMoreRows appends the next rows (AppendRow)
    // and returns false once it has none. Each piece goes to the file and
    // leaves the table without rows, so memory holds a piece, never the
    // file.
    bool SaveStreamed(const char* pszPath, bool bHeader, const std::function<bool()>& fnMoreRows,
                      int* pnError = nullptr, std::string* pstrReason = nullptr,
                      bool bOwnerOnly = false);

    // Read mode: reads the next non-blank physical line (one that does not
    // begin with a line feed, a CR or a NUL) into pszBuffer, at most
    // nSize - 1 bytes; a longer line comes in pieces. 1 when one was read.
    int ReadLine(char* pszBuffer, int nSize);

    bool m_bRead;
    FILE* m_pFile;  // read mode input; owned
    CGrowBuffer m_rows;
    std::list<CPlainStr> m_lstColumns;
    CPlainStr m_strPrefix;
    CPlainStr m_strSeparator;

private:
    // Reads the next logical line: a non-blank line, joined with the lines
    // after it while it ends inside a quoted field. The CR of a final CR LF
    // is dropped. False at the end of the input.
    bool ReadLogicalLine(std::string& strLine);
    // Renders the header and rows into pFile; false when a write fails.
    bool WriteTo(FILE* pFile, bool bHeader) const;
    // Replaces pszPath with what fnWrite writes, as Save says.
    static bool Replace(const char* pszPath, bool bOwnerOnly,
                        const std::function<bool(FILE*)>& fnWrite, int* pnError,
                        std::string* pstrReason);

    std::string m_strAhead;  // a logical line read by AtEnd, not yet handed out
    bool m_bAhead;
};
