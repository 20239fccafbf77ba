#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/cli/CliOptions.h"
#include "app/cli/EventFormat.h"

// The journal's export format, the stream that systemd-journal-remote reads
// on standard input or takes at its /upload address: one entry per event,
// its fields one after another, a blank line after the last.

// The machine an entry comes from, in the fields journald itself would
// stamp on it; an empty text leaves its field out.
struct SJournalMachine {
    std::string strHostName;   // _HOSTNAME
    std::string strMachineId;  // _MACHINE_ID: 32 lower-case hex digits
    std::string strBootId;     // _BOOT_ID: likewise
};

// This machine: the host name from gethostname, the machine id from
// /etc/machine-id and the boot id from /proc/sys/kernel/random/boot_id.
// What cannot be read stays empty (a container may have no machine id).
SJournalMachine ReadJournalMachine();

// The clock journald stamps __MONOTONIC_TIMESTAMP with, in microseconds.
uint64_t MonotonicClockUs();

// An id as the journal writes it, 32 lower-case hex digits, from the text
// of /etc/machine-id or boot_id (with or without the dashes of a UUID, a
// line feed after it); empty when the text is not an id.
std::string JournalIdOf(std::string_view text);

// Appends one field: NAME=value and a line feed when the value is valid
// UTF-8 without control characters (a tab allowed), otherwise the
// length-prefixed form (the name, a line feed, the value's length in 64
// bits little-endian, the value's bytes, a line feed), which keeps every
// byte.
void AppendExportField(std::string& strOut, std::string_view name, std::string_view value);

// One entry: __REALTIME_TIMESTAMP (the event's time, in microseconds since
// 1970 UTC), __MONOTONIC_TIMESTAMP (nMonotonicUs, the writer's monotonic
// clock), the machine's fields, then the event's fields as --format journal
// sends them, and the blank line that ends the entry.
std::string FormatExportEntry(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                              const SJournalMachine& machine, uint64_t nMonotonicUs);

// The event's time in microseconds since 1970 UTC: the UTC time the history
// keeps in the details, else the event's time, else its local time text
// (a saved file's) read in the local zone.
int64_t EventRealtimeUs(const SCliEvent& event);
