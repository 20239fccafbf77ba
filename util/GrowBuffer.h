#pragma once

#include <cstddef>
#include <cstdint>

// A growable, NUL-terminated byte text on the C heap, for building a long
// text by many small appends. Once the first text is set, m_pData holds
// m_nLength bytes followed by a NUL, and readers may use it directly.
//
// Growth: a block that is large enough is reused and the buffer never
// shrinks. A new block is at least 1.5 times the old one and never smaller
// than the need plus m_nGrowBy, so n appends cost O(n) copying in total.
class CGrowBuffer {
public:
    explicit CGrowBuffer(int32_t nGrowBy);
    ~CGrowBuffer();
    CGrowBuffer(const CGrowBuffer&) = delete;
    CGrowBuffer& operator=(const CGrowBuffer&) = delete;

    // Replaces the text; null counts as the empty text. May be given a
    // pointer into the buffer's own text.
    void SetText(const char* pszText);
    // Appends one byte; NUL is ignored.
    void AppendChar(char ch);
    // Appends the first nCount bytes of pszText, stopping early at a NUL so
    // that the length always matches the text; null or 0 is ignored.
    void Append(const char* pszText, uint32_t nCount);

    // The text, or the empty text before anything was set.
    const char* GetText() const { return m_pData != nullptr ? m_pData : ""; }

    char* m_pData;
    uint32_t m_nLength;
    uint32_t m_nCapacity;
    int32_t m_nGrowBy;

private:
    // The size of the next block for a need of nNeed bytes.
    uint32_t NextCapacity(uint64_t nNeed) const;
    // Puts nCount bytes of pszText behind the first nKeep bytes of the text
    // and ends the text there, growing into a new block when they do not fit.
    void Place(uint32_t nKeep, const char* pszText, size_t nCount);
    // True when pszText points into the current block.
    bool IsOwnText(const char* pszText) const;
};
