/*
 * Checks how CGrowBuffer sizes its block and keeps its text, by reading the block pointer,
 * capacity and length directly after SetText, Append and AppendChar. Capacity counts the
 * terminating NUL and length does not, so a full block has a length one below its capacity. An
 * unchanged pointer shows that a block was reused. The tests that grow byte by byte share
 * AppendAndCheckGrowth, which holds each new block to a fixed-step minimum and a proportional one;
 * the remaining tests cover null, empty and self-overlapping sources.
 */
#include "util/GrowBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(GrowBuffer, FirstTextTakesTheNeedPlusOneStep) {
    CGrowBuffer buffer(1024);
    EXPECT_STREQ(buffer.GetText(), "");
    buffer.SetText("");
    ASSERT_NE(buffer.m_pData, nullptr);
    EXPECT_EQ(buffer.m_nCapacity, 1025u);
    EXPECT_EQ(buffer.m_nLength, 0u);
    EXPECT_STREQ(buffer.m_pData, "");

    CGrowBuffer buffer2(1024);
    buffer2.SetText(nullptr);  // null counts as the empty text
    EXPECT_EQ(buffer2.m_nCapacity, 1025u);
    EXPECT_STREQ(buffer2.m_pData, "");
}

TEST(GrowBuffer, FillsTheBlockBeforeGrowing) {
    CGrowBuffer buffer(1024);
    buffer.SetText("");
    const char* pBlock = buffer.m_pData;
    const std::string strFill(1024, 'x');  // capacity less one byte: the NUL still fits
    buffer.Append(strFill.c_str(), static_cast<uint32_t>(strFill.size()));
    EXPECT_EQ(buffer.m_pData, pBlock);
    EXPECT_EQ(buffer.m_nCapacity, 1025u);
    EXPECT_EQ(buffer.m_nLength, 1024u);

    buffer.AppendChar('y');  // one byte more needs a new block
    EXPECT_EQ(buffer.m_nLength, 1025u);
    // Text 1025, NUL 1 and step 1024 make 2050. Half as much again as the old block would be only
    // about 1538, so the step decides here.
    EXPECT_EQ(buffer.m_nCapacity, 1025u + 1 + 1024);
    EXPECT_EQ(std::string(buffer.m_pData), strFill + "y");
}

// Appends one byte at a time and checks every change of block against the
// growth rules; returns the number of blocks taken.
int AppendAndCheckGrowth(CGrowBuffer& buffer, uint32_t nTotal) {
    int nBlocks = 0;
    for (uint32_t i = 0; i < nTotal; ++i) {
        const uint32_t nOld = buffer.m_nCapacity;
        // The letters never include NUL, which AppendChar ignores; the length would then fall
        // behind the loop.
        buffer.AppendChar(static_cast<char>('a' + i % 26));
        if (buffer.m_nCapacity != nOld) {
            ++nBlocks;
            const uint64_t nNeed = static_cast<uint64_t>(buffer.m_nLength) + 1;
            // A negative step counts as 0; cast directly, -5 would become a huge unsigned minimum.
            const uint64_t nStep =
                buffer.m_nGrowBy > 0 ? static_cast<uint64_t>(buffer.m_nGrowBy) : 0;
            EXPECT_GE(buffer.m_nCapacity, nNeed + nStep) << "at length " << buffer.m_nLength;
            // Capacity must grow by at least half, written without fractions; 64 bits keep the
            // products from wrapping.
            EXPECT_GE(2 * static_cast<uint64_t>(buffer.m_nCapacity),
                      3 * static_cast<uint64_t>(nOld))
                << "at length " << buffer.m_nLength;
        }
        if (buffer.m_pData[buffer.m_nLength] != '\0') {
            ADD_FAILURE() << "no NUL after the text at length " << buffer.m_nLength;
            break;
        }
    }
    return nBlocks;
}

TEST(GrowBuffer, GrowsGeometrically) {
    // A fixed step of 1024 would take about 1000 blocks for 1 MB.
    CGrowBuffer buffer(1024);
    buffer.SetText("");
    const int nBlocks = AppendAndCheckGrowth(buffer, 1u << 20);
    // At the slowest growth allowed, 1025, 2050, 3075 and then half more each time, 17 new blocks
    // pass 1 MB, so 25 leaves some slack.
    EXPECT_LE(nBlocks, 25);
    EXPECT_EQ(buffer.m_nLength, 1u << 20);
    EXPECT_EQ(strlen(buffer.m_pData), 1u << 20);
    // 12345 % 26 is 21, so 'v' must have survived the later moves between blocks.
    EXPECT_EQ(buffer.m_pData[12345], static_cast<char>('a' + 12345 % 26));
}

