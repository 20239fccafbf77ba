#include "util/TerminalText.h"

#include <cstddef>
#include <cstdint>

namespace {

void AppendHexByte(std::string& strOut, unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    strOut += "\\x";
    strOut += kDigits[c >> 4];
    strOut += kDigits[c & 0x0F];
}

}  // namespace

size_t Utf8SequenceAt(std::string_view strText, size_t nPos, uint32_t& dwCodePoint) {
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(strText[i]); };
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
    if (dwCodePoint < dwMin || dwCodePoint > 0x10FFFF ||
        (dwCodePoint >= 0xD800 && dwCodePoint <= 0xDFFF)) {
        return 0;
    }
    return nLength;
}

std::string EscapeForTerminal(const std::string& strText) {
    std::string strOut;
    AppendEscapedForTerminal(strOut, strText);
    return strOut;
}

void AppendEscapedForTerminal(std::string& strOut, std::string_view strText) {
    strOut.reserve(strOut.size() + strText.size());
    size_t nPos = 0;
    while (nPos < strText.size()) {
        const unsigned char c = static_cast<unsigned char>(strText[nPos]);
        if (c < 0x80) {
            switch (c) {
                case '\n':
                    strOut += "\\n";
                    break;
                case '\r':
                    strOut += "\\r";
                    break;
                case '\t':
                    strOut += "\\t";
                    break;
                case '\\':
                    strOut += "\\\\";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        AppendHexByte(strOut, c);
                    } else {
                        strOut += static_cast<char>(c);
                    }
            }
            ++nPos;
            continue;
        }
        uint32_t dwCodePoint = 0;
        const size_t nLength = Utf8SequenceAt(strText, nPos, dwCodePoint);
        if (nLength == 0) {
            AppendHexByte(strOut, c);
            ++nPos;
            continue;
        }
        const bool bC1Control = dwCodePoint <= 0x9F;
        for (size_t i = 0; i < nLength; ++i) {
            const unsigned char b = static_cast<unsigned char>(strText[nPos + i]);
            if (bC1Control) {
                AppendHexByte(strOut, b);
            } else {
                strOut += static_cast<char>(b);
            }
        }
        nPos += nLength;
    }
}
