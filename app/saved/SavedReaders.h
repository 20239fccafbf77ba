#pragma once

#include <string>
#include <string_view>

#include "app/saved/SavedHistory.h"

// The readers of each kind behind ReadSavedHistory, and what they share.

bool ReadSavedCsv(const std::string& strPath, const SavedEventFn& fnEvent, SSavedError& error);
bool ReadSavedJsonLines(const std::string& strPath, const SavedEventFn& fnEvent,
                        SSavedError& error);
#if defined(__linux__)
bool ReadSavedJournal(const std::string& strPath, bool bFolder, const SavedEventFn& fnEvent,
                      SSavedError& error);
#endif

// A decimal number of at most nMaxDigits digits, no sign.
bool ParseSavedNumber(std::string_view strText, uint64_t& nValue, size_t nMaxDigits = 10);
// A PID or another 32-bit id.
bool ParseSavedId(std::string_view strText, uint32_t& dwValue);

// A command line as ShellQuotedArgs writes it back into its arguments,
// each followed by a NUL; a line ending with " [cut]" is marked as cut.
// False when its quotes do not close.
bool ParseShellQuotedArgs(std::string_view strLine, std::string& strArgs, bool& bCut);

// "exe", "argv0", "comm" back to the source; unknown for anything else.
ENameSource ParseNameSource(std::string_view strWord);

// "exit 3", "signal 9" or empty (unknown); false for anything else.
bool ParseExitText(std::string_view strText, SExitStatus& exit);
