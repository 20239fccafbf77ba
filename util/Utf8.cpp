/*
 * Encodes one code point to UTF-8 and decodes one sequence back, without shared state. The decoder
 * takes its length, payload bits and smallest permitted value from the lead byte, then adds six
 * bits per continuation byte. It returns 0 for ASCII as well as for malformed bytes, so a caller
 * has to tell those two apart itself.
 */
#include "util/Utf8.h"

void AppendUtf8(uint32_t nCode, std::string& strOut) {
    if (nCode < 0x80) {
        strOut += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        strOut += static_cast<char>(0xC0 | (nCode >> 6));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        strOut += static_cast<char>(0xE0 | (nCode >> 12));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        strOut += static_cast<char>(0xF0 | (nCode >> 18));
        strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

size_t Utf8SequenceAt(std::string_view strText, size_t nPos, uint32_t& dwCodePoint) {
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(strText[i]); };
    // The lead byte is read before any length check, so nPos must lie inside the text.
    const unsigned char c = byteAt(nPos);
    size_t nLength = 0;
    uint32_t dwMin = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        dwMin = 0x80;
        dwCodePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        dwMin = 0x800;
        dwCodePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        dwMin = 0x10000;
        dwCodePoint = c & 0x07;
    } else {
        return 0;
    }
    if (nPos + nLength > strText.size()) {
        return 0;
    }
    for (size_t i = 1; i < nLength; ++i) {
        const unsigned char cont = byteAt(nPos + i);
        if ((cont & 0xC0) != 0x80) {
            return 0;
        }
        dwCodePoint = (dwCodePoint << 6) | (cont & 0x3F);
    }
    // E0 9F BF decodes to 0x7FF, below the three-byte minimum 0x800, and is refused as overlong;
    // ED A0 80 gives the surrogate 0xD800.
    if (dwCodePoint < dwMin || dwCodePoint > 0x10FFFF ||
        (dwCodePoint >= 0xD800 && dwCodePoint <= 0xDFFF)) {
        return 0;
    }
    return nLength;
}
