#pragma once

#include <string>
#include <string_view>

#include "app/History.h"
#include "app/HistoryDetails.h"

// The history's rows as JSON lines: the one maker of the lines that
// trellow-cli writes with --format jsonl and that the desktop saves, which
// trellow-cli --from reads back.

// Appends strBytes as a JSON string, quotes included, escaped in the JSON
// style of util/TerminalText.h, so the line is always valid UTF-8 JSON.
void AppendJsonString(std::string& strOut, std::string_view strBytes);

// One change of a row, ending with '\n':
//   {"event":"START","pid":4242,"name":"...","time":"...", then the known
//   details: "ppid", "uid", "user", "preexisting" and with bArgs "args",
//   "args_cut" on START, "exit_code" or "signal", "duration_ms" on END, and
//   "name_source"}
// pszWhat is "START" or "END"; strPid is written as a number when it is
// one; strTime is the time already in its style; pDetails is null when
// nothing more is known.
std::string JsonEventLine(const char* pszWhat, std::string_view strPid, std::string_view strName,
                          std::string_view strTime, const SRowDetails* pDetails, bool bArgs);

// Writes the whole history as JSON lines with the command lines: a START
// line for each row whose Start is known and an END line for each ended
// row, in the order of their times (a row's START before its END), the
// times in ISO 8601 with the milliseconds and their UTC offset. Command
// lines may hold secrets: the file is made readable by its owner alone.
// The file is replaced only when everything was written; on failure false,
// with a short reason in pstrError when given.
bool ExportHistoryJsonLines(const CHistory& history, const char* pszPath,
                            std::string* pstrError = nullptr);
