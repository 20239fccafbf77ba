/*
 * Checks the SipHash template against published results and CKeyedHash as the hasher built on a
 * secret key. The early tests work on fixed keys, so their results repeat from run to run. The
 * later ones use the key that the process draws for itself, which a default-made CKeyedHash takes
 * up. The last test feeds that hasher, and then the CInternedTexts table, texts that all collide
 * under the standard library's hash.
 */
#include "util/KeyedHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/StdHashCollisions.h"
#include "util/InternedTexts.h"
#include "util/SystemRandom.h"

namespace {

// The key 00 01 .. 0f of the SipHash authors' test vectors.
constexpr SHashKey kVectorKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

uint64_t Sip24(const SHashKey& key, std::string_view text) {
    return SipHash<2, 4>(key, text);
}

uint64_t Sip13(const SHashKey& key, std::string_view text) {
    return SipHash<1, 3>(key, text);
}

// Gives the bytes 0, 1, 2 and so on, the message form of the test vectors. The first byte is a
// NUL, so the text has to travel with its length and not as a C string.
std::string CountingBytes(size_t nLength) {
    std::string strText;
    for (size_t i = 0; i < nLength; ++i) {
        strText += static_cast<char>(i);
    }
    return strText;
}

// SipHash reads words of eight bytes. Length 0 has no input at all, 1 has only a tail, and 15 has
// one full word and the longest tail of seven bytes.
TEST(KeyedHash, SipHash24MatchesTheAuthorsVectors) {
    EXPECT_EQ(Sip24(kVectorKey, CountingBytes(0)), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(Sip24(kVectorKey, CountingBytes(1)), 0x74f839c593dc67fdULL);
    EXPECT_EQ(Sip24(kVectorKey, CountingBytes(15)), 0xa129ca6149be45e5ULL);
}

TEST(KeyedHash, AnotherKeyGivesAnotherHash) {
    // The keys differ in a single bit of the second half, so a hash that left that half out would
    // fail here.
    const SHashKey other{kVectorKey.n0, kVectorKey.n1 ^ 1};
    // 7, 8 and 9 lie around the eight-byte word, where tail handling changes.
    for (const size_t nLength : {0, 7, 8, 9, 4096}) {
        const std::string strText(nLength, 'a');
        EXPECT_NE(Sip13(kVectorKey, strText), Sip13(other, strText)) << nLength;
        EXPECT_NE(CKeyedHash(kVectorKey)(strText), CKeyedHash(other)(strText)) << nLength;
    }
}

TEST(KeyedHash, EveryByteAndTheLengthCount) {
    // 23 bytes are two full words and a seven-byte tail, so the loop reaches every position in
    // both kinds of block.
    const std::string strText = CountingBytes(23);
    const uint64_t nHash = Sip13(kVectorKey, strText);
    for (size_t i = 0; i < strText.size(); ++i) {
        std::string strChanged = strText;
        strChanged[i] = static_cast<char>(strChanged[i] ^ 0x80);
        EXPECT_NE(Sip13(kVectorKey, strChanged), nHash) << i;
    }
    // A trailing NUL changes the length alone.
    EXPECT_NE(Sip13(kVectorKey, strText + std::string(1, '\0')), nHash);
}

TEST(KeyedHash, TheProcessKeyIsDrawnOnceAndAtRandom) {
    const SHashKey& key = CKeyedHash::ProcessKey();
    // Equal addresses show that the second call returns the same stored key and does not draw
    // another.
    EXPECT_EQ(&key, &CKeyedHash::ProcessKey());
    EXPECT_FALSE(key.n0 == 0 && key.n1 == 0);
    // Two draws of the source differ (2^-128 that they match by chance).
    SHashKey first;
    SHashKey second;
    FillSystemRandom(&first, sizeof(first));
    FillSystemRandom(&second, sizeof(second));
    EXPECT_FALSE(first.n0 == second.n0 && first.n1 == second.n1);
    EXPECT_FALSE(first.n0 == key.n0 && first.n1 == key.n1);
    // The default hasher uses it.
    EXPECT_EQ(CKeyedHash()("text"), CKeyedHash(key)("text"));
}

TEST(KeyedHash, TextsCraftedForTheUnkeyedHashSpreadOut) {
    const std::vector<std::string> vecTexts = TextsCollidingUnderStdHash(200, 64);
    if (vecTexts.empty()) {
        GTEST_SKIP() << "the standard library's hash is not the one these texts were made for";
    }
    const std::hash<std::string_view> stdHash;
    std::set<size_t> setStd;
    std::set<size_t> setKeyed;
    for (const std::string& strText : vecTexts) {
        setStd.insert(stdHash(strText));
        // The low ten bits pick one of 1024 slots, as a table of that size would.
        setKeyed.insert(CKeyedHash()(strText) & 1023);
    }
    // Confirms that the texts really share one standard hash; otherwise the spread below would
    // prove nothing.
    ASSERT_EQ(setStd.size(), 1u);
    // 200 keys in 1024 slots: about 182 distinct slots are expected.
    EXPECT_GT(setKeyed.size(), 150u);

    // The table that holds command lines keeps its look-ups short: with
    // the unkeyed hash all 200 share one run of slots.
    CInternedTexts texts;
    for (size_t i = 0; i < vecTexts.size(); ++i) {
        // New texts are numbered from 0 in the order they are added.
        ASSERT_EQ(texts.Add(vecTexts[i]), i);
    }
    EXPECT_LT(texts.LongestProbe(), 20u);
    for (size_t i = 0; i < vecTexts.size(); ++i) {
        // Adding a known text again returns its first number and stores nothing, so the count at
        // the end is still the number of texts.
        EXPECT_EQ(texts.Add(vecTexts[i]), i);
        EXPECT_EQ(texts.Text(static_cast<uint32_t>(i)), vecTexts[i]);
    }
    EXPECT_EQ(texts.Count(), vecTexts.size());
}

}  // namespace
