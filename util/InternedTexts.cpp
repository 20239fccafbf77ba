/*
 * Keeps one copy of each distinct text and hands out its position in m_deqRefs as its number. Add
 * hashes the text, lets SlotOf walk the table to either the matching entry or the free slot where
 * it belongs, and only in the second case copies the bytes through Store. Grow rebuilds the table
 * from the stored hashes, so numbers and text addresses survive it.
 */
#include "util/InternedTexts.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlockBytes = 256 * 1024;
// Must be a power of two, as Grow only doubles it and the probing masks with the size minus one.
constexpr size_t kFirstSlots = 1024;

}  // namespace

uint32_t CInternedTexts::Add(std::string_view text) {
    // Keeps the table at most three quarters full: 1024 slots take 768 texts, and the next Add
    // doubles them. This must precede SlotOf, which needs a table and a free slot to stop at.
    if ((m_deqRefs.size() + 1) * 4 > m_vecSlots.size() * 3) {
        Grow();
    }
    const uint32_t nHash = HashOf(text);
    const size_t nSlot = SlotOf(text, nHash);
    if (m_vecSlots[nSlot] != 0) {
        return m_vecSlots[nSlot] - 1;
    }
    const auto nIndex = static_cast<uint32_t>(m_deqRefs.size());
    m_deqRefs.push_back({Store(text), static_cast<uint32_t>(text.size()), nHash});
    m_nTextBytes += text.size();
    m_vecSlots[nSlot] = nIndex + 1;
    return nIndex;
}

std::string_view CInternedTexts::Text(uint32_t nIndex) const {
    if (nIndex >= m_deqRefs.size()) {
        return std::string_view();
    }
    return std::string_view(m_deqRefs[nIndex].pText, m_deqRefs[nIndex].nLength);
}

size_t CInternedTexts::MemoryBytes() const {
    return m_nBlockTotal + m_deqRefs.size() * sizeof(SRef) +
           m_vecSlots.capacity() * sizeof(uint32_t);
}

size_t CInternedTexts::LongestProbe() const {
    size_t nLongest = 0;
    size_t nRun = 0;
    // Twice round: a run may wrap from the last slot to the first.
    for (size_t i = 0; i < 2 * m_vecSlots.size(); ++i) {
        nRun = m_vecSlots[i % m_vecSlots.size()] != 0 ? nRun + 1 : 0;
        nLongest = std::max(nLongest, std::min(nRun, m_vecSlots.size()));
    }
    return nLongest;
}

const char* CInternedTexts::Store(std::string_view text) {
    if (text.empty()) {
        return "";
    }
    // A text larger than a quarter block gets a block of its own.
    if (text.size() > kBlockBytes / 4) {
        m_vecLarge.push_back(std::make_unique<char[]>(text.size()));
        std::memcpy(m_vecLarge.back().get(), text.data(), text.size());
        m_nBlockTotal += text.size();
        return m_vecLarge.back().get();
    }
    // A text that does not fit leaves the old block's tail unused, at most 65535 bytes, since
    // larger texts never come here.
    if (m_vecBlocks.empty() || m_nBlockUsed + text.size() > m_nBlockBytes) {
        m_vecBlocks.push_back(std::make_unique<char[]>(kBlockBytes));
        m_nBlockBytes = kBlockBytes;
        m_nBlockUsed = 0;
        m_nBlockTotal += kBlockBytes;
    }
    char* pText = m_vecBlocks.back().get() + m_nBlockUsed;
    std::memcpy(pText, text.data(), text.size());
    m_nBlockUsed += text.size();
    return pText;
}

void CInternedTexts::Grow() {
    const size_t nSlots = m_vecSlots.empty() ? kFirstSlots : m_vecSlots.size() * 2;
    m_vecSlots.assign(nSlots, 0);
    // The texts are distinct: each takes the first free slot from its hash.
    const size_t nMask = nSlots - 1;
    for (size_t i = 0; i < m_deqRefs.size(); ++i) {
        size_t nSlot = m_deqRefs[i].nHash & nMask;
        while (m_vecSlots[nSlot] != 0) {
            nSlot = (nSlot + 1) & nMask;
        }
        m_vecSlots[nSlot] = static_cast<uint32_t>(i + 1);
    }
}

uint32_t CInternedTexts::HashOf(std::string_view text) const {
    return static_cast<uint32_t>(m_hash(text));
}

size_t CInternedTexts::SlotOf(std::string_view text, uint32_t nHash) const {
    const size_t nMask = m_vecSlots.size() - 1;
    // Ends at the first free slot, which proves the text absent because entries are never removed.
    for (size_t nSlot = nHash & nMask;; nSlot = (nSlot + 1) & nMask) {
        const uint32_t nEntry = m_vecSlots[nSlot];
        if (nEntry == 0) {
            return nSlot;
        }
        const SRef& ref = m_deqRefs[nEntry - 1];
        if (ref.nHash == nHash && std::string_view(ref.pText, ref.nLength) == text) {
            return nSlot;
        }
    }
}
