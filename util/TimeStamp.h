#pragma once

#include <cstdint>
#include <string_view>

#include "util/PlainStr.h"

// A local date and time with millisecond resolution, and a pattern formatter
// (see Format). The record stores what it is given and normalises nothing.
class CTimeStamp {
public:
    CTimeStamp(uint32_t nYear, uint32_t nMonth, uint32_t nDay, uint32_t nHour, uint32_t nMinute,
               uint32_t nSecond, uint32_t nMillisecond);

    // The local date and time, read at one instant from the clock set with
    // SetClock, or from the platform's local clock when none is set.
    static CTimeStamp Now();
    // Replaces the clock that Now reads (tests use a fixed time); null
    // restores the platform's local clock.
    using ClockFn = CTimeStamp (*)();
    static void SetClock(ClockFn pfnClock);

    static bool IsLeapYear(uint32_t nYear);
    // Days from the start of year 0 to this date, the date included:
    // 1 January 0001 is day 367.
    uint32_t DayNumber() const;
    // Formats by the pattern letters y M d H m s, in numbers (a run of one
    // letter unpadded, of two or more padded to two digits; y: 1, 2 or 4
    // digits of the year); every other byte is copied.
    CPlainStr Format(const char* pszPattern) const;

    uint32_t m_nYear;
    uint32_t m_nMonth;
    uint32_t m_nDay;
    uint32_t m_nHour;
    uint32_t m_nMinute;
    uint32_t m_nSecond;
    uint32_t m_nMillisecond;
    // How far this local time is ahead of UTC, in seconds (west of
    // Greenwich: negative). The platform's clock fills it in; a time built
    // from its fields alone says 0. Differences of times are taken in UTC,
    // so that a change of the offset (summer time) does not count.
    int32_t m_nUtcOffsetSeconds = 0;
};

// The pattern of the time texts in the history: 2008/11/19 14:05:09.
constexpr const char* kHistoryTimePattern = "yyyy/MM/dd HH:mm:ss";

// Reads a text of kHistoryTimePattern back (milliseconds 0, offset 0);
// false for any other text.
bool ParseHistoryTime(std::string_view text, CTimeStamp& stamp);
