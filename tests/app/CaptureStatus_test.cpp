/*
 * Pins the exact wording of the capture status texts. Tables of inputs run through StatusText and
 * GroupedCount, and single calls cover the lost-event and summary texts. Nearly all compare whole
 * strings, so a changed separator, plural or rounding fails here.
 */
#include "app/CaptureStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CaptureStatusTest, TheStatusTextSaysTheModeThePaceAndTheRows) {
    struct SCase {
        ECaptureMode eMode;
        double dRate;
        int nRows;
        const char* pszText;
    };
    // Rates keep one decimal: 212.46 gives 212.5, while 12.25, exact in binary, is a tie that goes
    // to the even digit, 12.2. A count of 1 takes "row", 0 takes "rows".
    const SCase kCases[] = {
        {ECaptureMode::kKernelEvents, 212.46, 1234567,
         "kernel events (root) | 212.5 programs/s | 1,234,567 rows"},
        {ECaptureMode::kStartProbe, 0.04, 1,
         "start probe + poll (no root) | 0.0 programs/s | 1 row"},
        {ECaptureMode::kExitWatch, 3.0, 999,
         "exit watch + poll (no root) | 3.0 programs/s | 999 rows"},
        {ECaptureMode::kPollOnly, 12.25, 1000, "poll only | 12.2 programs/s | 1,000 rows"},
        {ECaptureMode::kExitWaits, 1.0, 0, "exit waits + poll | 1.0 programs/s | 0 rows"},
    };
    for (const SCase& c : kCases) {
        SRecordingStatus status;
        status.eMode = c.eMode;
        status.dProgramsPerSecond = c.dRate;
        status.nRows = c.nRows;
        EXPECT_EQ(StatusText(status), c.pszText);
    }
}

TEST(CaptureStatusTest, CountsAreGroupedByThousands) {
    struct SCase {
        uint64_t nCount;
        const char* pszText;
    };
    // 999 and 1000 straddle the first comma; UINT64_MAX has 20 digits, so its leading group is
    // two, and a narrower or signed type would garble it.
    const SCase kCases[] = {{0, "0"},
                            {999, "999"},
                            {1000, "1,000"},
                            {12345, "12,345"},
                            {100000, "100,000"},
                            {1000000, "1,000,000"},
                            {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const SCase& c : kCases) {
        EXPECT_EQ(GroupedCount(c.nCount), c.pszText);
    }
    EXPECT_EQ(LostWarningText(1), "1 event lost");
    EXPECT_EQ(LostWarningText(4096), "4,096 events lost");
}

TEST(CaptureStatusTest, TheSummaryNamesTheSourcesAndThePollPeriod) {
    // With no source named, the "and" goes too.
    EXPECT_EQ(CaptureSummary("", 250), "capturing with a poll every 250 ms");
    EXPECT_EQ(CaptureSummary("pidfd (exits)", 1000),
              "capturing with pidfd (exits) and a poll every 1000 ms");
    const std::string strExplained = LostEventsExplanation(17);
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    EXPECT_EQ(strExplained.rfind(LostEventsText(17), 0), 0u) << strExplained;
    EXPECT_NE(strExplained.find("listed again"), std::string::npos) << strExplained;
}

}  // namespace
