/*
 * Rewrites text so that control characters, invisible format characters and malformed UTF-8 come
 * out as visible escapes. AppendEscaped does this for terminal or JSON output; AppendShellWord
 * picks the plainest of three shell notations that can hold the word. Both ask Utf8SequenceAt how
 * many bytes a non-ASCII character takes, and where it answers 0 they escape one byte and go on
 * from the next. Output is appended, so what strOut already holds stays.
 */
#include "util/TerminalText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/Utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& strOut, unsigned char c) {
    strOut += "\\x";
    strOut += kHexDigits[c >> 4];
    strOut += kHexDigits[c & 0x0F];
}

// Writes exactly four digits, so the code point must not exceed 0xFFFF; the callers pass controls
// and format characters, at most 0xFEFF.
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
    // The backslash is printable but not plain: it begins every escape, so a literal one has to be
    // doubled to stay distinguishable.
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
        // Reached for JSON only, as IsPlainAscii keeps the quote in other styles.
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

bool IsShellSafe(char c) {
    // The NUL test is needed because strchr also finds the string's own terminator.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_@%+=:,./-", c) != nullptr);
}

// The length of the character at nPos when the terminal style keeps it as
// it is (a backslash counts as kept), else 0.
size_t KeptCharacterAt(std::string_view strText, size_t nPos) {
    const auto c = static_cast<unsigned char>(strText[nPos]);
    if (c < 0x80) {
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    }
    uint32_t dwCodePoint = 0;
    const size_t nLength = Utf8SequenceAt(strText, nPos, dwCodePoint);
    // Code points 0x80 to 0x9F are control characters too, although they are valid UTF-8.
    return nLength != 0 && dwCodePoint > 0x9F && !IsFormatCharacter(dwCodePoint) ? nLength : 0;
}

bool IsKeptText(std::string_view strText) {
    for (size_t nPos = 0; nPos < strText.size();) {
        const size_t nLength = KeptCharacterAt(strText, nPos);
        if (nLength == 0) {
            return false;
        }
        nPos += nLength;
    }
    return true;
}

// The inside of $'...'.
void AppendDollarQuoted(std::string& strOut, std::string_view strWord) {
    for (size_t nPos = 0; nPos < strWord.size();) {
        const char c = strWord[nPos];
        const size_t nLength = KeptCharacterAt(strWord, nPos);
        if (nLength == 0) {
            switch (c) {
                case '\n':
                    strOut += "\\n";
                    break;
                case '\t':
                    strOut += "\\t";
                    break;
                case '\r':
                    strOut += "\\r";
                    break;
                default:
                    AppendHexByte(strOut, static_cast<unsigned char>(c));
            }
            // Only one byte is consumed, even of a longer refused character: U+200E comes out as
            // \xe2\x80\x8e, one escape per byte.
            ++nPos;
        } else if (c == '\\' || c == '\'') {
            strOut += '\\';
            strOut += c;
            ++nPos;
        } else {
            strOut.append(strWord.substr(nPos, nLength));
            nPos += nLength;
        }
    }
}

}  // namespace

bool IsShellSafeWord(std::string_view strWord) {
    // An empty word is refused because written bare it would vanish from the command line;
    // AppendShellWord then gives it as ''.
    return !strWord.empty() && std::all_of(strWord.begin(), strWord.end(), IsShellSafe);
}

void AppendShellWord(std::string& strOut, std::string_view strWord) {
    if (IsShellSafeWord(strWord)) {
        strOut += strWord;
    } else if (IsKeptText(strWord)) {
        strOut += '\'';
        for (const char c : strWord) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added and the quoting reopened: it's becomes 'it'\''s'.
                strOut += "'\\''";
            } else {
                strOut += c;
            }
        }
        strOut += '\'';
    } else {
        // Single quotes can only show characters as they are, so a word with something to escape
        // needs this form, whose backslash sequences the shell turns back into bytes.
        strOut += "$'";
        AppendDollarQuoted(strOut, strWord);
        strOut += '\'';
    }
}

void AppendEscaped(std::string& strOut, std::string_view strText, EEscapeStyle eStyle) {
    // A lower bound: an escape is longer than the byte it replaces.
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
                // Each malformed byte becomes its own replacement character, so the original byte
                // cannot be recovered from JSON output.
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