TEST(GrowBuffer, GrowsWithoutAStep) {
    const int32_t steps[] = {0, -5, 1};
    for (int32_t nStep : steps) {
        CGrowBuffer buffer(nStep);
        buffer.SetText("");
        EXPECT_GE(buffer.m_nCapacity, 1u);
        AppendAndCheckGrowth(buffer, 5000);
        EXPECT_EQ(buffer.m_nLength, 5000u) << nStep;
    }
}

TEST(GrowBuffer, SetTextReusesALargeEnoughBlock) {
    CGrowBuffer buffer(16);
    buffer.SetText("a rather long first text");
    const char* pBlock = buffer.m_pData;
    const uint32_t nCapacity = buffer.m_nCapacity;
    buffer.SetText("short");
    EXPECT_EQ(buffer.m_pData, pBlock);
    EXPECT_EQ(buffer.m_nCapacity, nCapacity);  // never shrinks
    EXPECT_EQ(buffer.m_nLength, 5u);
    EXPECT_STREQ(buffer.m_pData, "short");

    const std::string strLong(200, 'z');
    buffer.SetText(strLong.c_str());
    EXPECT_GE(buffer.m_nCapacity, 201u + 16);
    EXPECT_EQ(buffer.m_nLength, 200u);
    EXPECT_EQ(std::string(buffer.m_pData), strLong);
}

TEST(GrowBuffer, SetTextFromItsOwnText) {
    CGrowBuffer buffer(4);
    buffer.SetText("abcdef");
    // Source and destination overlap in one block, so the copy must tolerate overlap.
    buffer.SetText(buffer.m_pData + 2);
    EXPECT_STREQ(buffer.m_pData, "cdef");
    EXPECT_EQ(buffer.m_nLength, 4u);
}

TEST(GrowBuffer, AppendIgnoresNothingToAdd) {
    CGrowBuffer buffer(8);
    buffer.SetText("ab");
    buffer.Append(nullptr, 5);
    buffer.Append("xyz", 0);
    // Counting this NUL would make the length 3 while the text still ends after 2.
    buffer.AppendChar('\0');
    EXPECT_STREQ(buffer.m_pData, "ab");
    EXPECT_EQ(buffer.m_nLength, 2u);
}

TEST(GrowBuffer, AppendTakesTheCountButStopsAtTheTextEnd) {
    CGrowBuffer buffer(8);
    buffer.SetText("");
    buffer.Append("abcdef", 3);
    EXPECT_STREQ(buffer.m_pData, "abc");
    buffer.Append("de", 10);  // the length always matches the text
    EXPECT_STREQ(buffer.m_pData, "abcde");
    EXPECT_EQ(buffer.m_nLength, 5u);
}

TEST(GrowBuffer, AppendBeforeAnySetText) {
    CGrowBuffer buffer(8);
    buffer.Append("abc", 3);
    EXPECT_STREQ(buffer.m_pData, "abc");
    CGrowBuffer buffer2(8);
    buffer2.AppendChar('q');
    EXPECT_STREQ(buffer2.m_pData, "q");
}

TEST(GrowBuffer, AppendItsOwnTextAcrossAGrowth) {
    CGrowBuffer buffer(0);
    buffer.SetText("0123456789");
    const uint32_t nCapacity = buffer.m_nCapacity;
    buffer.Append(buffer.m_pData, buffer.m_nLength);  // must grow, source moves with it
    EXPECT_GT(buffer.m_nCapacity, nCapacity);
    EXPECT_STREQ(buffer.m_pData, "01234567890123456789");
    // The source ends exactly where the copy begins, so the first byte written replaces its NUL;
    // the count, not a search for the NUL, has to end the copy.
    buffer.Append(buffer.m_pData + 15, 5);
    EXPECT_STREQ(buffer.m_pData, "0123456789012345678956789");
}

}  // namespace
