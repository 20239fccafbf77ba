#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/HistoryDetails.h"

// The details of a row as texts, shared by the outputs of both programs.
// The texts hold the process's bytes as they are: each output escapes them
// its own way (terminal, CSV, JSON, display).

// The arguments of a command line kept as the kernel lays them out (each
// followed by a NUL); a last argument without its NUL counts too.
std::vector<std::string_view> SplitArgs(std::string_view args);

// The command line as a shell would take it back: each argument on its own
// when it holds only characters a shell leaves alone, otherwise in single
// quotes (a quote within as '\''); an empty argument as ''. A line that was
// cut ends with kArgsCutMark.
std::string ShellQuotedArgs(const SRowDetails& details);
inline constexpr const char* kArgsCutMark = " [cut]";

// The command line as a person reads it and may paste it back into a shell:
// each argument as AppendShellWord (util/TerminalText.h) writes it, so the
// text is safe to show as it is (it is not escaped again) and gives a shell
// the same bytes. A line that was cut ends with kArgsCutMark.
std::string ShellCommandLine(const SRowDetails& details);

// "exit 3", "signal 9", or empty while unknown.
std::string ExitText(const SExitStatus& exit);

// The user's name, or the decimal id where it has none; empty while unknown.
std::string UserText(const SRowDetails& details);

// The time from Start to End in seconds to the millisecond ("1.250 s");
// empty while the row runs.
std::string DurationText(const SRowDetails& details);

// The text of a detail column (EDetailColumn) of the list: the parent's id,
// the user, the command line shell-quoted, the exit status, the duration;
// empty where unknown.
std::string DetailCellText(const SRowDetails& details, int nDetailColumn);

// The tooltip of a row's process, plain text in lines: strShownName (the
// name as the list shows it, already escaped) and then what is known of the
// process: its command line, where an unverified name came from, parent,
// user, Start (and for a process running before the recording, when the
// system started it), End and exit status. The process's own texts are
// escaped in the terminal style, or with bEscape false kept as they are (the
// Windows program: a path's backslashes stay single, and the system's names
// hold no control characters).
std::string RowToolTipText(std::string_view strShownName, const SRowDetails& details,
                           bool bEscape = true);

// Whether any of the row's PID, name, command line or user contains strText,
// ignoring the case of ASCII letters (an empty text is in everything).
bool RowContains(std::string_view pid, std::string_view name, const SRowDetails& details,
                 std::string_view strText);
