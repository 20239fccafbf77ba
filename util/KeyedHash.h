#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// SipHash with a secret key, for tables keyed by texts that other users
// choose (command lines, program paths): without the key, nobody can work
// out texts that fall into one slot, as can be done offline for an unkeyed
// hash, which turns every look-up into a walk through all of them.
struct SHashKey {
    uint64_t n0 = 0;
    uint64_t n1 = 0;
};

// SipHash-c-d of text under key (c rounds per 8-byte word, d at the end).
template <int nCompressionRounds, int nFinalRounds>
uint64_t SipHash(const SHashKey& key, std::string_view text);

// The hasher of the tables: SipHash-1-3, the fastest variant still keyed
// well enough against flooding, under the process's key.
class CKeyedHash {
public:
    CKeyedHash() : m_key(ProcessKey()) {}
    explicit CKeyedHash(const SHashKey& key) : m_key(key) {}

    size_t operator()(std::string_view text) const {
        return static_cast<size_t>(SipHash<1, 3>(m_key, text));
    }

    // Drawn once per process from the system's random source (the first
    // call draws it).
    static const SHashKey& ProcessKey();

private:
    SHashKey m_key;
};
