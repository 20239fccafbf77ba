#pragma once

#include <functional>
#include <string>

#include "app/cli/CliHistoryList.h"
#include "app/cli/CliOptions.h"

// Where the events of the chosen output go: nowhere with --quiet, as text
// or JSON lines to fnPrintLine, or to the systemd journal. When the journal
// refuses an event, fnFailed gets the reason once and later events are
// dropped.
CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed);

// Whether the chosen output can take events at all: the journal's socket
// must be there, or every event would fail. False
// with a one-line message otherwise.
bool CheckEventOutput(const SCliOptions& options, std::string& strError);
