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

    // Kernel threads carry PF_KTHREAD; kthreadd (2) is their parent.
    bool IsKernelThread() const;
    // Zombie (Z) or dead (X): the process has ended and only awaits its reaping.
    bool HasEnded() const;
};

// Parses the text of /proc/PID/stat up to its flags field (the 9th), and
// its start time when the text goes that far. False when the text is cut
// short before the flags or malformed.
bool ParseProcStat(const char* pText, size_t nLength, SProcStat& stat);
