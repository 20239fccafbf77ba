/*
 * Checks how process bars are placed on lines, found by time and drawn at a scale, using small
 * sets of bars whose results can be worked out by hand. The layout tests build a layout from a
 * vector of bars, then query it by line, by view or by a point in time. The layout answers with
 * indexes into that vector, so the same vector goes back in with the queries that need times. The
 * current time is passed in as well, which keeps running bars independent of the clock. The scale
 * and tick tests need no bars: they check the conversion between pixels and milliseconds and the
 * choice of round tick times.
 */
#include "app/TimelineLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Later than the start and end of each bar used here, so a running bar reaches well past the ended
// ones.
constexpr int64_t kNow = 100000;

STimelineBar Ended(uint32_t dwPid, int64_t nStartMs, int64_t nEndMs, uint32_t nProgram = 0,
                   ETimelineStatus eStatus = ETimelineStatus::kExitZero) {
    STimelineBar bar;
    bar.dwPid = dwPid;
    bar.nStartMs = nStartMs;
    bar.nEndMs = nEndMs;
    bar.nProgram = nProgram;
    bar.eStatus = eStatus;
    return bar;
}

STimelineBar Running(uint32_t dwPid, int64_t nStartMs, uint32_t nProgram = 0) {
    // The end of 0 is only a filler: with kRunning the bar is taken to last until the time passed
    // as now.
    STimelineBar bar = Ended(dwPid, nStartMs, 0, nProgram, ETimelineStatus::kRunning);
    return bar;
}

// Takes the bar by value and returns the changed copy, so it can wrap Ended or Running directly.
// The parent is named by PID, not by index, and the layout has to work out which bar that PID
// meant at the time.
STimelineBar ChildOf(STimelineBar bar, uint32_t dwParentId) {
    bar.bHasParent = true;
    bar.dwParentId = dwParentId;
    return bar;
}

// Each line's bars, as "bar bar|bar|...".
std::string Lanes(const CTimelineLayout& layout) {
    std::string strLanes;
    for (int nLane = 0; nLane < layout.LaneCount(); ++nLane) {
        if (nLane > 0) {
            strLanes += '|';
        }
        // LaneBegin and LaneEnd bound a half-open range of bar indexes, in the order the bars lie
        // along the line.
        for (const int* pBar = layout.LaneBegin(nLane); pBar != layout.LaneEnd(nLane); ++pBar) {
            if (pBar != layout.LaneBegin(nLane)) {
                strLanes += ' ';
            }
            strLanes += std::to_string(*pBar);
        }
    }
    return strLanes;
}

}  // namespace

TEST(TimelineLayoutTest, ByParentEachProcessHasALineBelowItsParent) {
    const std::vector<STimelineBar> vecBars = {
        Running(10, 0),                  // 0
        ChildOf(Ended(11, 10, 50), 10),  // 1: child of 0
        Ended(20, 20, 30),               // 2: alone
        ChildOf(Ended(12, 40, 45), 11),  // 3: child of 1
        ChildOf(Ended(13, 60, 70), 11),  // 4: 11 ended at 50: none
        ChildOf(Running(14, 65), 10),    // 5: child of 0
        Ended(11, 80, 90),               // 6: PID 11 again, alone
        ChildOf(Ended(15, 85, 88), 11),  // 7: child of 6, not of 1
        [] {
            STimelineBar bar = ChildOf(Ended(16, 0, 0), 10);
            bar.bNoTimes = true;
            return bar;
        }(),  // 8: no bar
    };
    CTimelineLayout layout;
    layout.Build(vecBars, ETimelineGrouping::kByParent);
    // Each parent is followed by its whole subtree before the next sibling: 0, its child 1, 1's
    // child 3, then 0's other child 5. Bars without a parent follow in order of start: 2 at 20, 4
    // at 60, 6 at 80.
    EXPECT_EQ(Lanes(layout), "0|1|3|5|2|4|6|7");
    struct SCase {
        int nBar;
        int nParent;
        int nLane;
    };
    // Bar 7 starts at 85, when PID 11 means bar 6 (80 to 90) and no longer bar 1 (10 to 50). Bar 8
    // has no times, so it gets neither a line nor a parent, although PID 10 was running.
    const SCase kCases[] = {
        {0, -1, 0}, {1, 0, 1},  {3, 1, 2}, {5, 0, 3},   {2, -1, 4},
        {4, -1, 5}, {6, -1, 6}, {7, 6, 7}, {8, -1, -1},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.nBar);
        EXPECT_EQ(layout.ParentBar(c.nBar), c.nParent);
        EXPECT_EQ(layout.LaneOf(c.nBar), c.nLane);
    }
}

