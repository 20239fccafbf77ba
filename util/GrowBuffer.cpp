#include "util/GrowBuffer.h"

#include <cstdlib>
#include <cstring>
#include <functional>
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
    Place(0, pszText, strlen(pszText));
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
    Place(m_nLength, pszText, nCount);
}

void CGrowBuffer::Place(uint32_t nKeep, const char* pszText, size_t nCount) {
    const uint64_t nNewLength = static_cast<uint64_t>(nKeep) + nCount;
    if (m_pData == nullptr || nNewLength + 1 > m_nCapacity) {
        const uint32_t nCapacity = NextCapacity(nNewLength + 1);
        char* pNew = nullptr;
        if (!IsOwnText(pszText)) {
            // realloc can move a large block by remapping its pages rather
            // than copying them: the cheap way for a text of many megabytes.
            pNew = static_cast<char*>(realloc(m_pData, nCapacity));
            if (pNew == nullptr) {
                throw std::bad_alloc();  // the old block and text are left as they were
            }
            memcpy(pNew + nKeep, pszText, nCount);
        } else {
            // The text to place lives in the old block, which may go only
            // after the copy.
            pNew = static_cast<char*>(malloc(nCapacity));
            if (pNew == nullptr) {
                throw std::bad_alloc();
            }
            memcpy(pNew, m_pData, nKeep);
            memcpy(pNew + nKeep, pszText, nCount);
            free(m_pData);
        }
        m_pData = pNew;
        m_nCapacity = nCapacity;
    } else {
        memmove(m_pData + nKeep, pszText, nCount);
    }
    m_nLength = static_cast<uint32_t>(nNewLength);
    m_pData[m_nLength] = '\0';
}

bool CGrowBuffer::IsOwnText(const char* pszText) const {
    // std::less orders any two pointers, even of different blocks.
    const std::less<const char*> before;
    return m_pData != nullptr && !before(pszText, m_pData) &&
           before(pszText, m_pData + m_nCapacity);
}
