#pragma once

#include <cstdint>

// An 8-bit, NUL-terminated text that owns one buffer on the C heap. The
// buffer is never null: a new object holds the empty text. Callers read the
// text through m_pszText directly; the CSV reader may shorten it in place.
class CPlainStr {
public:
    CPlainStr();
    explicit CPlainStr(const char* pszText);
    CPlainStr(const CPlainStr& other);
    CPlainStr& operator=(const CPlainStr& other);
    ~CPlainStr();

    // Replaces the text with a copy; null gives the empty text. Passing the
    // object's own buffer changes nothing.
    void Assign(const char* pszText);
    // Replaces the text with at most nCount bytes of pszText.
    void Assign(const char* pszText, uint32_t nCount);
    // Replaces the text with one character; NUL gives the empty text.
    void Assign(char ch);
    // Adds pszText at the end; null or empty changes nothing.
    void Append(const char* pszText);

    // nCount bytes from nPos, clipped to what remains (so UINT32_MAX takes the rest).
    CPlainStr Substr(uint32_t nPos, uint32_t nCount) const;
    // The decimal text of nValue, with a leading "-" for negative values.
    static CPlainStr FromInt(int32_t nValue);

    char* m_pszText;
};
