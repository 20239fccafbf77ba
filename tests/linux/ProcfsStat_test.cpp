/*
 * Parses single lines of the /proc stat format from literal text, so no real process is needed.
 * Each test passes text and length to ParseProcStat, which fills an SProcStat whose fields and
 * predicates are then compared with the expected values; ParseProcStatExitCode reads the wait
 * status from the same text in a call of its own. Everything up to the flags, the ninth field, is
 * required. The thread count and start time lie further on and read as 0 when the text ends before
 * them.
 */
#include "util/linux/ProcfsStat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name stands unescaped in the text, so spaces, newlines and parentheses inside it can look
// like fields. In the third case, stopping at the first closing parenthesis would give name x,
// state S and parent 2; the last one gives state Z and parent 9.
TEST(ProcfsStatTest, CommandNameEndsAtTheLastClosingParenthesis) {
    struct SCase {
        std::string strText;
        std::string strCommand;
        char chState;
        uint32_t dwParent;
        uint32_t dwFlags;
    };
    const SCase cases[] = {
        {"1234 (bash) S 1000 1234 1234 34816 5678 4194304 1 0 0\n", "bash", 'S', 1000, 4194304},
        {"7 (a) b (c) R 1 7 7 0 -1 64 0 0\n", "a) b (c", 'R', 1, 64},
        {"8 (x) S 2 3 4 5 6 7 ) Z 9 8 8 0 -1 4194560 5\n", "x) S 2 3 4 5 6 7 ", 'Z', 9, 4194560},
        {"9 () S 1 9 9 0 -1 0 0\n", "", 'S', 1, 0},
        {"10 (two\nlines, \"q\") D 1 10 10 0 -1 2129984\n", "two\nlines, \"q\"", 'D', 1, 2129984},
        {"11 ((sd-pam)) S 1 11 11 0 -1 1077936448 3", "(sd-pam)", 'S', 1, 1077936448},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strText);
        SProcStat stat;
        ASSERT_TRUE(ParseProcStat(c.strText.data(), c.strText.size(), stat));
        EXPECT_EQ(stat.m_strCommand, c.strCommand);
        EXPECT_EQ(stat.m_chState, c.chState);
        EXPECT_EQ(stat.m_dwParentId, c.dwParent);
        EXPECT_EQ(stat.m_dwFlags, c.dwFlags);
    }
}

// The texts lack, in turn, everything, the name, either parenthesis, the state, the parent and the
// flags. The last is long enough but has a letter where the sixth field needs a number.
TEST(ProcfsStatTest, TextCutShortIsRejected) {
    for (const std::string strText :
         {"", "12", "12 bash) S 1 1 1 0 -1 0", "12 (bash S 1 1 1 0 -1 0", "12 (bash)",
          "12 (bash) S", "12 (bash) S 1 1 1 0 -1", "12 (bash) S 1 1 x 0 -1 0"}) {
        SCOPED_TRACE(strText);
        SProcStat stat;
        EXPECT_FALSE(ParseProcStat(strText.data(), strText.size(), stat));
    }
}

TEST(ProcfsStatTest, StartTimeIsTheTwentySecondFieldWhenThereIsOne) {
    const std::string strFull =
        "4242 (a (b) c) S 1 4242 4242 0 -1 4194304 96 0 0 0 0 0 0 0 20 -5 1 0 "
        "18446744073709551 8192 100\n";
    SProcStat stat;
    ASSERT_TRUE(ParseProcStat(strFull.data(), strFull.size(), stat));
    // This is 2^64 - 1, so a signed or narrower field could not hold it.
    EXPECT_EQ(stat.m_nStartTime, 18446744073709551u);
    // Cut short after the flags: still parsed, without a start time.
    const std::string strShort = "4242 (b) S 1 4242 4242 0 -1 4194304 96 0";
    ASSERT_TRUE(ParseProcStat(strShort.data(), strShort.size(), stat));
    // The same object held the large value a moment ago, so 0 also shows that a parse clears what
    // it does not find.
    EXPECT_EQ(stat.m_nStartTime, 0u);
}

