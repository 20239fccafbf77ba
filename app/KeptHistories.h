#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/TimeStamp.h"

// The histories the desktop programs keep when their window closes, so that
// a stray Esc or Enter (which close it without a question) loses nothing:
// each a CSV with details in a folder of the user's own (mode 0700), named
// after the moment it closed ("trellow-2026-12-18-031500.csv"). The newest
// kKeptHistoryCount are kept, and older ones go while all of them together
// are over kKeptHistoryBytes; the newest always stays, however large.
class CKeptHistories {
public:
    static constexpr int kKeptHistoryCount = 5;
    static constexpr uintmax_t kKeptHistoryBytes = uintmax_t{512} << 20;

    // The folder for the user of this process: under $XDG_STATE_HOME (or
    // ~/.local/state) on Linux, under %LOCALAPPDATA% on Windows; empty where
    // the environment names no home.
    static std::string DefaultFolder();

    explicit CKeptHistories(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

    const std::string& Folder() const { return m_strFolder; }
    // The path a history closed at closedAt goes to: a name no kept history
    // has yet. Makes the folder, readable by its owner alone; false with a
    // short reason when that fails.
    bool NewPath(const CTimeStamp& closedAt, std::string& strPath, std::string& strError) const;
    // Drops the oldest kept histories past the count and the byte bound.
    void Prune() const;
    // The kept histories, newest first.
    std::vector<std::string> List() const;

private:
    std::string m_strFolder;
};
