#pragma once

#include <functional>
#include <string>

#include "app/cli/CliOptions.h"
#include "app/saved/SavedHistory.h"

// trellow-cli --from: a saved history printed as a live run prints the same
// rows, in text or JSON lines, and/or written to --csv's file, through
// --filter, --since, --until and --machine. Nothing is recorded.

// The time of an event as the outputs show it: the history's local text,
// or ISO 8601 with the source's offset where it has one (else the offset
// this machine's zone gives that local time), with the millisecond where
// the source has it.
std::string SavedTimeText(const SSavedTime& time, SCliOptions::ETime eTime);

// The UTC milliseconds of a time: as the source says, or for a local time
// without its offset, by this machine's time zone.
int64_t SavedUtcMs(const SSavedTime& time);

// The output line of one change of a row (text or JSON lines, with the
// details where asked for), the same as a live run's.
std::string SavedEventLine(const SSavedRow& row, ESavedEvent eEvent, const SCliOptions& options);

// Reads options.strFromPath and prints each line through fnPrintLine (and
// writes options.strCsvPath when given); errors go to fnPrintError. A false
// from fnPrintLine (the output failed) ends the reading. The
// exit status: 0, or 1 when the source could not be read whole (the rows
// before the fault are printed and saved) or the CSV file not written.
int PrintSavedHistory(const SCliOptions& options,
                      const std::function<bool(const std::string&)>& fnPrintLine,
                      const std::function<void(const std::string&)>& fnPrintError);
