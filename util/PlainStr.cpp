/*
 * Implements a string that always owns one malloc'ed, NUL-terminated buffer. Replacing or
 * extending the text builds the new buffer first and frees the old one afterwards, so a failed
 * allocation throws with the object unchanged, and the source may lie inside the old buffer.
 */
#include "util/PlainStr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Heap copy of the first nLength bytes of pszText, NUL-terminated.
char* CopyOf(const char* pszText, size_t nLength) {
    char* pszCopy = static_cast<char*>(malloc(nLength + 1));
    if (pszCopy == nullptr) {
        throw std::bad_alloc();
    }
    if (nLength > 0) {
        memcpy(pszCopy, pszText, nLength);
    }
    pszCopy[nLength] = '\0';
    return pszCopy;
}

}  // namespace

// Even the empty text is allocated, so the destructor and the strlen calls need no null check.
CPlainStr::CPlainStr() : m_pszText(CopyOf("", 0)) {}

CPlainStr::CPlainStr(const char* pszText)
    : m_pszText(pszText ? CopyOf(pszText, strlen(pszText)) : CopyOf("", 0)) {}

CPlainStr::CPlainStr(const CPlainStr& other)
    : m_pszText(CopyOf(other.m_pszText, strlen(other.m_pszText))) {}

CPlainStr& CPlainStr::operator=(const CPlainStr& other) {
    // Self-assignment arrives as the object's own pointer, which Assign returns on.
    Assign(other.m_pszText);
    return *this;
}

CPlainStr::~CPlainStr() {
    free(m_pszText);
}

void CPlainStr::Assign(const char* pszText) {
    if (pszText == m_pszText) {
        return;
    }
    Assign(pszText, pszText ? static_cast<uint32_t>(strlen(pszText)) : 0);
}

void CPlainStr::Assign(const char* pszText, uint32_t nCount) {
    size_t nLength = 0;
    if (pszText != nullptr) {
        // Like strnlen, but portable: stop at the count or the text's end.
        while (nLength < nCount && pszText[nLength] != '\0') {
            ++nLength;
        }
    }
    // Copy first: pszText may point into the buffer being replaced.
    char* pszCopy = CopyOf(pszText ? pszText : "", nLength);
    free(m_pszText);
    m_pszText = pszCopy;
}

void CPlainStr::Assign(char ch) {
    char sz[2] = {ch, '\0'};
    Assign(sz);
}

void CPlainStr::Append(const char* pszText) {
    if (pszText == nullptr || *pszText == '\0') {
        return;
    }
    size_t nOld = strlen(m_pszText);
    size_t nAdd = strlen(pszText);
    char* pszNew = static_cast<char*>(malloc(nOld + nAdd + 1));
    if (pszNew == nullptr) {
        throw std::bad_alloc();
    }
    memcpy(pszNew, m_pszText, nOld);
    memcpy(pszNew + nOld, pszText, nAdd + 1);  // pszText may be our own buffer
    free(m_pszText);
    m_pszText = pszNew;
}

CPlainStr CPlainStr::Substr(uint32_t nPos, uint32_t nCount) const {
    CPlainStr result;
    size_t nLength = strlen(m_pszText);
    if (nPos >= nLength || nCount == 0) {
        return result;
    }
    size_t nRest = nLength - nPos;
    // Clipping to the rest: from "abcdef", position 4 and count 10 leave nRest 2 and give "ef".
    result.Assign(m_pszText + nPos, static_cast<uint32_t>(nCount < nRest ? nCount : nRest));
    return result;
}

CPlainStr CPlainStr::FromInt(int32_t nValue) {
    // The longest value, -2147483648, takes 11 characters and the NUL.
    char sz[16];
    // The cast matches %ld whichever type int32_t is on the platform.
    snprintf(sz, sizeof(sz), "%ld", static_cast<long>(nValue));
    return CPlainStr(sz);
}
