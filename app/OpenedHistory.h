#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/History.h"
#include "app/saved/SavedHistory.h"

// The words the programs use for a history opened from a file, in one place.
struct SOpenedWords {
    // The window's title: "Trellow - trellow-2026-12-18.csv (opened)".
    static std::string Title(const std::string& strPath);
    // The status line: "read only | 1,234 rows".
    static std::string StatusText(int nRows);
    // The heading of the column of each row's machine.
    static constexpr const char* kMachineHeading = "Machine";
    // The command that opens a file, and the menu of those opened before.
    static constexpr const char* kOpenCommand = "&Open...";
    static constexpr const char* kOpenRecent = "Open &recent";
    // What the error box says when a file could not be read whole, before
    // the reader's "FILE: line N: reason".
    static constexpr const char* kReadStopped = "The history could not be read whole:";
    static constexpr const char* kReadFailed = "The history could not be opened:";
};

// The machine of each row of an opened history, by row index: the distinct
// names kept once, and a small id per row only once a second machine shows
// up (a history of one machine costs nothing per row).
class CRowMachines {
public:
    // The machine of the next row, rows added in order from 0.
    void Append(std::string_view strMachine);
    // The row's machine, empty when the source names none.
    std::string_view Name(int nRow) const;
    // More than one machine: the list shows a column of them.
    bool IsMixed() const { return !m_vecRowMachines.empty(); }
    size_t MachineCount() const { return m_vecNames.size(); }
    size_t MemoryBytes() const;

private:
    std::vector<std::string> m_vecNames;
    // Ordered: the names are the files', and no keyed hash is needed.
    std::map<std::string, uint32_t, std::less<>> m_mapIndex;
    uint32_t m_nLast = 0;
    // Per row, an index into m_vecNames; empty while every row had the first.
    std::vector<uint32_t> m_vecRowMachines;
    size_t m_nRows = 0;
};

// Reads the history saved at strPath (whatever ReadSavedHistory reads) into
// history, which should be empty: each row in the order it started, with
// its details and its End where it has one (a row the source holds as
// running stays running), and its machine into machines. The source is
// read as a stream and only read. False when the reading stopped early,
// the reason in error; the rows before the fault are in history.
bool LoadSavedHistory(const std::string& strPath, CHistory& history, CRowMachines& machines,
                      SSavedError& error);
