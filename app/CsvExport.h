#pragma once

#include <string>
#include <string_view>

#include "app/History.h"

// Writes every row of the history, oldest first, to a CSV file with the header
// "PID,Filename,Start,End". The file is replaced only when everything was
// written. On failure returns false and, when pstrError is given, puts a
// short reason there (such as "Permission denied").
// strCarried: rows of an earlier run, as CSV lines in this file's columns,
// written as they are before the history's (see TakePreviousHistoryCsv).
bool ExportHistoryCsv(const CHistory& history, const char* pszPath,
                      std::string* pstrError = nullptr, std::string_view strCarried = {});

// The same with the details of each row after the four columns: "Parent
// PID", "User", "Command line" (shell-quoted), "Exit" and "Duration (ms)",
// empty where unknown. Command lines may hold secrets: the file is made
// readable by its owner alone. A text that a spreadsheet would take for a
// formula (its first character one of = + - @, a tab or a CR) is made plain
// text: a process name or user gets a single quote in front, a command line
// its first argument in single quotes (the same line for a shell).
bool ExportHistoryDetailsCsv(const CHistory& history, const char* pszPath,
                             std::string* pstrError = nullptr, std::string_view strCarried = {});

// The first line of those files, its line end included.
std::string HistoryCsvHeader(bool bDetails);

#if !defined(_WIN32)
// How many earlier histories KeepPreviousHistoryCsv keeps: FILE.1 (the
// newest) to FILE.5.
constexpr int kKeptHistories = 5;

// Before a program's first save to pszPath, what an earlier run left there:
// - nothing, or a file that a clean stop kept already (KeepFinishedHistoryCsv):
//   nothing to do, the file is replaced;
// - a file that a run left without a clean stop (killed, crashed) and that
//   begins with strHeader: its rows are continued, the lines after the
//   header going to strCarried, so that no number of such stops pushes an
//   older history out;
// - any other file that is not empty: kept as pszPath.1, the earlier ones
//   moving up to pszPath.5 and the oldest dropped.
// True when that went well; false with a short reason otherwise (the file
// is then left where it was).
bool TakePreviousHistoryCsv(const char* pszPath, const std::string& strHeader,
                            std::string& strCarried, std::string* pstrError = nullptr);

// After the last save of a clean stop: the file is kept as pszPath.1 too
// (a second name of it; the earlier ones move up as above), which tells the
// next start that it need not be continued.
bool KeepFinishedHistoryCsv(const char* pszPath, std::string* pstrError = nullptr);
#endif
