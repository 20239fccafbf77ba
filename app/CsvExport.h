#pragma once

#include <string>

#include "app/HistoryDetails.h"
#include "app/HistoryList.h"

// Writes every row of the list, oldest first, to a CSV file with the header
// "PID,Filename,Start,End". The file is replaced only when everything was
// written. On failure returns false and, when pstrError is given, puts a
// short reason there (such as "Permission denied").
bool ExportHistoryCsv(const IHistoryList& list, const char* pszPath,
                      std::string* pstrError = nullptr);

// The same with the details of each row after the four columns: "Parent
// PID", "User", "Command line" (shell-quoted), "Exit" and "Duration (ms)",
// empty where unknown. Command lines may hold secrets: the file is made
// readable by its owner alone. A text that a spreadsheet would take for a
// formula (its first character one of = + - @, a tab or a CR) is made plain
// text: a process name or user gets a single quote in front, a command line
// its first argument in single quotes (the same line for a shell).
bool ExportHistoryDetailsCsv(const IHistoryList& list, const CHistoryDetails& details,
                             const char* pszPath, std::string* pstrError = nullptr);

#if !defined(_WIN32)
// How many earlier histories KeepPreviousHistoryCsv keeps: FILE.1 (the
// newest) to FILE.5.
constexpr int kKeptHistories = 5;

// Before a program's first save to pszPath: a file there that is not
// empty (a history that an earlier run recorded; no rows make no bytes) is
// kept as
// pszPath.1, the earlier ones moving up to pszPath.5 and the oldest
// dropped. True when nothing needed keeping or it was kept; false with a
// short reason otherwise (the file is then left where it was).
bool KeepPreviousHistoryCsv(const char* pszPath, std::string* pstrError = nullptr);
#endif
