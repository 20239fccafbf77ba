#include "util/CsvFile.h"

#include <cerrno>
#include <cstring>

#include "util/CsvField.h"
#include "util/FileReplace.h"

namespace {

// Lines are read in pieces of at most this many bytes less one; a longer
// line outside quotes is parsed piece by piece as lines of its own.
constexpr int kLineBufferSize = 16384;

bool Write(FILE* pFile, const char* pData, size_t nSize) {
    return nSize == 0 || fwrite(pData, 1, nSize, pFile) == nSize;
}

}  // namespace

CCsvFile::CCsvFile(bool bRead, const char* pszSeparator)
    : m_bRead(bRead),
      m_pFile(nullptr),
      m_rows(1024),
      m_strPrefix("Field"),
      m_strSeparator(pszSeparator != nullptr && *pszSeparator != '\0' ? pszSeparator : ","),
      m_bAhead(false) {
    m_rows.SetText("");
}

CCsvFile::~CCsvFile() {
    if (m_pFile != nullptr) {
        fclose(m_pFile);
    }
}

bool CCsvFile::Open(const char* pszPath, bool bHeader) {
    if (!m_bRead || m_pFile != nullptr || pszPath == nullptr) {
        return false;
    }
    // Binary: line ends are handled here, the same way on every platform,
    // and a CR LF kept inside a quoted value reaches the value unchanged.
    m_pFile = fopen(pszPath, "rb");
    if (m_pFile == nullptr) {
        return false;
    }
    std::string strLine;
    if (bHeader && ReadLogicalLine(strLine)) {
        // Every name is kept, even a repeated one, so that the names stay
        // in step with the positions of the fields.
        const char* pszCursor = strLine.c_str();
        while (*pszCursor != '\0') {
            CPlainStr strName;
            SplitField(pszCursor, strName, m_strSeparator.m_pszText);
            UnquoteField(strName);
            AddColumn(strName.m_pszText);
        }
    }
    return true;
}

CCsvRecord CCsvFile::NextRecord() {
    if (!m_bRead) {
        return CCsvRecord(this);
    }
    std::string strLine;
    if (m_bAhead) {
        strLine.swap(m_strAhead);
        m_bAhead = false;
    } else {
        ReadLogicalLine(strLine);
    }
    return CCsvRecord(this, strLine.c_str());
}

bool CCsvFile::AtEnd() {
    if (!m_bRead) {
        return true;
    }
    if (!m_bAhead) {
        m_bAhead = ReadLogicalLine(m_strAhead);
    }
    return !m_bAhead;
}

void CCsvFile::AddColumn(const char* pszName) {
    m_lstColumns.emplace_back(pszName);
}

void CCsvFile::AppendRow(const char* const* apszValues, size_t nCount) {
    const char* pszSeparator = m_strSeparator.m_pszText;
    const auto nSeparator = static_cast<uint32_t>(strlen(pszSeparator));
    for (size_t i = 0; i < nCount; ++i) {
        if (i != 0) {
            m_rows.Append(pszSeparator, nSeparator);
        }
        const char* pszValue = apszValues[i] != nullptr ? apszValues[i] : "";
        // Most values need no quoting and are appended without a copy.
        if (!NeedsQuoting(pszValue, pszSeparator)) {
            m_rows.Append(pszValue, static_cast<uint32_t>(strlen(pszValue)));
            continue;
        }
        CPlainStr strQuoted(pszValue);
        QuoteField(strQuoted, pszSeparator);
        m_rows.Append(strQuoted.m_pszText, static_cast<uint32_t>(strlen(strQuoted.m_pszText)));
    }
    // The row text holds the file's own line ends, so that a line feed kept
    // inside a quoted value is never mistaken for one.
    m_rows.Append("\r\n", 2);
}

int CCsvFile::ReadLine(char* pszBuffer, int nSize) {
    if (pszBuffer == nullptr || nSize <= 0) {
        return 0;
    }
    pszBuffer[0] = '\0';
    if (m_pFile == nullptr) {
        return 0;
    }
    if (!feof(m_pFile)) {
        for (;;) {
            if (fgets(pszBuffer, nSize, m_pFile) == nullptr) {
                if (ferror(m_pFile)) {
                    pszBuffer[0] = '\0';  // the buffer is undefined after an error
                }
                break;
            }
            // A last line without a line feed still counts.
            if (feof(m_pFile) || !IsBlankLineStart(pszBuffer[0])) {
                break;
            }
        }
    }
    return IsBlankLineStart(pszBuffer[0]) ? 0 : 1;
}

