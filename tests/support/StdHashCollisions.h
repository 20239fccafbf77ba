#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// nCount texts of nLength bytes (a multiple of 8, at least 16) that the
// unkeyed std::hash of GNU libstdc++ (64-bit MurmurHash2 with a fixed seed)
// maps to one value, as anyone can compute offline: its step for each
// 8-byte word can be inverted, so for any next-to-last word a last word can
// be chosen that brings the state back to that of the first text. The texts
// share everything before their last 16 bytes, so telling two apart reads
// them whole. Empty where the library hashes otherwise.
inline std::vector<std::string> TextsCollidingUnderStdHash(size_t nCount, size_t nLength = 16) {
    constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
    uint64_t nInverse = kMul;  // Newton's iteration mod 2^64
    for (int i = 0; i < 6; ++i) {
        nInverse *= 2 - kMul * nInverse;
    }
    const auto shiftMix = [](uint64_t v) { return v ^ (v >> 47); };
    const auto mixWord = [&](uint64_t nWord) { return shiftMix(nWord * kMul) * kMul; };
    const auto unmixWord = [&](uint64_t nMixed) { return shiftMix(nMixed * nInverse) * nInverse; };
    std::vector<std::string> vecTexts;
    if (nLength < 16 || nLength % 8 != 0 || sizeof(size_t) != 8) {
        return vecTexts;
    }
    std::string strText(nLength, '/');
    uint64_t nState = 0xc70f6907ULL ^ (nLength * kMul);
    for (size_t i = 0; i + 16 < nLength; i += 8) {
        uint64_t nWord;
        std::memcpy(&nWord, &strText[i], 8);
        nState = (nState ^ mixWord(nWord)) * kMul;
    }
    const auto afterWord = [&](uint64_t nWord) { return (nState ^ mixWord(nWord)) * kMul; };
    const uint64_t nTarget = afterWord(0) ^ mixWord(0);
    for (uint64_t nWord = 0; nWord < nCount; ++nWord) {
        const uint64_t nLast = unmixWord(nTarget ^ afterWord(nWord));
        std::memcpy(&strText[nLength - 16], &nWord, 8);
        std::memcpy(&strText[nLength - 8], &nLast, 8);
        vecTexts.push_back(strText);
    }
    const std::hash<std::string_view> stdHash;
    if (nCount >= 2 && stdHash(vecTexts[0]) != stdHash(vecTexts[1])) {
        vecTexts.clear();
    }
    return vecTexts;
}
