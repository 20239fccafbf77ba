#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Makes a text safe to print as one line on a terminal: control bytes
// (below 0x20, and 0x7F) become \n, \r, \t or \xHH, a backslash becomes \\,
// and so do the C1 controls (U+0080..U+009F) and bytes that are not valid
// UTF-8, since some terminals act on those too. Everything else, including
// valid UTF-8, is kept as it is, so the escaping can be undone exactly.
std::string EscapeForTerminal(const std::string& strText);
// The same, appended to strOut.
void AppendEscapedForTerminal(std::string& strOut, std::string_view strText);

// The length of the well-formed UTF-8 sequence of two to four bytes at
// nPos (overlong forms, surrogates and code points past U+10FFFF are not
// well formed), or 0; the code point goes to dwCodePoint.
size_t Utf8SequenceAt(std::string_view strText, size_t nPos, uint32_t& dwCodePoint);
