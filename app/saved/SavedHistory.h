#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ProcessDetails.h"

// A time of a saved history. Where the source tells its offset from UTC,
// nMs counts UTC milliseconds since 1970-01-01 and nOffsetMs is that offset
// (east of UTC positive); otherwise nMs is the local time as written (see
// LocalTimeMs) and the offset is unknown.
struct SSavedTime {
    bool bKnown = false;
    int64_t nMs = 0;
    bool bHasOffset = false;
    int32_t nOffsetMs = 0;
    // The source gave the millisecond; without, nMs is a whole second.
    bool bHasMillisecond = false;

    // The local time as written (LocalTimeMs's count).
    int64_t LocalMs() const { return bHasOffset ? nMs + nOffsetMs : nMs; }
};

// One row of a saved history, as much of it as its source keeps.
struct SSavedRow {
    // The row's place in the source, counted from 0 in the order the rows
    // started; each row keeps its id from its start to its end.
    uint64_t nRowId = 0;
    uint32_t dwPid = 0;
    std::string strName;  // the name's bytes as recorded
    SSavedTime start;
    SSavedTime end;  // unknown while the process ran
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    bool bHasUser = false;
    uint32_t dwUserId = 0;
    std::string strUserName;  // empty when unknown or without a name
    bool bHasArgs = false;
    bool bArgsCut = false;
    std::string strArgs;  // each argument followed by a NUL
    SExitStatus exit;
    ENameSource eNameSource = ENameSource::kUnknown;
    bool bPreexisting = false;
    // From Start to End, where the source says it to the millisecond.
    bool bHasDuration = false;
    int64_t nDurationMs = 0;
    std::string strMachine;  // empty when the source does not name one
};

// Which change of a row a reader delivers: every row is delivered when it
// starts (without its end) and, once it has ended, again, complete. A row
// whose start the source does not hold is delivered at its end only.
enum class ESavedEvent : uint8_t { kStarted, kEnded };

// Receives the rows of a saved history in the order their changes happened
// (as far as the source keeps that order). The row lives for the call.
// False ends the reading there (not a fault: the reader returns true).
using SavedEventFn = std::function<bool(const SSavedRow& row, ESavedEvent eEvent)>;

// What stopped a reader: the source, and where in it (the line, or the
// journal entry, from 1; 0 for the source as a whole), and why. The rows
// before it were delivered.
struct SSavedError {
    std::string strSource;
    uint64_t nLine = 0;
    bool bEntry = false;  // nLine counts journal entries rather than lines
    std::string strReason;

    // "FILE: line 12: reason", the file escaped for a terminal.
    std::string Message() const;
};

// The kinds of saved history.
enum class ESavedKind : uint8_t { kCsv, kJsonLines, kJournal };

// Reads the history saved at strPath, whatever its kind: a CSV file
// Trellow saved (with or without the details), the JSON lines of
// trellow-cli, or a systemd journal file or folder (Linux). The file is
// opened for reading only and read as a stream: memory holds one line and
// the rows still running, never the file. False when the reading stopped
// early, with the reason in error; every row before that was delivered.
bool ReadSavedHistory(const std::string& strPath, const SavedEventFn& fnEvent, SSavedError& error);

// The same, the rows collected in the order they started, each with its
// end where it has one.
bool ReadSavedHistory(const std::string& strPath, std::vector<SSavedRow>& vecRows,
                      SSavedError& error);

// The kind of the source at strPath, by its first bytes (a folder is a
// journal); false with the reason when it cannot be opened.
bool DetectSavedKind(const std::string& strPath, ESavedKind& eKind, SSavedError& error);

// A time as the outputs write it: the history's local form
// (2026/12/16 04:30:12), or ISO 8601 with or without the milliseconds and
// the UTC offset (2026-12-16T04:30:12.345+01:00, a 'Z' for UTC, a space
// for the 'T'). False for anything else.
bool ParseSavedTime(std::string_view strText, SSavedTime& time);
