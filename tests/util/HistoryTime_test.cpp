#include "util/HistoryTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list's text of a time is the one the clock's own formatter gives it,
// byte for byte, through the round trip to milliseconds.
TEST(HistoryTimeTest, HistoryTextIsTheClockFormattersText) {
    const std::vector<CTimeStamp> vecTimes = {
        CTimeStamp(2008, 11, 19, 14, 5, 9, 0),     CTimeStamp(1970, 1, 1, 0, 0, 0, 0),
        CTimeStamp(2024, 2, 29, 23, 59, 59, 999),  CTimeStamp(2000, 3, 1, 0, 0, 0, 1),
        CTimeStamp(2099, 12, 31, 12, 30, 45, 500), CTimeStamp(2026, 10, 25, 2, 30, 0, 0),
    };
    for (const CTimeStamp& time : vecTimes) {
        HistoryTimeBuffer buffer;
        EXPECT_EQ(FormatHistoryTime(LocalTimeMs(time), buffer),
                  std::string(time.Format(kHistoryTimePattern).m_pszText));
    }
}

TEST(HistoryTimeTest, IsoTextCarriesTheOffsetGiven) {
    struct SCase {
        CTimeStamp time;
        int64_t nOffsetMs;
        bool bMilliseconds;
        const char* pszExpected;
    };
    const std::vector<SCase> vecCases = {
        {CTimeStamp(2026, 12, 16, 4, 30, 12, 345), 3600000, true, "2026-12-16T04:30:12.345+01:00"},
        {CTimeStamp(2026, 12, 16, 4, 30, 12, 345), 3600000, false, "2026-12-16T04:30:12+01:00"},
        {CTimeStamp(2026, 7, 1, 0, 0, 0, 7), 0, true, "2026-07-01T00:00:00.007+00:00"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), -12600000, false, "2026-07-01T23:05:00-03:30"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), 20700000, false, "2026-07-01T23:05:00+05:45"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), -36000000, false, "2026-07-01T23:05:00-10:00"},
    };
    for (const SCase& test : vecCases) {
        IsoTimeBuffer buffer;
        EXPECT_EQ(FormatIsoTime(LocalTimeMs(test.time), test.nOffsetMs, test.bMilliseconds, buffer),
                  test.pszExpected);
    }
}

}  // namespace
