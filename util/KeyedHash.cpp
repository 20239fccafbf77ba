/*
 * Computes SipHash over a text, and draws the key that the process's tables share. The text is
 * mixed in as 8-byte little-endian words, then a last word with the leftover bytes and the length,
 * then the final rounds.
 */
#include "util/KeyedHash.h"

#include <cstring>

#include "util/SystemRandom.h"

namespace {

// nBits must be 1 to 63: a shift by 64 is undefined.
inline uint64_t RotateLeft(uint64_t nValue, int nBits) {
    return (nValue << nBits) | (nValue >> (64 - nBits));
}

struct SSipState {
    uint64_t v0;
    uint64_t v1;
    uint64_t v2;
    uint64_t v3;

    void Round() {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    }
};

// The 8 bytes at p as a little-endian number, whatever the machine's order.
inline uint64_t LoadLittleEndian(const unsigned char* p, size_t nBytes) {
    uint64_t nValue = 0;
    for (size_t i = 0; i < nBytes; ++i) {
        nValue |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return nValue;
}

}  // namespace

template <int nCompressionRounds, int nFinalRounds>
uint64_t SipHash(const SHashKey& key, std::string_view text) {
    // Each key half is used twice, with different constants, so the words sharing a half start out
    // different.
    SSipState state{key.n0 ^ 0x736f6d6570736575ULL, key.n1 ^ 0x646f72616e646f6dULL,
                    key.n0 ^ 0x6c7967656e657261ULL, key.n1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t nWords = text.size() / 8;
    for (size_t i = 0; i < nWords; ++i, p += 8) {
        uint64_t nWord;
        // Copied rather than read through a cast pointer, since the text may be unaligned.
        std::memcpy(&nWord, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        nWord = LoadLittleEndian(p, 8);
#endif
        state.v3 ^= nWord;
        for (int r = 0; r < nCompressionRounds; ++r) {
            state.Round();
        }
        state.v0 ^= nWord;
    }
    // Holds up to 7 leftover bytes below the length modulo 256. For 11 bytes that is one full word
    // before, 3 bytes here and 11 in the top byte.
    const uint64_t nLast =
        LoadLittleEndian(p, text.size() % 8) | (static_cast<uint64_t>(text.size()) << 56);
    state.v3 ^= nLast;
    for (int r = 0; r < nCompressionRounds; ++r) {
        state.Round();
    }
    state.v0 ^= nLast;
    state.v2 ^= 0xff;
    for (int r = 0; r < nFinalRounds; ++r) {
        state.Round();
    }
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

// The template's body is visible only here, so other round counts need their own line to link.
template uint64_t SipHash<1, 3>(const SHashKey& key, std::string_view text);
template uint64_t SipHash<2, 4>(const SHashKey& key, std::string_view text);

const SHashKey& CKeyedHash::ProcessKey() {
    // A static local is initialised once even when threads race to the first call.
    static const SHashKey s_key = [] {
        SHashKey key;
        FillSystemRandom(&key, sizeof(key));
        return key;
    }();
    return s_key;
}
