/*
 * Checks how untrusted text, such as a program's name or command line, is made fit to show on a
 * terminal, to stand in JSON or to be pasted into a shell. The first tests run the same input
 * through the terminal and JSON styles, which differ in how they write control characters and
 * broken UTF-8. One test then tries every byte value for raw controls in the output. The last
 * covers AppendShellWord, which picks the lightest quoting that a word allows.
 */
#include "util/TerminalText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// AppendEscaped adds to the string it is given, so starting from an empty one yields the escaped
// text alone.
std::string EscapedForJson(const std::string& strText) {
    std::string strOut;
    AppendEscaped(strOut, strText, EEscapeStyle::kJson);
    return strOut;
}

TEST(TerminalText, EscapesEveryByteThatCouldBreakTheLineOrDriveWhatShowsIt) {
    struct SCase {
        std::string strIn;
        std::string strTerminal;
        std::string strJson;
    };
    const SCase cases[] = {
        {"/usr/bin/sleep", "/usr/bin/sleep", "/usr/bin/sleep"},
        {"", "", ""},
        {"a b,c\"d'(e)", "a b,c\"d'(e)", "a b,c\\\"d'(e)"},
        {"line\nfeed", "line\\nfeed", "line\\nfeed"},
        {"cr\rtab\t", "cr\\rtab\\t", "cr\\rtab\\t"},
        {"\x1b[31mred", "\\x1b[31mred", "\\u001b[31mred"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\u0000x"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f", "\\u0001\\u001f\\u007f"},
        {"back\\slash\\n", "back\\\\slash\\\\n", "back\\\\slash\\\\n"},
        // Valid UTF-8 stays readable; C1 controls and broken bytes do not pass.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J", "csi\\u009b2J"},
        {"raw\x9b"
         "2J",
         "raw\\x9b2J", "raw\\ufffd2J"},
        {"lat1 \xe9t\xe9", "lat1 \\xe9t\\xe9", "lat1 \\ufffdt\\ufffd"},
        {"cut\xe2\x82", "cut\\xe2\\x82", "cut\\ufffd\\ufffd"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf", "overlong\\ufffd\\ufffd"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80", "surrogate\\ufffd\\ufffd\\ufffd"},
        // Format characters that reorder or hide text.
        {"ls \xe2\x80\xae/ fr- mr", "ls \\u202e/ fr- mr", "ls \\u202e/ fr- mr"},
        {"bom\xef\xbb\xbf", "bom\\ufeff", "bom\\ufeff"},
        {"too big\xf4\x90\x80\x80", "too big\\xf4\\x90\\x80\\x80",
         "too big\\ufffd\\ufffd\\ufffd\\ufffd"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("expected: " + c.strTerminal);
        EXPECT_EQ(EscapeForTerminal(c.strIn), c.strTerminal);
        EXPECT_EQ(EscapedForJson(c.strIn), c.strJson);
    }
}

// Encodes a code point from U+0080 to U+FFFF in two or three bytes, which is enough for the tables
// below. U+202E gives e2 80 ae: the top four bits, the middle six and the low six, each under its
// marker bits.
std::string Utf8Of(uint32_t dwCodePoint) {
    std::string strOut;
    if (dwCodePoint < 0x800) {
        strOut += static_cast<char>(0xC0 | (dwCodePoint >> 6));
    } else {
        strOut += static_cast<char>(0xE0 | (dwCodePoint >> 12));
        strOut += static_cast<char>(0x80 | ((dwCodePoint >> 6) & 0x3F));
    }
    strOut += static_cast<char>(0x80 | (dwCodePoint & 0x3F));
    return strOut;
}

// Characters that reorder or hide what follows them would let a name show
// as another ("ls \u202e/ fr- mr" shows as "ls rm -rf /"): each becomes
// \uXXXX in both styles, and its neighbours stay as they are.
TEST(TerminalText, FormatCharactersAreEscapedAndTheirNeighboursKept) {
    const uint32_t aEscaped[] = {0x061C, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F,
                                 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D,
                                 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF};
    // Many of these sit right beside an escaped range, such as U+200A and U+2010 around U+200B to
    // U+200F, so a range one too wide would show.
    const uint32_t aKept[] = {0x00E9, 0x061B, 0x061D, 0x200A, 0x2010, 0x2027,
                              0x202F, 0x2065, 0x206A, 0xFEFE, 0xFF01};
    // Room for the backslash, the u, four hex digits and the terminator, seven bytes in all.
    char szEscape[8];
    for (const uint32_t dwCodePoint : aEscaped) {
        std::snprintf(szEscape, sizeof szEscape, "\\u%04x", static_cast<unsigned>(dwCodePoint));
        const std::string strIn = "ls " + Utf8Of(dwCodePoint) + "/ fr- mr";
        const std::string strOut = "ls " + std::string(szEscape) + "/ fr- mr";
        SCOPED_TRACE(strOut);
        EXPECT_EQ(EscapeForTerminal(strIn), strOut);
        EXPECT_EQ(EscapedForJson(strIn), strOut);
    }
    for (const uint32_t dwCodePoint : aKept) {
        const std::string strIn = "a" + Utf8Of(dwCodePoint) + "b";
        SCOPED_TRACE(dwCodePoint);
        EXPECT_EQ(EscapeForTerminal(strIn), strIn);
        EXPECT_EQ(EscapedForJson(strIn), strIn);
    }
}

TEST(TerminalText, OutputHasNoControlByteForAnyInputByte) {
    for (const EEscapeStyle eStyle : {EEscapeStyle::kTerminal, EEscapeStyle::kJson}) {
        for (int n = 0; n < 256; ++n) {
            std::string strOut;
            // The plain letters on both sides keep any high byte from forming a valid UTF-8
            // sequence, so each one is broken input.
            AppendEscaped(strOut, std::string("a") + static_cast<char>(n) + "b", eStyle);
            for (const char c : strOut) {
                const unsigned char u = static_cast<unsigned char>(c);
                // Testing single bytes for 0x80 to 0x9F works only because the input holds no
                // valid multi-byte character. The euro sign, e2 82 ac, is rightly kept and would
                // trip it.
                EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
                    << "byte " << n << " came out raw";
            }
        }
    }
}

// One word of a command line: as it is where a shell leaves it alone, in
// single quotes with its backslashes as they are, and where a byte would be
// escaped on a terminal, in $'...'.
TEST(TerminalText, ShellWordsAreQuotedOnlyAsMuchAsNeeded) {
    const struct {
        std::string strWord;
        const char* pszQuoted;
    } kCases[] = {
        {"/usr/bin/ls", "/usr/bin/ls"},
        {"", "''"},
        {"two words", "'two words'"},
        {"a\\b", "'a\\b'"},
        {"it's", "'it'\\''s'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"a\nb\tc\\'", "$'a\\nb\\tc\\\\\\''"},
        {"\x1b[0m", "$'\\x1b[0m'"},
        {"\xff\xc3\xa9", "$'\\xff\xc3\xa9'"},
        {"\xe2\x80\xae", "$'\\xe2\\x80\\xae'"},
    };
    for (const auto& c : kCases) {
        // Text already in the output must stay, with nothing put between it and the word.
        std::string strOut = "x ";
        AppendShellWord(strOut, c.strWord);
        EXPECT_EQ(strOut, std::string("x ") + c.pszQuoted);
    }
}

}  // namespace
