#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "util/KeyedHash.h"

// A set of distinct texts, each kept once and named by a number: the same
// text added again gets the number it had. Texts are packed into large
// blocks and found through an open-addressing table of numbers, so a text
// costs its own bytes and about 24 more. The table's hash is keyed (texts
// are other users' command lines).
class CInternedTexts {
public:
    CInternedTexts() = default;
    CInternedTexts(const CInternedTexts&) = delete;
    CInternedTexts& operator=(const CInternedTexts&) = delete;
    // A moved set keeps its texts where they were: views stay valid.
    CInternedTexts(CInternedTexts&&) = default;
    CInternedTexts& operator=(CInternedTexts&&) = default;

    // The number of text; a new text is copied in.
    uint32_t Add(std::string_view text);
    // The text of a number Add returned; valid for the set's life.
    std::string_view Text(uint32_t nIndex) const;

    size_t Count() const { return m_deqRefs.size(); }
    // The bytes of the texts themselves, each once.
    size_t TextBytes() const { return m_nTextBytes; }
    // Bytes held: the blocks, the references and the table.
    size_t MemoryBytes() const;
    // The longest run of occupied slots: what the slowest look-up walks.
    size_t LongestProbe() const;

private:
    struct SRef {
        const char* pText;
        uint32_t nLength;
        // The text's hash, in what would be the padding: a look-up compares
        // only texts of the same hash, and the table grows without hashing
        // the texts again.
        uint32_t nHash;
    };

    const char* Store(std::string_view text);
    void Grow();
    size_t SlotOf(std::string_view text, uint32_t nHash) const;
    uint32_t HashOf(std::string_view text) const;

    std::vector<std::unique_ptr<char[]>> m_vecBlocks;
    std::vector<std::unique_ptr<char[]>> m_vecLarge;
    size_t m_nBlockBytes = 0;  // size of the last block
    size_t m_nBlockUsed = 0;   // bytes used in the last block
    size_t m_nBlockTotal = 0;  // bytes of every block
    size_t m_nTextBytes = 0;
    // A deque: it grows by blocks, without the spare half a vector keeps.
    std::deque<SRef> m_deqRefs;
    // Number + 1 per slot, 0 where empty; its size a power of two.
    std::vector<uint32_t> m_vecSlots;
    CKeyedHash m_hash;
};
