/*
 * Checks the writing of times as text into a caller's buffer, and the turning of a local time into
 * UTC seconds. The first two tests pass a CTimeStamp through LocalTimeMs and compare the text made
 * from the milliseconds with an expected one. The zone test sets the process-wide TZ variable for
 * each case, so it notes the old setting first and puts it back at the end.
 */
#include "util/HistoryTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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
        CTimeStamp(9999, 12, 31, 23, 59, 59, 0),
    };
    for (const CTimeStamp& time : vecTimes) {
        HistoryTimeBuffer buffer;
        EXPECT_EQ(FormatHistoryTime(LocalTimeMs(time), buffer),
                  std::string(time.Format(kHistoryTimePattern).m_pszText));
    }
    // Past four digits of year, all of them.
    HistoryTimeBuffer buffer;
    // The year-run letters of CTimeStamp::Format keep four digits of a larger year, so this case
    // is compared with a literal instead of that formatter's text.
    EXPECT_EQ(FormatHistoryTime(LocalTimeMs(CTimeStamp(10000, 1, 1, 0, 0, 0, 0)), buffer),
              "10000/01/01 00:00:00");
}

TEST(HistoryTimeTest, IsoTextCarriesTheOffsetGiven) {
    struct SCase {
        CTimeStamp time;
        // Milliseconds east of UTC, negative to the west: -12600000 is three and a half hours and
        // must print as -03:30.
        int64_t nOffsetMs;
        bool bMilliseconds;
        const char* pszExpected;
    };
    // The offset is only written behind the time and does not shift it: 04:30:12 stays 04:30:12
    // with +01:00. Milliseconds are padded to three digits, so 7 gives .007.
    const std::vector<SCase> vecCases = {
        {CTimeStamp(2026, 12, 16, 4, 30, 12, 345), 3600000, true, "2026-12-16T04:30:12.345+01:00"},
        {CTimeStamp(2026, 12, 16, 4, 30, 12, 345), 3600000, false, "2026-12-16T04:30:12+01:00"},
        {CTimeStamp(2026, 7, 1, 0, 0, 0, 7), 0, true, "2026-07-01T00:00:00.007+00:00"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), -12600000, false, "2026-07-01T23:05:00-03:30"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), 20700000, false, "2026-07-01T23:05:00+05:45"},
        {CTimeStamp(2026, 7, 1, 23, 5, 0, 0), -36000000, false, "2026-07-01T23:05:00-10:00"},
        {CTimeStamp(12026, 7, 1, 23, 5, 0, 40), 0, true, "12026-07-01T23:05:00.040+00:00"},
        {CTimeStamp(9999, 12, 31, 23, 59, 59, 999), 50400000, true,
         "9999-12-31T23:59:59.999+14:00"},
    };
    for (const SCase& test : vecCases) {
        IsoTimeBuffer buffer;
        EXPECT_EQ(FormatIsoTime(LocalTimeMs(test.time), test.nOffsetMs, test.bMilliseconds, buffer),
                  test.pszExpected);
    }
}

// The zone's reading of a local time: in UTC none, east of it less, across
// the start of summer time the offset of each side.
TEST(HistoryTimeTest, ZoneUtcSecondsReadsTheLocalTimeInTheZone) {
#ifndef _WIN32
    const char* pszZone = std::getenv("TZ");
    // The value is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell an unset variable from a set one.
    const std::string strZone = pszZone != nullptr ? pszZone : "";
    struct SCase {
        const char* pszZone;
        CTimeStamp local;
        int64_t nOffsetSeconds;
    };
    // The two Berlin times lie on either side of the skipped hour and are one second apart in UTC:
    // 01:59:59 less 3600 s is 00:59:59, and 03:00:00 less 7200 s is 01:00:00.
    const std::vector<SCase> vecCases = {
        {"UTC0", CTimeStamp(2026, 12, 16, 4, 30, 12, 0), 0},
        {"Asia/Kolkata", CTimeStamp(2026, 12, 16, 4, 30, 12, 0), 19800},
        {"Europe/Berlin", CTimeStamp(2026, 3, 29, 1, 59, 59, 0), 3600},
        {"Europe/Berlin", CTimeStamp(2026, 3, 29, 3, 0, 0, 0), 7200},
        {"America/St_Johns", CTimeStamp(2026, 1, 5, 23, 0, 1, 0), -12600},
    };
    for (const SCase& test : vecCases) {
        setenv("TZ", test.pszZone, 1);
        // Makes the C library take up the changed TZ before the conversion.
        tzset();
        int64_t nUtcSeconds = 0;
        ASSERT_TRUE(ZoneUtcSeconds(test.local, nUtcSeconds)) << test.pszZone;
        // LocalTimeMs counts the local fields as if they were UTC, so taking away the zone's
        // offset gives the true UTC seconds.
        EXPECT_EQ(nUtcSeconds, LocalTimeMs(test.local) / 1000 - test.nOffsetSeconds)
            << test.pszZone;
    }
    if (pszZone != nullptr) {
        setenv("TZ", strZone.c_str(), 1);
    } else {
        // A variable that was unset is removed again, since an empty TZ need not mean the same as
        // none.
        unsetenv("TZ");
    }
    tzset();
#else
    GTEST_SKIP() << "the zones are named the POSIX way";
#endif
}

}  // namespace