bool CCsvFile::ReadLogicalLine(std::string& strLine) {
    strLine.clear();
    char szBuffer[kLineBufferSize];
    if (ReadLine(szBuffer, kLineBufferSize) == 0) {
        return false;
    }
    strLine = szBuffer;
    while (EndsInsideQuotedField(strLine.c_str(), m_strSeparator.m_pszText)) {
        if (feof(m_pFile) || fgets(szBuffer, kLineBufferSize, m_pFile) == nullptr) {
            // The quote is never closed: the field runs to the end of the
            // input, without the input's last line end.
            if (!strLine.empty() && strLine.back() == '\n') {
                strLine.pop_back();
            }
            if (!strLine.empty() && strLine.back() == '\r') {
                strLine.pop_back();
            }
            return true;
        }
        // Blank lines belong to the value here; they are not skipped.
        strLine += szBuffer;
    }
    // CR LF ends a line as a line feed alone does.
    const size_t nLength = strLine.size();
    if (nLength >= 2 && strLine[nLength - 2] == '\r' && strLine[nLength - 1] == '\n') {
        strLine.erase(nLength - 2, 1);
    }
    return true;
}

bool CCsvFile::WriteTo(FILE* pFile, bool bHeader) const {
    if (m_lstColumns.empty()) {
        return true;
    }
    if (bHeader) {
        const size_t nSeparator = strlen(m_strSeparator.m_pszText);
        bool bFirst = true;
        for (const CPlainStr& strColumn : m_lstColumns) {
            if (!bFirst && !Write(pFile, m_strSeparator.m_pszText, nSeparator)) {
                return false;
            }
            bFirst = false;
            CPlainStr strName(strColumn);
            QuoteField(strName, m_strSeparator.m_pszText);
            if (!Write(pFile, strName.m_pszText, strlen(strName.m_pszText))) {
                return false;
            }
        }
        if (!Write(pFile, "\r\n", 2)) {
            return false;
        }
    }
    // Without the header the file starts with the first row: no empty line.
    return Write(pFile, m_rows.GetText(), m_rows.m_nLength);
}

bool CCsvFile::Save(const char* pszPath, bool bHeader, int* pnError, std::string* pstrReason,
                    bool bOwnerOnly) const {
    return Replace(
        pszPath, bOwnerOnly, [this, bHeader](FILE* pFile) { return WriteTo(pFile, bHeader); },
        pnError, pstrReason);
}

bool CCsvFile::SaveStreamed(const char* pszPath, bool bHeader,
                            const std::function<bool()>& fnMoreRows, int* pnError,
                            std::string* pstrReason, bool bOwnerOnly) {
    return Replace(
        pszPath, bOwnerOnly,
        [this, bHeader, &fnMoreRows](FILE* pFile) {
            bool bMore = true;
            for (bool bFirst = true; bMore; bFirst = false) {
                bMore = fnMoreRows();
                // The header goes with the first piece, as Save writes it.
                if (!WriteTo(pFile, bFirst && bHeader)) {
                    return false;
                }
                m_rows.SetText("");
            }
            return true;
        },
        pnError, pstrReason);
}

bool CCsvFile::Replace(const char* pszPath, bool bOwnerOnly,
                       const std::function<bool(FILE*)>& fnWrite, int* pnError,
                       std::string* pstrReason) {
    int nError = 0;
    CFileReplace replace;
    if (bOwnerOnly) {
        replace.KeepToOwner();
    }
    if (replace.Begin(pszPath, nError)) {
        errno = 0;
        if (!fnWrite(replace.File())) {
            nError = errno != 0 ? errno : EIO;
        } else if (replace.Commit(nError)) {
            return true;
        }
    }
    // The temporary file goes with the replacement; the target is untouched.
    nError = nError != 0 ? nError : EIO;
    if (pnError != nullptr) {
        *pnError = nError;
    }
    if (pstrReason != nullptr) {
        *pstrReason = DescribeFileError(nError, replace.RefusedFolder());
    }
    return false;
}
