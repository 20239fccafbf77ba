#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/cli/CliHistoryList.h"
#include "app/cli/CliOptions.h"
#include "app/RowFilter.h"

// Where the events of the chosen output go: nowhere with --quiet, as text
// or JSON lines to fnPrintLine, or to the systemd journal. When the journal
// refuses an event, fnFailed gets the reason once and later events are
// dropped.
CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed);

// What --filter reads of an event's row: its words are looked for in the
// PID, the name, the user and the command line, and any: looks in the
// parent, the exit status and the duration too. A START is matched as the
// process was then, running (bEnded false).
struct SEventFilterRow {
    SFilterRow row;
    SFilterTextBuffer buffer;
};
const SFilterRow& FilterRowOf(std::string_view strPid, std::string_view strName,
                              const SRowDetails* pDetails, bool bEnded, bool bHiddenTexts,
                              SEventFilterRow& filterRow);

// Whether the chosen output can take events at all: the journal's socket
// must be there, or every event would fail. False
// with a one-line message otherwise.
bool CheckEventOutput(const SCliOptions& options, std::string& strError);
