#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The fields of /proc/PID/stat that the process sources need.
struct SProcStat {
    uint32_t m_dwProcessId = 0;
    // The command name ("comm"), as `ps -e` shows it; it may hold spaces and
    // parentheses, so it is delimited by the first "(" and the LAST ")".
    std::string m_strCommand;
    char m_chState = '\0';
    uint32_t m_dwParentId = 0;
    uint32_t m_dwFlags = 0;
    // When the process started, in clock ticks after boot (the 22nd field);
    // 0 when the text stops before it. With the id, it tells one process
    // from a later one that got the same id.
    uint64_t m_nStartTime = 0;
    // How many threads the process has (the 20th field), its first one
    // counted while it waits as a zombie; 0 when the text stops before it.
    uint32_t m_nThreads = 0;

    // Kernel threads carry PF_KTHREAD; kthreadd (2) is their parent.
    bool IsKernelThread() const;
    // The first thread (whose id is the process's) has ended and waits as a
    // zombie while other threads run on: the process itself still runs.
    bool ThreadsOutliveLeader() const;
    // Zombie (Z) or dead (X), with no thread left running: the process has
    // ended and only awaits its reaping.
    bool HasEnded() const;
};

// Room for the whole text of /proc/PID/stat: all 52 fields, whatever the
// command name (15 bytes at most).
constexpr size_t kProcStatMaxBytes = 1024;

// Parses the text of /proc/PID/stat up to its flags field (the 9th), and
// its start time when the text goes that far. False when the text is cut
// short before the flags or malformed.
bool ParseProcStat(const char* pText, size_t nLength, SProcStat& stat);

// The wait status that the same text ends with (the 52nd field): what the
// parent will be told, once every thread has ended. The kernel shows 0 to a
// reader that may not trace the process. False when the text stops before it.
bool ParseProcStatExitCode(const char* pText, size_t nLength, int& nWaitStatus);
