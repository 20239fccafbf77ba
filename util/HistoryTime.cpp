#include "util/HistoryTime.h"

#include <cstdio>

namespace {

// DayNumber() of 1970/01/01.
uint32_t EpochDayNumber() {
    static const uint32_t s_nDay = CTimeStamp(1970, 1, 1, 0, 0, 0, 0).DayNumber();
    return s_nDay;
}

std::string_view Written(const char* pszBuffer, int nLength, size_t nSize) {
    return nLength < 0 ? std::string_view()
                       : std::string_view(pszBuffer, static_cast<size_t>(nLength) < nSize
                                                         ? static_cast<size_t>(nLength)
                                                         : nSize - 1);
}

}  // namespace

int64_t LocalTimeMs(const CTimeStamp& time) {
    const int64_t nDays =
        static_cast<int64_t>(time.DayNumber()) - static_cast<int64_t>(EpochDayNumber());
    const int64_t nSeconds =
        nDays * 86400 + time.m_nHour * 3600 + time.m_nMinute * 60 + time.m_nSecond;
    return nSeconds * 1000 + time.m_nMillisecond;
}

CTimeStamp TimeStampOfLocalMs(int64_t nLocalMs) {
    const int64_t nMs = nLocalMs < 0 ? 0 : nLocalMs;
    int64_t nDays = nMs / 86400000;
    const int64_t nDayMs = nMs % 86400000;
    // Civil date from days since 1970/01/01 (the proleptic Gregorian rules).
    nDays += 719468;
    const int64_t nEra = nDays / 146097;
    const int64_t nDayOfEra = nDays - nEra * 146097;
    const int64_t nYearOfEra =
        (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
    const int64_t nDay = nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1;
    const int64_t nMonth = nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9;
    const int64_t nYear = nYearOfEra + nEra * 400 + (nMonth <= 2 ? 1 : 0);
    return CTimeStamp(
        static_cast<uint32_t>(nYear), static_cast<uint32_t>(nMonth), static_cast<uint32_t>(nDay),
        static_cast<uint32_t>(nDayMs / 3600000), static_cast<uint32_t>(nDayMs / 60000 % 60),
        static_cast<uint32_t>(nDayMs / 1000 % 60), static_cast<uint32_t>(nDayMs % 1000));
}

std::string_view FormatHistoryTime(int64_t nLocalMs, HistoryTimeBuffer& buffer) {
    const CTimeStamp time = TimeStampOfLocalMs(nLocalMs);
    const int nLength =
        std::snprintf(buffer, sizeof buffer, "%04u/%02u/%02u %02u:%02u:%02u", time.m_nYear,
                      time.m_nMonth, time.m_nDay, time.m_nHour, time.m_nMinute, time.m_nSecond);
    return Written(buffer, nLength, sizeof buffer);
}

std::string_view FormatIsoTime(int64_t nLocalMs, int64_t nUtcOffsetMs, bool bMilliseconds,
                               IsoTimeBuffer& buffer) {
    const CTimeStamp time = TimeStampOfLocalMs(nLocalMs);
    const int64_t nOffsetMinutes = (nUtcOffsetMs < 0 ? -nUtcOffsetMs : nUtcOffsetMs) / 60000;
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
