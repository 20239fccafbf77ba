#include "util/LocalClock.h"

#include <windows.h>

// GetLocalTime fills every field from one reading of the clock.
CTimeStamp ReadLocalClock() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return CTimeStamp(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                      st.wMilliseconds);
}
