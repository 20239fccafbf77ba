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
};

std::vector<uint32_t> Walk(CPidWindow& window, uint32_t dwLast) {
    const CPidWindow::SRange range = window.Advance(dwLast);
    std::vector<uint32_t> vecIds;
    uint32_t dwId = range.dwFirst;
    for (uint32_t i = 0; i < range.dwCount; ++i) {
        vecIds.push_back(dwId);
        dwId = window.Next(dwId);
    }
    return vecIds;
}

TEST(PidWindowTest, GivesTheIdsHandedOutSinceTheLastReadingAndNoMoreThanItsBound) {
    const SCase aCases[] = {
        {"unchanged", 1000, 500, 500, 10, {}},
        {"a few new", 1000, 500, 503, 10, {501, 502, 503}},
        {"more than the bound: the newest", 1000, 500, 600, 3, {598, 599, 600}},
        {"wrapped", 1000, 997, 301, 10, {998, 999, 300, 301}},
        {"wrapped, bounded into the tail", 1000, 990, 301, 4, {998, 999, 300, 301}},
        {"wrapped, bounded past the wrap", 1000, 990, 320, 4, {317, 318, 319, 320}},
        {"wrapped right at the end", 1000, 999, 300, 10, {300}},
        {"stepped back below the reused ids", 1000, 5000, 5, 10, {1, 2, 3, 4, 5}},
        {"stepped back, bounded", 100000, 90000, 120, 3, {118, 119, 120}},
        {"stepped back to nothing", 1000, 700, 0, 10, {}},
        {"stepped back from past pid_max", 1000, 4000000, 350, 2, {349, 350}},
        {"past pid_max, raised since", 1000, 998, 1002, 10, {999, 1000, 1001, 1002}},
    };
    for (const SCase& testCase : aCases) {
        SCOPED_TRACE(testCase.pszWhat);
        CPidWindow window(testCase.dwPidMax, testCase.dwPrevious, testCase.dwMost);
        EXPECT_EQ(Walk(window, testCase.dwLast), testCase.vecIds);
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
