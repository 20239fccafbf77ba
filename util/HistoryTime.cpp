/*
 * Converts between calendar fields and a count of milliseconds since 1970/01/01 in local time, and
 * writes such counts as text. Both formatters first split the count with TimeStampOfLocalMs, then
 * write digits straight into the caller's buffer, falling back to snprintf for values too wide for
 * the fixed positions. Only ZoneUtcSeconds consults the system's time zone; the other conversions
 * are plain arithmetic.
 */
#include "util/HistoryTime.h"

#include <cstdio>
#include <ctime>

namespace {

// DayNumber() of 1970/01/01.
uint32_t EpochDayNumber() {
    static const uint32_t s_nDay = CTimeStamp(1970, 1, 1, 0, 0, 0, 0).DayNumber();
    return s_nDay;
}

// snprintf returns the length the full text would have had, so a cut text is limited to what the
// buffer holds: 40 reported for 32 bytes gives a view of 31. A negative result gives an empty
// view.
std::string_view Written(const char* pszBuffer, int nLength, size_t nSize) {
    return nLength < 0 ? std::string_view()
                       : std::string_view(pszBuffer, static_cast<size_t>(nLength) < nSize
                                                         ? static_cast<size_t>(nLength)
                                                         : nSize - 1);
}

// The last two digits of nValue at pOut.
void WriteTwoDigits(uint32_t nValue, char* pOut) {
    pOut[0] = static_cast<char>('0' + nValue / 10 % 10);
    pOut[1] = static_cast<char>('0' + nValue % 10);
}

// "yyyy?MM?dd?HH:mm:ss" of a year below 10000, written digit by digit (a
// formatted print costs more than the rest of a row); its length.
size_t WriteDateTime(const CTimeStamp& time, char cDate, char cBeforeTime, char* pOut) {
    // The year is written in two halves: 2024 / 100 gives "20", and 2024 itself gives "24" because
    // higher digits are ignored.
    WriteTwoDigits(time.m_nYear / 100, pOut);
    WriteTwoDigits(time.m_nYear, pOut + 2);
    pOut[4] = cDate;
    WriteTwoDigits(time.m_nMonth, pOut + 5);
    pOut[7] = cDate;
    WriteTwoDigits(time.m_nDay, pOut + 8);
    pOut[10] = cBeforeTime;
    WriteTwoDigits(time.m_nHour, pOut + 11);
    pOut[13] = ':';
    WriteTwoDigits(time.m_nMinute, pOut + 14);
    pOut[16] = ':';
    WriteTwoDigits(time.m_nSecond, pOut + 17);
    return 19;
}

}  // namespace

// The day numbers are widened to signed 64 bits before subtracting, so dates before 1970 give
// negative counts. For example, 1970/01/02 00:00:01.500 gives 86401500.
int64_t LocalTimeMs(const CTimeStamp& time) {
    const int64_t nDays =
        static_cast<int64_t>(time.DayNumber()) - static_cast<int64_t>(EpochDayNumber());
    const int64_t nSeconds =
        nDays * 86400 + time.m_nHour * 3600 + time.m_nMinute * 60 + time.m_nSecond;
    return nSeconds * 1000 + time.m_nMillisecond;
}