TEST(ProcfsStatTest, KernelThreadsAndEndedProcessesAreRecognised) {
    struct SCase {
        std::string strText;
        bool bKernelThread;
        bool bEnded;
        bool bThreadsOutliveLeader = false;
    };
    const SCase cases[] = {
        {"2 (kthreadd) S 0 0 0 0 -1 2129984", true, false},
        {"40 (kworker/0:1-events) I 2 0 0 0 -1 69238880", true, false},
        {"41 (odd) S 2 0 0 0 -1 0", true, false},        // child of kthreadd
        {"42 (odd) S 1 0 0 0 -1 2097152", true, false},  // PF_KTHREAD alone
        {"500 (sleep) Z 499 500 1 0 -1 4228108", false, true},
        {"501 (sleep) X 499 500 1 0 -1 4228108", false, true},
        {"502 (sleep) S 499 500 1 0 -1 4194304", false, false},
        // A first thread that ended while another runs on: the process runs.
        {"503 (ghost) Z 499 503 1 0 -1 4227084 91 0 2 0 0 0 0 0 20 0 2 0 48118", false, false,
         true},
        {"504 (ghost) Z 499 504 1 0 -1 4227084 92 0 2 0 0 0 0 0 20 0 1 0 48118", false, true},
        {"505 (ghost) X 499 505 1 0 -1 4227084 92 0 2 0 0 0 0 0 20 0 1 0 48118", false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strText);
        SProcStat stat;
        ASSERT_TRUE(ParseProcStat(c.strText.data(), c.strText.size(), stat));
        EXPECT_EQ(stat.IsKernelThread(), c.bKernelThread);
        // State Z alone does not decide this: with a thread count of 2 the process still runs,
        // with 1 it has ended, and without a count it is taken as ended. State X counts as ended
        // in both its rows.
        EXPECT_EQ(stat.HasEnded(), c.bEnded);
        EXPECT_EQ(stat.ThreadsOutliveLeader(), c.bThreadsOutliveLeader);
    }
}

TEST(ProcfsStatTest, ThreadCountAndWaitStatusAreReadWhereTheTextReachesThem) {
    const std::string strFull =
        "16051 (gh) st) Z 16050 16029 8246 0 -1 4227084 92 0 2 0 0 0 0 0 20 0 3 0 48118 0 0 "
        "18446744073709551615 0 0 0 0 0 0 0 0 0 1 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 1280\n";
    SProcStat stat;
    ASSERT_TRUE(ParseProcStat(strFull.data(), strFull.size(), stat));
    EXPECT_EQ(stat.m_nThreads, 3u);
    EXPECT_EQ(stat.m_nStartTime, 48118u);
    int nWaitStatus = -1;
    ASSERT_TRUE(ParseProcStatExitCode(strFull.data(), strFull.size(), nWaitStatus));
    // The status is the 52nd field, here 1280 = 5 * 256: a wait status keeps the exit code in its
    // second byte, so this process exited with 5.
    EXPECT_EQ(nWaitStatus, 5 << 8);
    // Cut before them: not known.
    const std::string strCut = "16051 (ghost) Z 16050 16029 8246 0 -1 4227084 92 0 2 0 0 0 0 0 20";
    ASSERT_TRUE(ParseProcStat(strCut.data(), strCut.size(), stat));
    EXPECT_EQ(stat.m_nThreads, 0u);
    EXPECT_FALSE(ParseProcStatExitCode(strCut.data(), strCut.size(), nWaitStatus));
    // Six bytes less removes the final " 1280" and its newline. The text then ends with the 51st
    // field, whose 0 must not be taken for the status.
    EXPECT_FALSE(ParseProcStatExitCode(strFull.data(), strFull.size() - 6, nWaitStatus));
}

}  // namespace

namespace {

TEST(ProcfsStatTest, TheStartTimeIsReadWhereTheTextReachesIt) {
    const std::string strFull =
        "1234 (a) b) S 1 1234 1234 0 -1 4194304 150 0 0 0 1 2 0 0 20 0 1 0 98765432109 "
        "10000 200\n";
    SProcStat stat;
    ASSERT_TRUE(ParseProcStat(strFull.data(), strFull.size(), stat));
    EXPECT_EQ(stat.m_nStartTime, 98765432109u);  // past 32 bits
    // Cut before it: the rest is still read, the start time is not known.
    const std::string strCut = "1234 (a) S 1 1234 1234 0 -1 4194304 150 0 0 0 1 2";
    ASSERT_TRUE(ParseProcStat(strCut.data(), strCut.size(), stat));
    // The object still held the start time of the full text, so this too needs the parse to reset
    // it.
    EXPECT_EQ(stat.m_nStartTime, 0u);
    EXPECT_EQ(stat.m_dwFlags, 4194304u);
}

}  // namespace
