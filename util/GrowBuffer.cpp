#include "util/GrowBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

CGrowBuffer::CGrowBuffer(int32_t nGrowBy)
    : m_pData(nullptr), m_nLength(0), m_nCapacity(0), m_nGrowBy(nGrowBy) {}

CGrowBuffer::~CGrowBuffer() {
    free(m_pData);
}

uint32_t CGrowBuffer::NextCapacity(uint64_t nNeed) const {
    const uint64_t nStep = m_nGrowBy > 0 ? static_cast<uint64_t>(m_nGrowBy) : 0;
    uint64_t nCapacity = nNeed + nStep;
    // Geometric growth keeps the total copying linear in the final length;
    // a fixed step alone would copy the whole text again every step.
    const uint64_t nGeometric = m_nCapacity + (static_cast<uint64_t>(m_nCapacity) + 1) / 2;
    if (nCapacity < nGeometric) {
        nCapacity = nGeometric;
    }
    if (nCapacity > UINT32_MAX) {
        if (nNeed > UINT32_MAX) {
            throw std::bad_alloc();  // the length no longer fits the 32-bit fields
        }
        nCapacity = UINT32_MAX;
    }
    return static_cast<uint32_t>(nCapacity);
}

void CGrowBuffer::SetText(const char* pszText) {
    if (pszText == nullptr) {
        pszText = "";
    }
    const size_t nLength = strlen(pszText);
    const uint64_t nNeed = static_cast<uint64_t>(nLength) + 1;
    if (m_pData == nullptr || nNeed > m_nCapacity) {
        // The text is replaced whole: take a fresh block instead of copying
        // the old text along. The old block goes only after the copy, since
        // pszText may point into it.
        const uint32_t nCapacity = NextCapacity(nNeed);
        char* pNew = static_cast<char*>(malloc(nCapacity));
        if (pNew == nullptr) {
            throw std::bad_alloc();
        }
        memcpy(pNew, pszText, nLength + 1);
        free(m_pData);
        m_pData = pNew;
        m_nCapacity = nCapacity;
    } else {
        memmove(m_pData, pszText, nLength + 1);
    }
    m_nLength = static_cast<uint32_t>(nLength);
}

void CGrowBuffer::AppendChar(char ch) {
    Append(&ch, 1);
}

void CGrowBuffer::Append(const char* pszText, uint32_t nCount) {
    if (pszText == nullptr || nCount == 0) {
        return;
    }
    const void* pNul = memchr(pszText, '\0', nCount);
    if (pNul != nullptr) {
        nCount = static_cast<uint32_t>(static_cast<const char*>(pNul) - pszText);
        if (nCount == 0) {
            return;
        }
    }
    const uint64_t nNewLength = static_cast<uint64_t>(m_nLength) + nCount;
    if (m_pData == nullptr || nNewLength + 1 > m_nCapacity) {
        // The old block is released only after the addition is copied, since
        // pszText may point into it.
        const uint32_t nCapacity = NextCapacity(nNewLength + 1);
        char* pNew = static_cast<char*>(malloc(nCapacity));
        if (pNew == nullptr) {
            throw std::bad_alloc();  // the old block and text are left as they were
        }
        if (m_nLength > 0) {
            memcpy(pNew, m_pData, m_nLength);
        }
        memcpy(pNew + m_nLength, pszText, nCount);
        free(m_pData);
        m_pData = pNew;
        m_nCapacity = nCapacity;
        m_nLength = static_cast<uint32_t>(nNewLength);
        m_pData[m_nLength] = '\0';
        return;
    }
    memmove(m_pData + m_nLength, pszText, nCount);
    m_nLength = static_cast<uint32_t>(nNewLength);
    m_pData[m_nLength] = '\0';
}
