/*
 * Reads the stat text of a process into a stack buffer and has ParseProcStat take it apart;
 * ReadCommandName builds on ReadProcessStat and turns kernel threads away.
 */
#include "util/linux/ProcCommandName.h"

#include <fcntl.h>

#include <cstdio>

#include "util/linux/ProcFile.h"

bool ReadProcessStat(uint32_t dwProcessId, SProcStat& stat) {
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%u/stat", static_cast<unsigned>(dwProcessId));
    char szText[kProcStatMaxBytes];
    const ssize_t nRead = ReadProcFile(AT_FDCWD, szPath, szText, sizeof(szText));
    return nRead > 0 && ParseProcStat(szText, static_cast<size_t>(nRead), stat);
}

bool ReadCommandName(uint32_t dwProcessId, std::string& strCommand, bool* pbKernelThread) {
    // Cleared first, so that after a false the flag tells a kernel thread from a stat that could
    // not be read.
    if (pbKernelThread != nullptr) {
        *pbKernelThread = false;
    }
    SProcStat stat;
    if (!ReadProcessStat(dwProcessId, stat)) {
        return false;
    }
    if (stat.IsKernelThread()) {
        if (pbKernelThread != nullptr) {
            *pbKernelThread = true;
        }
        return false;
    }
    strCommand = stat.m_strCommand;
    return true;
}
