// A Windows command line split into NUL-separated UTF-8 arguments: the
// quoting rules, the program name's own rule, broken UTF-16 and the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/WindowsArgsCases.h"
#include "util/ProcessDetails.h"
#include "util/winproc/WindowsArgs.h"

namespace {

// Returns the NUL-separated arguments and, when pbCut is given, whether the output was cut. The
// length goes in as a count of UTF-16 units.
std::string Split(const std::u16string& strLine, bool* pbCut = nullptr) {
    std::string strArgs;
    const bool bCut = WindowsArgsToUtf8(reinterpret_cast<const uint16_t*>(strLine.data()),
                                        strLine.size(), strArgs);
    if (pbCut != nullptr) {
        *pbCut = bCut;
    }
    return strArgs;
}

TEST(WindowsArgsTest, SplitsAsTheSystemDocuments) {
    for (const SWindowsArgsCase& line : WindowsArgsCases()) {
        bool bCut = true;
        EXPECT_EQ(Split(line.strLine, &bCut), JoinArgs(line.vecArgs))
            << "line: " << ToUtf8ForMessage(line.strLine);
        EXPECT_FALSE(bCut);
    }
}

TEST(WindowsArgsTest, AnEmptyLineHasNoArguments) {
    bool bCut = true;
    // Not even an empty program name with its NUL is written.
    EXPECT_EQ(Split(u"", &bCut), "");
    EXPECT_FALSE(bCut);
}

TEST(WindowsArgsTest, OtherScriptsBecomeUtf8AndBrokenSurrogatesTheReplacementCharacter) {
    // U+1D11E is a surrogate pair and becomes one four-byte character. A lone surrogate becomes EF
    // BF BD and the unit after it is kept, be it "b" or the closing quote in the last case. A pair
    // in the wrong order gives two replacement characters.
    const SWindowsArgsCase aCases[] = {
        {u"p \u00e9t\u00e9 \u65e5\u672c", {"p", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"}},
        {u"p \U0001D11E", {"p", "\xf0\x9d\x84\x9e"}},
        {std::u16string(u"p a") + char16_t(0xD800) + u"b",
         {"p",
          "a\xef\xbf\xbd"
          "b"}},
        {std::u16string(u"p ") + char16_t(0xDC00) + char16_t(0xD800),
         {"p", "\xef\xbf\xbd\xef\xbf\xbd"}},
        {std::u16string(u"\"") + char16_t(0xD834) + u"\" x", {"\xef\xbf\xbd", "x"}},
    };
    for (const SWindowsArgsCase& line : aCases) {
        EXPECT_EQ(Split(line.strLine), JoinArgs(line.vecArgs)) << ToUtf8ForMessage(line.strLine);
    }
}

TEST(WindowsArgsTest, ALongLineIsCutAtTheLimitAndMarked) {
    const size_t nMax = SProcessDetails::kMaxArgsBytes;
    bool bCut = false;
    const std::string strArgs = Split(u"p " + std::u16string(nMax, u'a'), &bCut);
    EXPECT_TRUE(bCut);
    // The cut output fills the limit exactly, 2 bytes plus nMax - 2, and has no closing NUL. The
    // explicit length 2 keeps the NUL inside the literal.
    EXPECT_EQ(strArgs, std::string("p\0", 2) + std::string(nMax - 2, 'a'));

    // Exactly at the limit, the last NUL included: nothing is cut.
    EXPECT_EQ(Split(u"p " + std::u16string(nMax - 3, u'a'), &bCut).size(), nMax);
    // The flag was still true from the first split, so this one must have reset it.
    EXPECT_FALSE(bCut);
}

TEST(WindowsArgsTest, TheCutNeverSplitsACharacter) {
    const size_t nMax = SProcessDetails::kMaxArgsBytes;
    // "p\0" then three-byte characters: the limit falls one byte into one.
    for (size_t nPad = 0; nPad < 3; ++nPad) {
        // Paddings of 0, 1 and 2 shift the three-byte characters through each alignment to the
        // limit.
        bool bCut = false;
        const std::string strArgs =
            Split(u"p " + std::u16string(nPad, u'a') + std::u16string(nMax, u'\u20ac'), &bCut);
        EXPECT_TRUE(bCut);
        EXPECT_LE(strArgs.size(), nMax);
        // At most two bytes stay unused, since a third would have held another character.
        EXPECT_GT(strArgs.size(), nMax - 3);
        // What follows "p", its NUL and the padding must be whole characters: with 10 bytes of
        // room, 9 are used.
        EXPECT_EQ((strArgs.size() - 2 - nPad) % 3, 0u) << "pad " << nPad;
        EXPECT_EQ(strArgs.substr(strArgs.size() - 3), "\xe2\x82\xac");
    }
}

}  // namespace
