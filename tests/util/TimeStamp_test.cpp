#include "util/TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "util/LocalClock.h"

namespace {

CTimeStamp Date(uint32_t nYear, uint32_t nMonth, uint32_t nDay, uint32_t nHour = 0,
                uint32_t nMinute = 0, uint32_t nSecond = 0, uint32_t nMillisecond = 0) {
    return CTimeStamp(nYear, nMonth, nDay, nHour, nMinute, nSecond, nMillisecond);
}

struct SFormatCase {
    CTimeStamp stamp;
    const char* pszPattern;
    const char* pszExpected;
};

void ExpectFormats(const SFormatCase* pCases, size_t nCases) {
    for (size_t i = 0; i < nCases; ++i) {
        const SFormatCase& c = pCases[i];
        EXPECT_EQ(std::string(c.stamp.Format(c.pszPattern).m_pszText), c.pszExpected)
            << "pattern \"" << c.pszPattern << "\" on " << c.stamp.m_nYear << "-"
            << c.stamp.m_nMonth << "-" << c.stamp.m_nDay << " " << c.stamp.m_nHour << ":"
            << c.stamp.m_nMinute << ":" << c.stamp.m_nSecond << "." << c.stamp.m_nMillisecond;
    }
}

TEST(TimeStampFormat, HistoryPatternAndLiterals) {
    const SFormatCase cases[] = {
        {Date(2008, 11, 19, 14, 5, 9, 42), kHistoryTimePattern, "2008/11/19 14:05:09"},
        {Date(2026, 1, 2, 9, 5, 3), kHistoryTimePattern, "2026/01/02 09:05:03"},
        {Date(2008, 11, 19), "", ""},
        {Date(2008, 11, 19), "--/--", "--/--"},
        // Capital Y, D and T are not pattern letters; quotes do not escape.
        {Date(2008, 11, 19), "Y D T", "Y D T"},
        {Date(2008, 11, 19), "'yyyy'", "'2008'"},
        {Date(2008, 11, 19), "Le d/M", "Le 19/11"},
        // Nor are the letters of 12-hour clocks, milliseconds and names.
        {Date(2008, 11, 19, 14, 5, 9, 42), "h t S MMM", "h t S 11"},
        // Two different letters side by side are two tokens.
        {Date(2008, 11, 19), "yyMM", "0811"},
        // Bytes above 127 are copied like any other.
        {Date(2008, 11, 19), "\xE9t\xE9 yy\xFF", "\xE9t\xE9 08\xFF"},
    };
    ExpectFormats(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TimeStampFormat, AHistoryTimeIsReadBackAndNothingElse) {
    const CTimeStamp time(2008, 11, 19, 14, 5, 9, 0);
    CTimeStamp parsed(1, 1, 1, 1, 1, 1, 1);
    ASSERT_TRUE(ParseHistoryTime(time.Format(kHistoryTimePattern).m_pszText, parsed));
    EXPECT_EQ(std::string(parsed.Format(kHistoryTimePattern).m_pszText), "2008/11/19 14:05:09");
    EXPECT_EQ(parsed.m_nMillisecond, 0u);
    for (const char* pszText : {"2008/11/19 14:05:0", "2008/11/19 14:05:099", "2008-11-19 14:05:09",
                                "2008/11/19T14:05:09", "2008/11/19 14.05:09", "2008/1x/19 14:05:09",
                                " 2008/11/19 14:05:0", ""}) {
        EXPECT_FALSE(ParseHistoryTime(pszText, parsed)) << pszText;
    }
    // A text refused leaves the record as it was.
    EXPECT_EQ(parsed.m_nYear, 2008u);
}

TEST(TimeStampFormat, YearRuns) {
    const SFormatCase cases[] = {
        {Date(2008, 1, 1), "y", "8"},        {Date(2008, 1, 1), "yy", "08"},
        {Date(2008, 1, 1), "yyy", "2008"},   {Date(2008, 1, 1), "yyyy", "2008"},
        {Date(2008, 1, 1), "yyyyy", "2008"}, {Date(2008, 1, 1), "yyyyyy", "2008"},
        {Date(987, 1, 1), "yyyy", "0987"},   {Date(12345, 1, 1), "yyyy", "2345"},
        {Date(2000, 1, 1), "y", "0"},        {Date(5, 1, 1), "yy", "05"},
    };
    ExpectFormats(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TimeStampFormat, MonthRuns) {
    const SFormatCase cases[] = {
        {Date(2008, 3, 1), "M", "3"},
        {Date(2008, 3, 1), "MM", "03"},
        {Date(2008, 3, 1), "MMMM", "03"},
        // Out-of-range months: numbers unreduced.
        {Date(2008, 0, 1), "M|MM|", "0|00|"},
        {Date(2008, 13, 1), "MM|", "13|"},
        {Date(2008, 4000000000u, 1), "M|", "4000000000|"},
    };
    ExpectFormats(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TimeStampFormat, DayRuns) {
    const SFormatCase cases[] = {
        {Date(2026, 12, 5), "d", "5"},
        {Date(2026, 12, 5), "dd", "05"},
        {Date(2026, 12, 5), "dddd", "05"},
        {Date(2026, 12, 45), "dd", "45"},  // the day is written unreduced
    };
    ExpectFormats(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TimeStampFormat, ClockRuns) {
    const SFormatCase cases[] = {
        {Date(2008, 1, 1, 9, 0), "H HH HHH", "9 09 09"},
        {Date(2008, 1, 1, 25, 0), "H", "1"},  // reduced mod 24
        {Date(2008, 1, 1, 0, 5, 9), "m s", "5 9"},
        {Date(2008, 1, 1, 0, 75, 61), "mm ss", "15 01"},
    };
    ExpectFormats(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TimeStampFormat, DoesNotChangeTheRecord) {
    const CTimeStamp stamp = Date(2008, 11, 19, 14, 5, 9, 42);
    (void)stamp.Format("yyyy MM dd HH mm ss");
    EXPECT_EQ(stamp.m_nYear, 2008u);
    EXPECT_EQ(stamp.m_nMonth, 11u);
    EXPECT_EQ(stamp.m_nDay, 19u);
    EXPECT_EQ(stamp.m_nHour, 14u);
    EXPECT_EQ(stamp.m_nMinute, 5u);
    EXPECT_EQ(stamp.m_nSecond, 9u);
    EXPECT_EQ(stamp.m_nMillisecond, 42u);
}

TEST(TimeStamp, LeapYears) {
    const struct {
        uint32_t nYear;
        bool bLeap;
    } cases[] = {{0, true},    {1, false},    {4, true},    {100, false},
                 {400, true},  {1900, false}, {2000, true}, {2023, false},
                 {2024, true}, {2100, false}, {2400, true}, {4294967292u, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(CTimeStamp::IsLeapYear(c.nYear), c.bLeap) << c.nYear;
    }
}

// The day number summed year by year and month by month, in unsigned
// 32-bit arithmetic: the definition the closed formula must match.
uint32_t DayNumberBySumming(uint32_t nYear, uint32_t nMonth, uint32_t nDay) {
    static const uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t nDays = 0;
    for (uint32_t y = 0; y < nYear; ++y) {
        nDays += CTimeStamp::IsLeapYear(y) ? 366 : 365;
    }
    for (uint32_t m = 1; m < nMonth; ++m) {
        nDays += (m == 2 && CTimeStamp::IsLeapYear(nYear)) ? 29 : kMonthDays[m - 1];
    }
    return nDays + nDay;
}

TEST(TimeStamp, DayNumberMatchesTheYearByYearSum) {
    EXPECT_EQ(Date(0, 1, 1).DayNumber(), 1u);
    EXPECT_EQ(Date(1, 1, 1).DayNumber(), 367u);
    const uint32_t years[] = {0,    1,    3,    4,    5,    99,   100,  101,
                              399,  400,  401,  1899, 1900, 1901, 1999, 2000,
                              2001, 2008, 2024, 2026, 2099, 2100, 2400, 9999};
    for (uint32_t nYear : years) {
        for (uint32_t nMonth = 1; nMonth <= 12; ++nMonth) {
            for (uint32_t nDay : {1u, 28u, 31u}) {
                EXPECT_EQ(Date(nYear, nMonth, nDay).DayNumber(),
                          DayNumberBySumming(nYear, nMonth, nDay))
                    << nYear << "-" << nMonth << "-" << nDay;
            }
        }
    }
}

TEST(TimeStamp, DayNumberWrapsLikeTheUnsignedSum) {
    // 365 * 20,000,000 does not fit 32 bits: both must wrap the same way.
    EXPECT_EQ(Date(20000000, 3, 1).DayNumber(), DayNumberBySumming(20000000, 3, 1));
}

TEST(TimeStamp, DayNumberOfMonthsOutsideTheYear) {
    // Month 0 adds no month; a month above 12 counts the whole year.
    EXPECT_EQ(Date(2024, 0, 10).DayNumber(), Date(2024, 1, 10).DayNumber());
    EXPECT_EQ(Date(2024, 13, 1).DayNumber(), Date(2025, 1, 1).DayNumber());
    EXPECT_EQ(Date(2023, 99, 1).DayNumber(), Date(2024, 1, 1).DayNumber());
}

// Restores the platform clock however the test ends.
struct SClockGuard {
    ~SClockGuard() { CTimeStamp::SetClock(nullptr); }
};

CTimeStamp FixedClock() {
    return Date(2008, 11, 19, 14, 5, 9, 42);
}

TEST(TimeStampNow, ReadsTheClockSetForIt) {
    SClockGuard guard;
    CTimeStamp::SetClock(&FixedClock);
    const CTimeStamp now = CTimeStamp::Now();
    EXPECT_STREQ(now.Format(kHistoryTimePattern).m_pszText, "2008/11/19 14:05:09");
    EXPECT_EQ(now.m_nMillisecond, 42u);
}

void ExpectInClockRanges(const CTimeStamp& now) {
    EXPECT_GE(now.m_nYear, 2024u);
    EXPECT_LT(now.m_nYear, 2200u);
    EXPECT_GE(now.m_nMonth, 1u);
    EXPECT_LE(now.m_nMonth, 12u);
    EXPECT_GE(now.m_nDay, 1u);
    EXPECT_LE(now.m_nDay, 31u);
    EXPECT_LE(now.m_nHour, 23u);
    EXPECT_LE(now.m_nMinute, 59u);
    EXPECT_LE(now.m_nSecond, 59u);
    EXPECT_LE(now.m_nMillisecond, 999u);
}

TEST(TimeStampNow, PlatformClockGivesTheLocalTime) {
    SClockGuard guard;
    CTimeStamp::SetClock(&FixedClock);
    CTimeStamp::SetClock(nullptr);  // back to the platform clock
    const std::time_t nBefore = std::time(nullptr);
    const CTimeStamp now = CTimeStamp::Now();
    const std::time_t nAfter = std::time(nullptr);
    ExpectInClockRanges(now);

    // Compare with the C library's local time when no minute boundary
    // passed around the reading (otherwise the fields may rightly differ).
    const std::tm before = *std::localtime(&nBefore);
    const std::tm after = *std::localtime(&nAfter);
    if (before.tm_min != after.tm_min || before.tm_hour != after.tm_hour) {
        GTEST_SKIP() << "a minute boundary passed during the reading";
    }
    EXPECT_EQ(now.m_nYear, static_cast<uint32_t>(before.tm_year + 1900));
    EXPECT_EQ(now.m_nMonth, static_cast<uint32_t>(before.tm_mon + 1));
    EXPECT_EQ(now.m_nDay, static_cast<uint32_t>(before.tm_mday));
    EXPECT_EQ(now.m_nHour, static_cast<uint32_t>(before.tm_hour));
    EXPECT_EQ(now.m_nMinute, static_cast<uint32_t>(before.tm_min));
}

TEST(TimeStampNow, ReadLocalClockFieldsAreInRange) {
    ExpectInClockRanges(ReadLocalClock());
}

// The local time less its offset is the time in UTC, as the C library's
// clock counts it; in a zone half an hour off the hour on Linux, so that a
// wrong sign or unit shows.
TEST(TimeStampNow, ReadLocalClockLessItsOffsetIsUtc) {
#ifndef _WIN32
    const char* pszZone = std::getenv("TZ");
    const std::string strZone = pszZone != nullptr ? pszZone : "";
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
#endif
    const std::time_t nBefore = std::time(nullptr);
    const CTimeStamp now = ReadLocalClock();
    const std::time_t nAfter = std::time(nullptr);
#ifndef _WIN32
    EXPECT_EQ(now.m_nUtcOffsetSeconds, 19800);
    if (pszZone != nullptr) {
        setenv("TZ", strZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
    const int64_t nLocalSeconds =
        (static_cast<int64_t>(now.DayNumber()) - Date(1970, 1, 1).DayNumber()) * 86400 +
        now.m_nHour * 3600 + now.m_nMinute * 60 + now.m_nSecond;
    const int64_t nUtcSeconds = nLocalSeconds - now.m_nUtcOffsetSeconds;
    // std::time may read a coarser clock than the local clock does, a tick
    // behind across a second's boundary: a second either way, against an
    // offset of hours.
    EXPECT_GE(nUtcSeconds, static_cast<int64_t>(nBefore) - 1);
    EXPECT_LE(nUtcSeconds, static_cast<int64_t>(nAfter) + 1);
}

}  // namespace
