/*
 * Checks the string class that keeps its text in an owned, NUL-terminated buffer open to readers
 * through m_pszText. The tests go through assigning, appending, cutting, number conversion and
 * copying. Three rules recur: null counts as the empty text, the buffer pointer of a new object is
 * not null, and a source may lie inside the object's own buffer. The text ends at its first NUL,
 * even when a reader put it there.
 */
#include "util/PlainStr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

TEST(PlainStr, NewObjectHoldsTheEmptyText) {
    CPlainStr str;
    ASSERT_NE(str.m_pszText, nullptr);
    EXPECT_STREQ(str.m_pszText, "");
    CPlainStr strFromNull(nullptr);
    ASSERT_NE(strFromNull.m_pszText, nullptr);
    EXPECT_STREQ(strFromNull.m_pszText, "");
}

TEST(PlainStr, AssignCopiesTheText) {
    char szSource[] = "notepad.exe";
    CPlainStr str("old");
    str.Assign(szSource);
    szSource[0] = 'X';  // the object keeps its own copy
    EXPECT_STREQ(str.m_pszText, "notepad.exe");
    EXPECT_NE(str.m_pszText, szSource);

    str.Assign(static_cast<const char*>(nullptr));
    EXPECT_STREQ(str.m_pszText, "");
}

TEST(PlainStr, AssignOwnBufferChangesNothing) {
    CPlainStr str("same");
    // Source and target are the same buffer here, so releasing it before the copy would read freed
    // memory.
    str.Assign(str.m_pszText);
    EXPECT_STREQ(str.m_pszText, "same");
    // A text inside the own buffer is copied before the buffer goes.
    str.Assign(str.m_pszText + 2);
    EXPECT_STREQ(str.m_pszText, "me");
}

struct SAssignCountCase {
    const char* pszText;
    // An upper limit on the characters taken; a shorter text ends the copy at its NUL.
    uint32_t nCount;
    const char* pszExpected;
};

TEST(PlainStr, AssignWithCount) {
    // The count is cut to the text's length, so "abc" with 10 gives "abc". With UINT32_MAX, adding
    // one for the terminator before that cut would wrap to 0.
    const SAssignCountCase cases[] = {
        {"abcdef", 3, "abc"}, {"abcdef", 6, "abcdef"}, {"abc", 10, "abc"},         {"abc", 0, ""},
        {"", 5, ""},          {nullptr, 5, ""},        {"abc", UINT32_MAX, "abc"},
    };
    for (const SAssignCountCase& c : cases) {
        CPlainStr str("previous");
        str.Assign(c.pszText, c.nCount);
        EXPECT_STREQ(str.m_pszText, c.pszExpected)
            << (c.pszText ? c.pszText : "(null)") << " count " << c.nCount;
    }
}

TEST(PlainStr, AssignWithCountFromOwnBuffer) {
    CPlainStr str("C:\\Apps\\viewer.exe");
    // The eight characters of "C:\Apps\" come first, so offset 8 is the v and six characters give
    // "viewer". The source again lies in the buffer being replaced.
    str.Assign(str.m_pszText + 8, 6);
    EXPECT_STREQ(str.m_pszText, "viewer");
    str.Assign(str.m_pszText, 100);
    EXPECT_STREQ(str.m_pszText, "viewer");
}

TEST(PlainStr, AssignOneCharacter) {
    CPlainStr str("abc");
    str.Assign('x');
    EXPECT_STREQ(str.m_pszText, "x");
    // This byte is negative where char is signed and must still be stored unchanged.
    str.Assign('\xE9');
    EXPECT_STREQ(str.m_pszText, "\xE9");
    // A NUL character leaves a text of length zero.
    str.Assign('\0');
    EXPECT_STREQ(str.m_pszText, "");
}

TEST(PlainStr, Append) {
    CPlainStr str("C:\\");
    str.Append("Windows");
    EXPECT_STREQ(str.m_pszText, "C:\\Windows");
    str.Append(nullptr);
    str.Append("");
    EXPECT_STREQ(str.m_pszText, "C:\\Windows");

    CPlainStr strEmpty;
    strEmpty.Append("x");
    EXPECT_STREQ(strEmpty.m_pszText, "x");
}