TEST(TimelineLayoutTest, GroupedBarsArePackedOnAsFewLinesAsKeepThemApart) {
    std::vector<STimelineBar> vecBars = {
        Ended(1, 0, 10, 7),   // 0: program 7
        Ended(2, 5, 20, 7),   // 1: overlaps 0
        Ended(3, 6, 8, 3),    // 2: program 3
        Ended(4, 10, 15, 7),  // 3: starts as 0 ends: 0's line
        Running(5, 21, 7),    // 4: the line free first (3's, at 15)
        Ended(6, 30, 40, 7),  // 5: 1's line (4 keeps its own)
        Ended(7, 2, 4, 3),    // 6: recorded late, starts first of program 3
    };
    vecBars[2].nUser = 1;
    vecBars[6].nUser = 1;
    CTimelineLayout layout;
    layout.Build(vecBars, ETimelineGrouping::kByProgram);
    // Program 7 first (it starts first), then program 3 on one line.
    EXPECT_EQ(Lanes(layout), "0 3 4|1 5|6 2");
    EXPECT_TRUE(layout.IsGroupStart(0));
    EXPECT_FALSE(layout.IsGroupStart(1));
    EXPECT_TRUE(layout.IsGroupStart(2));

    layout.Build(vecBars, ETimelineGrouping::kByUser);
    // User 0 (bars 0, 1, 3, 4, 5), then user 1 (bars 6, 2).
    EXPECT_EQ(Lanes(layout), "0 3 4|1 5|6 2");
    // With bar 4 moved to user 1, the first line is free again from 15 and bar 5 takes it. Bar 4
    // fits after bar 2, which ended at 8, so user 1 still needs one line.
    vecBars[4].nUser = 1;
    layout.Build(vecBars, ETimelineGrouping::kByUser);
    EXPECT_EQ(Lanes(layout), "0 3 5|1|6 2 4");
}

TEST(TimelineLayoutTest, ABarOfNoLengthOrEndingBeforeItsStartTakesNoTime) {
    const std::vector<STimelineBar> vecBars = {Ended(1, 10, 10), Ended(2, 10, 5), Ended(3, 10, 12)};
    CTimelineLayout layout;
    layout.Build(vecBars, ETimelineGrouping::kByProgram);
    // All three start at 10 and the first two end there too, so each leaves the line free for the
    // next.
    EXPECT_EQ(Lanes(layout), "0 1 2");
    // An end before the start counts as the start, so the time range below runs from 10 to 12 and
    // not from 5.
    EXPECT_EQ(vecBars[1].EndAt(kNow), 10);
    int64_t nFrom = 0;
    int64_t nTo = 0;
    ASSERT_TRUE(layout.TimeRange(vecBars, kNow, nFrom, nTo));
    EXPECT_EQ(nFrom, 10);
    EXPECT_EQ(nTo, 12);
}

