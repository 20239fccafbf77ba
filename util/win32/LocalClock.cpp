#include "util/LocalClock.h"

#include <windows.h>

#include <cstdint>

namespace {

// Seconds from a fixed day to the time (the calendar's own arithmetic, so
// that two times on either side of midnight or a month end subtract right).
int64_t SecondsOf(const SYSTEMTIME& st) {
    const CTimeStamp day(st.wYear, st.wMonth, st.wDay, 0, 0, 0, 0);
    return static_cast<int64_t>(day.DayNumber()) * 86400 + st.wHour * 3600 + st.wMinute * 60 +
           st.wSecond;
}

}  // namespace

// One reading of the clock in UTC, turned into local time by the rules in
// force at that instant: every field, and the offset between the two, come
// from the same instant.
CTimeStamp ReadLocalClock() {
    SYSTEMTIME utc;
    ::GetSystemTime(&utc);
    SYSTEMTIME local;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        ::GetLocalTime(&local);
        return CTimeStamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                          local.wSecond, local.wMilliseconds);
    }
    CTimeStamp stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                     local.wSecond, local.wMilliseconds);
    stamp.m_nUtcOffsetSeconds = static_cast<int32_t>(SecondsOf(local) - SecondsOf(utc));
    return stamp;
}
