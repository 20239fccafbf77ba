#include "util/TerminalText.h"

#include <cstddef>
#include <cstdint>

#include "util/Utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& strOut, unsigned char c) {
    strOut += "\\x";
    strOut += kHexDigits[c >> 4];
    strOut += kHexDigits[c & 0x0F];
}

void AppendUnicodeEscape(std::string& strOut, uint32_t dwCodePoint) {
    strOut += "\\u";
    for (int nShift = 12; nShift >= 0; nShift -= 4) {
        strOut += kHexDigits[(dwCodePoint >> nShift) & 0x0F];
    }
}

// The invisible characters that change how the text around them is shown:
// the Arabic letter mark, zero widths and directional marks, the line and
// paragraph separators (which some readers also take for line ends), the
// directional embeddings, overrides and isolates, and the byte order mark.
bool IsFormatCharacter(uint32_t dwCodePoint) {
    return dwCodePoint == 0x061C || (dwCodePoint >= 0x200B && dwCodePoint <= 0x200F) ||
           (dwCodePoint >= 0x2028 && dwCodePoint <= 0x202E) ||
           (dwCodePoint >= 0x2066 && dwCodePoint <= 0x2069) || dwCodePoint == 0xFEFF;
}

// An ASCII character that is kept as it is.
bool IsPlainAscii(unsigned char c, EEscapeStyle eStyle) {
    return c >= 0x20 && c != 0x7F && c != '\\' && !(c == '"' && eStyle == EEscapeStyle::kJson);
}

void AppendAsciiEscape(std::string& strOut, unsigned char c, EEscapeStyle eStyle) {
    switch (c) {
        case '\n':
            strOut += "\\n";
            return;
        case '\r':
            strOut += "\\r";
            return;
        case '\t':
            strOut += "\\t";
            return;
        case '\\':
            strOut += "\\\\";
            return;
        case '"':
            strOut += "\\\"";
            return;
        default:
            if (eStyle == EEscapeStyle::kJson) {
                AppendUnicodeEscape(strOut, c);
            } else {
                AppendHexByte(strOut, c);
            }
    }
}

}  // namespace

void AppendEscaped(std::string& strOut, std::string_view strText, EEscapeStyle eStyle) {
    strOut.reserve(strOut.size() + strText.size());
    size_t nPos = 0;
    while (nPos < strText.size()) {
        const unsigned char c = static_cast<unsigned char>(strText[nPos]);
        if (c < 0x80) {
            if (IsPlainAscii(c, eStyle)) {
                strOut += static_cast<char>(c);
            } else {
                AppendAsciiEscape(strOut, c, eStyle);
            }
            ++nPos;
            continue;
        }
        uint32_t dwCodePoint = 0;
        const size_t nLength = Utf8SequenceAt(strText, nPos, dwCodePoint);
        if (nLength == 0) {
            if (eStyle == EEscapeStyle::kJson) {
                strOut += "\\ufffd";
            } else {
                AppendHexByte(strOut, c);
            }
            ++nPos;
            continue;
        }
        if (dwCodePoint <= 0x9F && eStyle == EEscapeStyle::kTerminal) {
            for (size_t i = 0; i < nLength; ++i) {
                AppendHexByte(strOut, static_cast<unsigned char>(strText[nPos + i]));
            }
        } else if (dwCodePoint <= 0x9F || IsFormatCharacter(dwCodePoint)) {
            AppendUnicodeEscape(strOut, dwCodePoint);
        } else {
            strOut.append(strText.substr(nPos, nLength));
        }
        nPos += nLength;
    }
}

std::string EscapeForTerminal(std::string_view strText) {
    std::string strOut;
    AppendEscaped(strOut, strText, EEscapeStyle::kTerminal);
    return strOut;
}
