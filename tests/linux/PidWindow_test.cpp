/*
 * Feeds readings of the last allocated process id to a window and checks which ids it says were
 * handed out in between. Advance takes a reading and gives a first id, a count and whether older
 * ids were left out; Next leads from each id to the following one. The window keeps its last
 * reading, so calls on one window build on each other.
 */
#include "util/linux/PidWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SCase {
    const char* pszWhat;
    uint32_t dwPidMax;
    uint32_t dwPrevious;
    uint32_t dwLast;
    uint32_t dwMost;
    std::vector<uint32_t> vecIds;
    bool bCut;  // older ids were left out
};

// Steps with Next and not by adding one: with a pid_max of 1000, 300 follows 999, so a first id of
// 998 and a count of 4 give 998, 999, 300, 301.
std::vector<uint32_t> Walk(CPidWindow& window, uint32_t dwLast, bool* pbCut = nullptr) {
    const CPidWindow::SRange range = window.Advance(dwLast);
    if (pbCut != nullptr) {
        *pbCut = range.bCut;
    }
    std::vector<uint32_t> vecIds;
    uint32_t dwId = range.dwFirst;
    for (uint32_t i = 0; i < range.dwCount; ++i) {
        vecIds.push_back(dwId);
        dwId = window.Next(dwId);
    }
    return vecIds;
}

TEST(PidWindowTest, GivesTheIdsHandedOutSinceTheLastReadingAndNoMoreThanItsBoundSayingSo) {
    // Wrapping goes on at 300, so a smaller reading such as 5 after 5000 is a counter begun anew:
    // it counts from 1 and reports a cut.
    const SCase aCases[] = {
        {"unchanged", 1000, 500, 500, 10, {}, false},
        {"a few new", 1000, 500, 503, 10, {501, 502, 503}, false},
        {"more than the bound: the newest", 1000, 500, 600, 3, {598, 599, 600}, true},
        {"wrapped", 1000, 997, 301, 10, {998, 999, 300, 301}, false},
        {"wrapped, bounded into the tail", 1000, 990, 301, 4, {998, 999, 300, 301}, true},
        {"wrapped, bounded past the wrap", 1000, 990, 320, 4, {317, 318, 319, 320}, true},
        {"wrapped right at the end", 1000, 999, 300, 10, {300}, false},
        {"stepped back below the reused ids", 1000, 5000, 5, 10, {1, 2, 3, 4, 5}, true},
        {"stepped back, bounded", 100000, 90000, 120, 3, {118, 119, 120}, true},
        {"stepped back to nothing", 1000, 700, 0, 10, {}, true},
        {"stepped back from past pid_max", 1000, 4000000, 350, 2, {349, 350}, true},
        {"past pid_max, raised since", 1000, 998, 1002, 10, {999, 1000, 1001, 1002}, false},
    };
    for (const SCase& testCase : aCases) {
        SCOPED_TRACE(testCase.pszWhat);
        CPidWindow window(testCase.dwPidMax, testCase.dwPrevious, testCase.dwMost);
        bool bCut = false;
        EXPECT_EQ(Walk(window, testCase.dwLast, &bCut), testCase.vecIds);
        EXPECT_EQ(bCut, testCase.bCut);
        EXPECT_EQ(window.LastId(), testCase.dwLast);
    }
}

TEST(PidWindowTest, AStepBackStartsTheWindowAgainFromTheNewReading) {
    CPidWindow window(4194304, 250000, 4096);
    EXPECT_EQ(Walk(window, 3), (std::vector<uint32_t>{1, 2, 3}));
    // Counting on from there, as a new namespace's counter does.
    EXPECT_EQ(Walk(window, 5), (std::vector<uint32_t>{4, 5}));
}

}  // namespace