TEST(TimelineLayoutTest, OnlyTheBarsInViewAreVisitedOneAPixel) {
    // Line 0: bars 0..4 of 10 ms each, 10 ms apart; line 1: a running bar
    // from 50; line 2: 1,000 bars of 1 ms, 1 ms apart, from 1,000.
    std::vector<STimelineBar> vecBars;
    for (int i = 0; i < 5; ++i) {
        vecBars.push_back(Ended(static_cast<uint32_t>(i), i * 20, i * 20 + 10, 0));
    }
    vecBars.push_back(Running(99, 50, 1));
    for (int i = 0; i < 1000; ++i) {
        vecBars.push_back(Ended(static_cast<uint32_t>(1000 + i), 1000 + 2 * i, 1001 + 2 * i, 2));
    }
    CTimelineLayout layout;
    layout.Build(vecBars, ETimelineGrouping::kByProgram);
    ASSERT_EQ(layout.LaneCount(), 3);
    struct SCase {
        int nFirstLane;
        int nLastLane;
        int64_t nFromMs;
        int64_t nToMs;
        int64_t nPixelMs;
        int64_t nNowMs;
        std::vector<std::pair<int, int>> vecVisited;  // (line, bar), or all of line 2
        size_t nCount;
    };
    const SCase kCases[] = {
        // Bars touching the edges count; a gap shows nothing.
        {0, 0, 10, 40, 1, kNow, {{0, 0}, {0, 1}, {0, 2}}, 3},
        {0, 0, 11, 19, 1, kNow, {}, 0},
        {0, 0, 85, 500, 1, kNow, {{0, 4}}, 1},
        // Pixels of 15 ms: each bar ends 20 ms after the one before.
        {0, 0, 0, 100, 15, kNow, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 5},
        // Pixels of 25 ms: each bar after one ending less than 25 ms before
        // it ends is left out.
        {0, 0, 0, 100, 25, kNow, {{0, 0}, {0, 2}, {0, 4}}, 3},
        // The running bar reaches to now, and not past it.
        {1, 1, 60, 70, 1, 65, {{1, 5}}, 1},
        {1, 1, 70, 80, 1, 65, {}, 0},
        // Lines out of range are clipped.
        {-5, 1, 45, 55, 1, kNow, {{0, 2}, {1, 5}}, 2},
        // 1,000 bars in 2,000 ms over 100 pixels of 20 ms: one bar a pixel.
        {2, 2, 0, 5000, 20, kNow, {}, 100},
        {2, 9, 1500, 1510, 1, kNow, {}, 6},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nFromMs) + ".." + std::to_string(c.nToMs) + " px " +
                     std::to_string(c.nPixelMs));
        std::vector<std::pair<int, int>> vecVisited;
        const size_t nVisited = layout.VisitInView(
            vecBars, c.nFirstLane, c.nLastLane, c.nFromMs, c.nToMs, c.nPixelMs, c.nNowMs,
            [&](int nLane, int nBar) { vecVisited.emplace_back(nLane, nBar); });
        EXPECT_EQ(nVisited, c.nCount);
        EXPECT_EQ(vecVisited.size(), c.nCount);
        if (c.nFirstLane != 2) {
            EXPECT_EQ(vecVisited, c.vecVisited);
        }
        // Bars were added in order of time within each line, so rising indexes show that they are
        // visited from left to right and none twice.
        for (size_t i = 1; i < vecVisited.size(); ++i) {
            if (vecVisited[i].first == vecVisited[i - 1].first) {
                EXPECT_LT(vecVisited[i - 1].second, vecVisited[i].second);
            }
        }
    }
}

TEST(TimelineLayoutTest, ABarIsFoundAtATimeOrNearIt) {
    const std::vector<STimelineBar> vecBars = {Ended(1, 0, 10), Ended(2, 30, 40), Running(3, 60)};
    CTimelineLayout layout;
    layout.Build(vecBars, ETimelineGrouping::kByProgram);
    ASSERT_EQ(layout.LaneCount(), 1);
    struct SCase {
        int nLane;
        int64_t nAtMs;
        int64_t nSlackMs;
        int nBar;
    };
    // Slack counts from the nearer edge of a bar and includes its limit: 27 is 3 before bar 1 and
    // is found with a slack of 3. At 22, bar 0 is 12 away and bar 1 only 8, so bar 1 wins. The
    // running bar ends at kNow, so 1000000 finds nothing.
    const SCase kCases[] = {
        {0, 5, 0, 0},   {0, 10, 0, 0},  {0, 11, 0, -1},   {0, 12, 3, 0},
        {0, 27, 3, 1},  {0, 20, 10, 0},  // 10 from bar 0, 10 from bar 1: the first
        {0, 22, 10, 1}, {0, 500, 0, 2}, {0, 70000, 1, 2}, {0, 1000000, 0, -1},
        {1, 5, 0, -1},  {-1, 5, 0, -1},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nAtMs) + " +- " + std::to_string(c.nSlackMs));
        EXPECT_EQ(layout.BarAt(vecBars, c.nLane, c.nAtMs, c.nSlackMs, kNow), c.nBar);
    }
}

