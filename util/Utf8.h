#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Appends the UTF-8 bytes of the code point nCode (at most U+10FFFF; the
// caller checks surrogates and the range).
void AppendUtf8(uint32_t nCode, std::string& strOut);

// The length of the well-formed UTF-8 sequence of two to four bytes at
// nPos (overlong forms, surrogates and code points past U+10FFFF are not
// well formed), or 0; the code point goes to dwCodePoint.
size_t Utf8SequenceAt(std::string_view strText, size_t nPos, uint32_t& dwCodePoint);
