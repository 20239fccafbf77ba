#include "util/CsvField.h"

#include <cstring>
#include <string>

namespace {

struct SFieldScan {
    const char* pszStop;  // the byte where the field ended
    bool bSeparator;      // the field ended at the separator
    bool bOpen;           // reached the NUL inside a field that began with a quote
};

// The one scanner behind SplitField and EndsInsideQuotedField, so that the
// reader's idea of where a record ends always matches the parser's.
SFieldScan ScanField(const char* pszStart, const char* pszSeparator, size_t nSeparator) {
    const bool bQuotedField = *pszStart == '"';
    bool bInside = false;
    const char* p = pszStart;
    for (;; ++p) {
        const char ch = *p;
        if (ch == '\0') {
            return {p, false, bQuotedField && bInside};
        }
        if ((ch == '\n' || ch == '\r') && !(bQuotedField && bInside)) {
            return {p, false, false};
        }
        if (!bInside && strncmp(p, pszSeparator, nSeparator) == 0) {
            return {p, true, false};
        }
        if (ch == '"') {
            bInside = !bInside;
        }
    }
}

// Where the next field begins: behind the separator that ended the scanned
// field, one byte past the CR or line feed that ended it, or on the NUL.
const char* NextFieldStart(const SFieldScan& scan, size_t nSeparator) {
    if (scan.bSeparator) {
        return scan.pszStop + nSeparator;
    }
    return *scan.pszStop != '\0' ? scan.pszStop + 1 : scan.pszStop;
}

// An empty separator would match everywhere and never move the cursor.
const char* UsableSeparator(const char* pszSeparator) {
    return pszSeparator != nullptr && *pszSeparator != '\0' ? pszSeparator : ",";
}

}  // namespace

bool NeedsQuoting(const char* pszValue, const char* pszSeparator) {
    if (pszValue == nullptr) {
        return false;
    }
    return strpbrk(pszValue, "\"\r\n") != nullptr ||
           strstr(pszValue, UsableSeparator(pszSeparator)) != nullptr;
}

void QuoteField(CPlainStr& strValue, const char* pszSeparator) {
    if (!NeedsQuoting(strValue.m_pszText, pszSeparator)) {
        return;
    }
    std::string strQuoted;
    strQuoted.reserve(strlen(strValue.m_pszText) + 8);
    strQuoted += '"';
    for (const char* p = strValue.m_pszText; *p != '\0'; ++p) {
        if (*p == '"') {
            strQuoted += '"';
        }
        strQuoted += *p;
    }
    strQuoted += '"';
    strValue.Assign(strQuoted.c_str());
}

void SplitField(const char*& pszCursor, CPlainStr& strField, const char* pszSeparator) {
    pszSeparator = UsableSeparator(pszSeparator);
    const size_t nSeparator = strlen(pszSeparator);
    const SFieldScan scan = ScanField(pszCursor, pszSeparator, nSeparator);
    strField.Assign(pszCursor, static_cast<uint32_t>(scan.pszStop - pszCursor));
    pszCursor = NextFieldStart(scan, nSeparator);
}

void UnquoteField(CPlainStr& strValue) {
    char* const pszText = strValue.m_pszText;
    if (strchr(pszText, '"') == nullptr) {
        return;
    }
    const char* pszFrom = pszText;
    if (*pszFrom == '"') {
        ++pszFrom;
    }
    size_t nLength = strlen(pszFrom);
    if (nLength > 0 && pszFrom[nLength - 1] == '"') {
        --nLength;
    }
    // Compact in place: the write position never passes the read position.
    size_t nWrite = 0;
    for (size_t nRead = 0; nRead < nLength; ++nRead) {
        if (pszFrom[nRead] == '"' && nRead + 1 < nLength && pszFrom[nRead + 1] == '"') {
            ++nRead;
        }
        pszText[nWrite++] = pszFrom[nRead];
    }
    pszText[nWrite] = '\0';
}

bool EndsInsideQuotedField(const char* pszText, const char* pszSeparator) {
    pszSeparator = UsableSeparator(pszSeparator);
    const size_t nSeparator = strlen(pszSeparator);
    const char* p = pszText;
    while (*p != '\0') {
        const SFieldScan scan = ScanField(p, pszSeparator, nSeparator);
        if (scan.bOpen) {
            return true;
        }
        p = NextFieldStart(scan, nSeparator);
    }
    return false;
}
