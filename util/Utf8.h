#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 bytes of the code point nCode (at most U+10FFFF; the
// caller checks surrogates and the range).
void AppendUtf8(uint32_t nCode, std::string& strOut);