TEST(PlainStr, AppendOwnBufferDoublesTheText) {
    CPlainStr str("ab");
    // The source grows along with the target, so its length has to be settled before anything is
    // written: "ab" becomes "abab" and the copy stops there.
    str.Append(str.m_pszText);
    EXPECT_STREQ(str.m_pszText, "abab");
    // Offset 3 of "abab" is the last b, which makes "ababb".
    str.Append(str.m_pszText + 3);
    EXPECT_STREQ(str.m_pszText, "ababb");
}

struct SSubstrCase {
    const char* pszText;
    uint32_t nPos;
    uint32_t nCount;
    const char* pszExpected;
};

TEST(PlainStr, Substr) {
    // The sum of position and count may wrap: 1 + UINT32_MAX is 0 in 32 bits. The count therefore
    // has to be compared with what remains after the position, and a position at or past the end
    // gives the empty text.
    const SSubstrCase cases[] = {
        {"abcdef", 0, 3, "abc"},
        {"abcdef", 2, 2, "cd"},
        {"abcdef", 4, 10, "ef"},             // clipped to what remains
        {"abcdef", 1, UINT32_MAX, "bcdef"},  // the all-ones count takes the rest
        {"abcdef", UINT32_MAX, UINT32_MAX, ""},
        {"abcdef", 6, 1, ""},  // at the end
        {"abcdef", 7, 1, ""},  // past the end
        {"abcdef", 0, 0, ""},
        {"", 0, 5, ""},
        {"abcdef", 0, UINT32_MAX, "abcdef"},
    };
    for (const SSubstrCase& c : cases) {
        const CPlainStr str(c.pszText);
        const CPlainStr strPart = str.Substr(c.nPos, c.nCount);
        EXPECT_STREQ(strPart.m_pszText, c.pszExpected)
            << c.pszText << " pos " << c.nPos << " count " << c.nCount;
        EXPECT_STREQ(str.m_pszText, c.pszText);  // the source is unchanged
    }
}

TEST(PlainStr, FromInt) {
    const struct {
        int32_t nValue;
        const char* pszExpected;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {1234, "1234"},
        {-1, "-1"},
        {-2040, "-2040"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates the
    // value would overflow on it.
    for (const auto& c : cases) {
        EXPECT_STREQ(CPlainStr::FromInt(c.nValue).m_pszText, c.pszExpected) << c.nValue;
    }
}

TEST(PlainStr, CopiesOwnTheirText) {
    CPlainStr strOriginal("first");
    CPlainStr strCopy(strOriginal);
    EXPECT_STREQ(strCopy.m_pszText, "first");
    // Different addresses rule out a shared buffer, which would be freed twice or change under the
    // other object.
    EXPECT_NE(strCopy.m_pszText, strOriginal.m_pszText);

    CPlainStr strAssigned("other");
    strAssigned = strOriginal;
    EXPECT_STREQ(strAssigned.m_pszText, "first");
    EXPECT_NE(strAssigned.m_pszText, strOriginal.m_pszText);

    strOriginal.Assign("changed");
    EXPECT_STREQ(strCopy.m_pszText, "first");
    EXPECT_STREQ(strAssigned.m_pszText, "first");
}

TEST(PlainStr, SelfAssignmentChangesNothing) {
    CPlainStr str("self");
    char* pszBefore = str.m_pszText;
    CPlainStr& strAlias = str;
    str = strAlias;
    EXPECT_STREQ(str.m_pszText, "self");
    // The same pointer shows that the buffer was neither released nor replaced.
    EXPECT_EQ(str.m_pszText, pszBefore);
}

TEST(PlainStr, ReadersMayShortenTheTextInPlace) {
    CPlainStr str("abc,def");
    // Writes the terminator straight into the buffer without telling the object. A stored length
    // would now be wrong: the later Append must find the end at index 3 and give "abc!", not put
    // the mark after "def".
    str.m_pszText[3] = '\0';
    EXPECT_STREQ(str.m_pszText, "abc");
    CPlainStr strCopy(str);
    EXPECT_STREQ(strCopy.m_pszText, "abc");
    str.Append("!");
    EXPECT_STREQ(str.m_pszText, "abc!");
}

}  // namespace
