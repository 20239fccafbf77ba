#pragma once

#include <cstdint>
#include <string_view>

#include "util/TimeStamp.h"

// The local date and time of a time stamp as milliseconds counted from
// 1970/01/01 00:00:00 local time, and back. Differences of these are the
// time between two stamps, except across a change of the UTC offset.
int64_t LocalTimeMs(const CTimeStamp& time);
CTimeStamp TimeStampOfLocalMs(int64_t nLocalMs);

// The UTC seconds of a local date and time (to the second) in this
// machine's time zone; where the hour repeats as summer time ends, the C
// library picks one of the two. False where the zone cannot place it.
bool ZoneUtcSeconds(const CTimeStamp& local, int64_t& nUtcSeconds);

// The one place the history's times become text. Each writes into the
// caller's buffer and returns a view of it, so a list that formats a cell
// per row allocates nothing.
//
// "yyyy/MM/dd HH:mm:ss" (kHistoryTimePattern): what the list shows and the
// CSV file holds, 2008/11/19 14:05:09.
using HistoryTimeBuffer = char[24];
std::string_view FormatHistoryTime(int64_t nLocalMs, HistoryTimeBuffer& buffer);
// ISO 8601 with the UTC offset in force then, and with the milliseconds
// when bMilliseconds: 2026-12-16T04:30:12.345+01:00.
using IsoTimeBuffer = char[40];
std::string_view FormatIsoTime(int64_t nLocalMs, int64_t nUtcOffsetMs, bool bMilliseconds,
                               IsoTimeBuffer& buffer);