CTimeStamp TimeStampOfLocalMs(int64_t nLocalMs) {
    // Earlier times are clamped to 1970/01/01 00:00:00, which also keeps the divisions and
    // remainders below from going negative.
    const int64_t nMs = nLocalMs < 0 ? 0 : nLocalMs;
    int64_t nDays = nMs / 86400000;
    const int64_t nDayMs = nMs % 86400000;
    // Civil date from days since 1970/01/01 (the proleptic Gregorian rules).
    nDays += 719468;
    const int64_t nEra = nDays / 146097;
    const int64_t nDayOfEra = nDays - nEra * 146097;
    // Takes out the leap days already passed in the 400-year era, so that dividing by 365 gives
    // the year within it.
    const int64_t nYearOfEra =
        (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    // Index 0 is March and 11 is February. For a count of 0, the era is 4, the year in it 369 and
    // the day of the year 306; that gives index 10, day 1, month 1.
    const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
    const int64_t nDay = nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1;
    const int64_t nMonth = nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9;
    // January and February belong to the next calendar year: in the same example 369 + 1600 + 1 =
    // 1970.
    const int64_t nYear = nYearOfEra + nEra * 400 + (nMonth <= 2 ? 1 : 0);
    return CTimeStamp(
        static_cast<uint32_t>(nYear), static_cast<uint32_t>(nMonth), static_cast<uint32_t>(nDay),
        static_cast<uint32_t>(nDayMs / 3600000), static_cast<uint32_t>(nDayMs / 60000 % 60),
        static_cast<uint32_t>(nDayMs / 1000 % 60), static_cast<uint32_t>(nDayMs % 1000));
}

bool ZoneUtcSeconds(const CTimeStamp& local, int64_t& nUtcSeconds) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(local.m_nYear) - 1900;
    tm.tm_mon = static_cast<int>(local.m_nMonth) - 1;
    tm.tm_mday = static_cast<int>(local.m_nDay);
    tm.tm_hour = static_cast<int>(local.m_nHour);
    tm.tm_min = static_cast<int>(local.m_nMinute);
    tm.tm_sec = static_cast<int>(local.m_nSecond);
    // A negative value leaves it to mktime to work out whether daylight saving time applies at
    // that local time.
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1)) {
        return false;
    }
    nUtcSeconds = static_cast<int64_t>(when);
    return true;
}

std::string_view FormatHistoryTime(int64_t nLocalMs, HistoryTimeBuffer& buffer) {
    const CTimeStamp time = TimeStampOfLocalMs(nLocalMs);
    // A fifth year digit would shift everything after it, so such years cannot use the fixed
    // positions of WriteDateTime.
    if (time.m_nYear > 9999) {
        const int nLength =
            std::snprintf(buffer, sizeof buffer, "%04u/%02u/%02u %02u:%02u:%02u", time.m_nYear,
                          time.m_nMonth, time.m_nDay, time.m_nHour, time.m_nMinute, time.m_nSecond);
        return Written(buffer, nLength, sizeof buffer);
    }
    // No NUL is written on this path: use the view's length, and keep the buffer alive as long as
    // the view.
    return std::string_view(buffer, WriteDateTime(time, '/', ' ', buffer));
}

std::string_view FormatIsoTime(int64_t nLocalMs, int64_t nUtcOffsetMs, bool bMilliseconds,
                               IsoTimeBuffer& buffer) {
    const CTimeStamp time = TimeStampOfLocalMs(nLocalMs);
    // The offset is only printed, never added to the time. Its size and sign are handled apart:
    // -19800000 gives 330 minutes, written as "-05:30".
    const int64_t nOffsetMinutes = (nUtcOffsetMs < 0 ? -nUtcOffsetMs : nUtcOffsetMs) / 60000;
    if (time.m_nYear > 9999 || nOffsetMinutes / 60 > 99) {
        char szFraction[8] = "";
        if (bMilliseconds) {
            std::snprintf(szFraction, sizeof szFraction, ".%03u", time.m_nMillisecond);
        }
        const int nLength = std::snprintf(
            buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u%s%c%02lld:%02lld", time.m_nYear,
            time.m_nMonth, time.m_nDay, time.m_nHour, time.m_nMinute, time.m_nSecond, szFraction,
            nUtcOffsetMs < 0 ? '-' : '+', static_cast<long long>(nOffsetMinutes / 60),
            static_cast<long long>(nOffsetMinutes % 60));
        return Written(buffer, nLength, sizeof buffer);
    }
    size_t nLength = WriteDateTime(time, '-', 'T', buffer);
    if (bMilliseconds) {
        buffer[nLength++] = '.';
        // The hundreds digit comes first, then the last two digits, so 7 milliseconds becomes
        // ".007".
        buffer[nLength++] = static_cast<char>('0' + time.m_nMillisecond / 100 % 10);
        WriteTwoDigits(time.m_nMillisecond, buffer + nLength);
        nLength += 2;
    }
    buffer[nLength++] = nUtcOffsetMs < 0 ? '-' : '+';
    WriteTwoDigits(static_cast<uint32_t>(nOffsetMinutes / 60), buffer + nLength);
    buffer[nLength + 2] = ':';
    WriteTwoDigits(static_cast<uint32_t>(nOffsetMinutes % 60), buffer + nLength + 3);
    // The 5 counts the "hh:mm" after the sign, making 25 characters in all, or 29 with
    // milliseconds.
    return std::string_view(buffer, nLength + 5);
}
