#include "util/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeForTerminal, ReplacesEveryByteThatCouldBreakTheLineOrDriveTheTerminal) {
    struct SCase {
        std::string strIn;
        std::string strOut;
    };
    const SCase cases[] = {
        {"/usr/bin/sleep", "/usr/bin/sleep"},
        {"", ""},
        {"a b,c\"d'(e)", "a b,c\"d'(e)"},
        {"line\nfeed", "line\\nfeed"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"back\\slash\\n", "back\\\\slash\\\\n"},
        // Valid UTF-8 stays readable; C1 controls and broken bytes do not pass.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},
        {"raw\x9b"
         "2J",
         "raw\\x9b2J"},
        {"lat1 \xe9t\xe9", "lat1 \\xe9t\\xe9"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"too big\xf4\x90\x80\x80", "too big\\xf4\\x90\\x80\\x80"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.strIn), c.strOut) << "input: " << c.strOut;
    }
}

TEST(EscapeForTerminal, OutputHasNoControlByteForAnyInputByte) {
    for (int n = 0; n < 256; ++n) {
        const std::string strOut = EscapeForTerminal(std::string("a") + static_cast<char>(n) + "b");
        for (const char c : strOut) {
            const unsigned char u = static_cast<unsigned char>(c);
            EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
                << "byte " << n << " came out raw";
        }
    }
}

}  // namespace
