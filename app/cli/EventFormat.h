#pragma once

#include <string>
#include <string_view>

#include "app/cli/CliOptions.h"
#include "app/HistoryDetails.h"
#include "app/JsonLines.h"

// One change of the history as the terminal companion reports it. The views
// point into the history and live as long as the call they are passed to.
struct SCliEvent {
    const char* pszWhat;       // "START" or "END"
    SClockMs time;             // the local time of the change, and its UTC offset
    std::string_view strPid;   // decimal
    std::string_view strName;  // the process name's bytes, unescaped
    // The row's details; null when none are known.
    const SRowDetails* pDetails = nullptr;
    // A time already in the chosen style, written as it is instead of time:
    // a saved file's, which may lack the milliseconds or the UTC offset.
    std::string_view strTimeText = {};
};

// The event's time in the chosen style: the local text of the list,
// 2026/12/16 04:30:12, or ISO 8601 with the milliseconds and the UTC offset
// the clock gave with the time, 2026-12-16T04:30:12.345+01:00.
std::string EventTimeText(const SClockMs& time, SCliOptions::ETime eTime);

// Whether the event's process chose its name itself (see ENameSource).
bool IsUnverifiedEvent(const SCliEvent& event);
// Appended to a name in text lines when the process chose it itself.
inline constexpr const char* kUnverifiedMark = " [unverified]";

// One output line, ending with '\n':
//   text:  <time>\t<what>\t<pid>\t<name>, every field escaped for the
//          terminal (see TerminalText.h), the name marked when unverified;
//          with bDetails START adds the known ppid=N, uid=N, user=NAME and
//          args=COMMAND LINE (as ShellCommandLine writes it, last), and END
//          exit=N or signal=N and dur_ms=N, each a field of its own
//   jsonl: {"event":"START","pid":4242,"name":"...","time":"...", then the
//          known details: "ppid", "uid", "user", "preexisting" and with
//          bDetails "args", "args_cut" on START, "exit_code" or "signal",
//          "duration_ms" on END, and "name_source"}
std::string FormatEventLine(const SCliEvent& event, SCliOptions::EFormat eFormat,
                            SCliOptions::ETime eTime, bool bDetails = false);