TEST(TimelineScaleTest, ZoomKeepsTheTimeUnderThePointerAndStaysInBounds) {
    CTimelineScale scale(1000, 10);
    EXPECT_EQ(scale.ToMs(50), 1500);
    EXPECT_DOUBLE_EQ(scale.ToPixel(1500), 50);
    // The time at pixel 50 is 1500. At 5 ms a pixel the left edge must move to 1500 - 50 * 5 =
    // 1250 to keep it there.
    scale.ZoomAt(50, 0.5);
    EXPECT_DOUBLE_EQ(scale.MsPerPixel(), 5);
    EXPECT_EQ(scale.ToMs(50), 1500);
    EXPECT_EQ(scale.ToMs(0), 1250);
    // A positive pan shows earlier times: 10 pixels of 5 ms take the left edge from 1250 to 1200.
    scale.Pan(10);
    EXPECT_EQ(scale.ToMs(0), 1200);
    scale.ZoomAt(0, 1e-9);
    EXPECT_DOUBLE_EQ(scale.MsPerPixel(), CTimelineScale::kMinMsPerPixel);
    EXPECT_EQ(scale.ToMs(0), 1200);
    scale.ZoomAt(0, 1e30);
    EXPECT_DOUBLE_EQ(scale.MsPerPixel(), CTimelineScale::kMaxMsPerPixel);
    scale.Fit(2000, 6000, 400);
    EXPECT_DOUBLE_EQ(scale.MsPerPixel(), 10);
    EXPECT_EQ(scale.ToMs(0), 2000);
    EXPECT_EQ(scale.ToMs(400), 6000);
    // A range of no length gives no scale to work out, and the 10 ms a pixel from the Fit before
    // is expected to remain.
    scale.Fit(2000, 2000, 100);
    EXPECT_DOUBLE_EQ(scale.MsPerPixel(), 10);
    scale.Place(5000, 100);
    EXPECT_EQ(scale.ToMs(100), 5000);
}

TEST(TimelineTicksTest, TheStepIsTheShortestRoundOneThatKeepsTicksApart) {
    constexpr int64_t kHour = 3600000;
    struct SCase {
        int64_t nFromMs;
        int64_t nToMs;
        double dMsPerPixel;
        int nMinSpacingPx;
        int64_t nOffsetMs;
        int64_t nStepMs;
        ETickLabel eLabel;
        std::vector<int64_t> vecTicks;
    };
    // The step must cover at least dMsPerPixel * nMinSpacingPx: 0.3 * 10 = 3 ms gives 5, and 200 *
    // 80 = 16000 ms gives 30000. In the case of whole weeks, 1e7 * 100 ms is about 11.6 days, more
    // than one week, so the step is two. For times below zero, adding step - 1 before dividing
    // would fail, since C++ division truncates toward zero: (-2500 + 999) / 1000 is -1, which
    // would lose the tick at -2000.
    const SCase kCases[] = {
        {0, 10, 0.1, 10, 0, 1, ETickLabel::kMillis, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, 20, 0.3, 10, 0, 5, ETickLabel::kMillis, {5, 10, 15, 20}},
        {0, 3000, 10, 80, 0, 1000, ETickLabel::kSeconds, {0, 1000, 2000, 3000}},
        {1, 40000, 120, 80, 0, 10000, ETickLabel::kSeconds, {10000, 20000, 30000, 40000}},
        {0, 100000, 200, 80, 0, 30000, ETickLabel::kSeconds, {0, 30000, 60000, 90000}},
        {0, 100000, 500, 80, 0, 60000, ETickLabel::kMinutes, {0, 60000}},
        // Round hours in local time: at UTC+01:30, local 02:00 and 03:00 are
        // 00:30 and 01:30 UTC.
        {0,
         2 * kHour,
         30000,
         100,
         kHour * 3 / 2,
         kHour,
         ETickLabel::kMinutes,
         {kHour / 2, kHour * 3 / 2}},
        {0, 2 * 86400000, 1e6, 80, 0, 86400000, ETickLabel::kDate, {0, 86400000, 2 * 86400000}},
        // Past a week a tick: whole weeks.
        {0, 1, 1e7, 100, 0, 14 * 86400000LL, ETickLabel::kDate, {0}},
        // Before 1970 the first tick is still the first round time at or after From.
        {-2500, 0, 10, 80, 0, 1000, ETickLabel::kSeconds, {-2000, -1000, 0}},
        {10, 5, 10, 80, 0, 1000, ETickLabel::kSeconds, {}},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nFromMs) + ".." + std::to_string(c.nToMs) + " at " +
                     std::to_string(c.dMsPerPixel));
        const STimelineTicks ticks =
            TimelineTicks(c.nFromMs, c.nToMs, c.dMsPerPixel, c.nMinSpacingPx, c.nOffsetMs);
        // Step and label depend on the scale and not on the range, so they are checked even where
        // the range is reversed and has no ticks.
        EXPECT_EQ(ticks.nStepMs, c.nStepMs);
        EXPECT_EQ(ticks.eLabel, c.eLabel);
        EXPECT_EQ(ticks.vecTicksMs, c.vecTicks);
    }
}
