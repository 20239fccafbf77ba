#include "util/LocalClock.h"

#include <time.h>

CTimeStamp ReadLocalClock() {
    // One reading of the clock gives both the calendar fields and the
    // milliseconds, so the two can never straddle a second boundary.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t nSeconds = now.tv_sec;
    tm local{};
    if (localtime_r(&nSeconds, &local) == nullptr) {
        // Only for times the C library cannot break down; UTC is the best
        // remaining reading of the same instant.
        gmtime_r(&nSeconds, &local);
    }
    // A leap second shows as second 60; the record promises 0 to 59.
    const int nSecond = local.tm_sec > 59 ? 59 : local.tm_sec;
    CTimeStamp stamp(static_cast<uint32_t>(local.tm_year + 1900),
                     static_cast<uint32_t>(local.tm_mon + 1), static_cast<uint32_t>(local.tm_mday),
                     static_cast<uint32_t>(local.tm_hour), static_cast<uint32_t>(local.tm_min),
                     static_cast<uint32_t>(nSecond), static_cast<uint32_t>(now.tv_nsec / 1000000));
    stamp.m_nUtcOffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
    return stamp;
}
