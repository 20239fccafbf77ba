#include "util/TimeStamp.h"

#include <cstdio>
#include <string>

#include "util/LocalClock.h"

namespace {

CTimeStamp::ClockFn g_pfnClock = nullptr;

// Days in the months before month m (1..12) of a common year; index 12 is the
// whole year, used for months above 12.
const uint32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Counts the run of the byte at pszScan and moves pszScan past it.
uint32_t CountRun(const char*& pszScan) {
    const char ch = *pszScan;
    uint32_t nCount = 0;
    while (*pszScan == ch && *pszScan != '\0') {
        ++pszScan;
        ++nCount;
    }
    return nCount;
}

bool IsPatternLetter(char ch) {
    switch (ch) {
        case 'y':
        case 'M':
        case 'd':
        case 'H':
        case 'm':
        case 's':
            return true;
        default:
            return false;
    }
}

// The fields are unsigned, so they are printed with %u: a field that does
// not fit a signed int (only possible for unreduced month or day values)
// still prints as the number it holds.
void AppendNumber(std::string& strOut, const char* pszFormat, uint32_t nValue) {
    char sz[16];
    snprintf(sz, sizeof(sz), pszFormat, static_cast<unsigned>(nValue));
    strOut += sz;
}

}  // namespace

CTimeStamp::CTimeStamp(uint32_t nYear, uint32_t nMonth, uint32_t nDay, uint32_t nHour,
                       uint32_t nMinute, uint32_t nSecond, uint32_t nMillisecond)
    : m_nYear(nYear),
      m_nMonth(nMonth),
      m_nDay(nDay),
      m_nHour(nHour),
      m_nMinute(nMinute),
      m_nSecond(nSecond),
      m_nMillisecond(nMillisecond) {}

CTimeStamp CTimeStamp::Now() {
    return g_pfnClock != nullptr ? g_pfnClock() : ReadLocalClock();
}

void CTimeStamp::SetClock(ClockFn pfnClock) {
    g_pfnClock = pfnClock;
}

bool CTimeStamp::IsLeapYear(uint32_t nYear) {
    return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

uint32_t CTimeStamp::DayNumber() const {
    // Whole years 0 .. m_nYear - 1, year 0 being a leap year. The products
    // and sums wrap modulo 2^32 exactly as a year-by-year unsigned sum would,
    // since the leap count itself is exact.
    uint32_t nDays = 0;
    if (m_nYear > 0) {
        const uint32_t nLast = m_nYear - 1;
        const uint32_t nLeapYears = 1 + nLast / 4 - nLast / 100 + nLast / 400;
        nDays = 365u * m_nYear + nLeapYears;
    }
    // Whole months before this one. Month 0 adds nothing; a month above 12
    // counts the whole year, so the number stays defined for any record.
    if (m_nMonth > 1) {
        const uint32_t nMonthsBefore = m_nMonth - 1 < 12 ? m_nMonth - 1 : 12;
        nDays += kDaysBeforeMonth[nMonthsBefore];
        if (nMonthsBefore >= 2 && IsLeapYear(m_nYear)) {
            nDays += 1;
        }
    }
    return nDays + m_nDay;
}

CPlainStr CTimeStamp::Format(const char* pszPattern) const {
    std::string strOut;
    const char* pszScan = pszPattern != nullptr ? pszPattern : "";
    while (*pszScan != '\0') {
        const char ch = *pszScan;
        if (!IsPatternLetter(ch)) {
            strOut += ch;
            ++pszScan;
            continue;
        }
        const uint32_t nRun = CountRun(pszScan);
        switch (ch) {
            case 'y':
                if (nRun == 1) {
                    AppendNumber(strOut, "%u", m_nYear % 10);
                } else if (nRun == 2) {
                    AppendNumber(strOut, "%02u", m_nYear % 100);
                } else {
                    AppendNumber(strOut, "%04u", m_nYear % 10000);
                }
                break;
            case 'M':
                AppendNumber(strOut, nRun == 1 ? "%u" : "%02u", m_nMonth);
                break;
            case 'd':
                AppendNumber(strOut, nRun == 1 ? "%u" : "%02u", m_nDay);
                break;
            case 'H':
                AppendNumber(strOut, nRun == 1 ? "%u" : "%02u", m_nHour % 24);
                break;
            case 'm':
                AppendNumber(strOut, nRun == 1 ? "%u" : "%02u", m_nMinute % 60);
                break;
            case 's':
                AppendNumber(strOut, nRun == 1 ? "%u" : "%02u", m_nSecond % 60);
                break;
            default:
                break;
        }
    }
    return CPlainStr(strOut.c_str());
}

bool ParseHistoryTime(std::string_view text, CTimeStamp& stamp) {
    if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    const auto field = [text](size_t nPos, size_t nCount, uint32_t& nValue) {
        nValue = 0;
        for (size_t i = nPos; i < nPos + nCount; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
            nValue = nValue * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        return true;
    };
    CTimeStamp parsed(0, 0, 0, 0, 0, 0, 0);
    if (!field(0, 4, parsed.m_nYear) || !field(5, 2, parsed.m_nMonth) ||
        !field(8, 2, parsed.m_nDay) || !field(11, 2, parsed.m_nHour) ||
        !field(14, 2, parsed.m_nMinute) || !field(17, 2, parsed.m_nSecond)) {
        return false;
    }
    stamp = parsed;
    return true;
}
