#include "util/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        {"too big\xf4\x90\x80\x80", "too big\\xf4\\x90\\x80\\x80",
         "too big\\ufffd\\ufffd\\ufffd\\ufffd"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("expected: " + c.strTerminal);
        EXPECT_EQ(EscapeForTerminal(c.strIn), c.strTerminal);
        EXPECT_EQ(EscapedForJson(c.strIn), c.strJson);
    }
}

TEST(TerminalText, OutputHasNoControlByteForAnyInputByte) {
    for (const EEscapeStyle eStyle : {EEscapeStyle::kTerminal, EEscapeStyle::kJson}) {
        for (int n = 0; n < 256; ++n) {
            std::string strOut;
            AppendEscaped(strOut, std::string("a") + static_cast<char>(n) + "b", eStyle);
            for (const char c : strOut) {
                const unsigned char u = static_cast<unsigned char>(c);
                EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
                    << "byte " << n << " came out raw";
            }
        }
    }
}

}  // namespace
