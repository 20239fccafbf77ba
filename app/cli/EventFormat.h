#pragma once

#include <string>
#include <string_view>

#include "app/cli/CliOptions.h"

// One change of the history as the terminal companion reports it. The views
// point into the history's cells and live as long as the call they are
// passed to.
struct SCliEvent {
    const char* pszWhat;    // "START" or "END"
    std::string_view time;  // the history's local time text, 2026/12/16 04:30:12
    std::string_view pid;   // decimal
    std::string_view name;  // the process name's bytes, unescaped
};

// The event's time in the chosen style: the local text as it is, or
// ISO 8601 with the UTC offset in force at that local time,
// 2026-12-16T04:30:12+01:00. A text not in the history's form is kept.
std::string EventTimeText(std::string_view time, SCliOptions::ETime eTime);

// One output line, ending with '\n':
//   text:  <time>\t<what>\t<pid>\t<name>, every field escaped for the
//          terminal (see TerminalText.h)
//   jsonl: {"event":"START","pid":4242,"name":"...","time":"..."}
std::string FormatEventLine(const SCliEvent& event, SCliOptions::EFormat eFormat,
                            SCliOptions::ETime eTime);

// Appends bytes as a JSON string, quotes included. Quotes, backslashes and
// control characters (C0, DEL and C1) are escaped, and so are U+2028 and
// U+2029, which some JSON readers take for line ends; each byte that is not
// part of well-formed UTF-8 becomes \ufffd (the replacement character), so
// the line is always valid UTF-8 JSON. Other text is copied as it is.
void AppendJsonString(std::string& strOut, std::string_view bytes);
