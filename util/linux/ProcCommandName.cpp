#include "util/linux/ProcCommandName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

bool ReadProcessStat(uint32_t dwProcessId, SProcStat& stat) {
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%u/stat", static_cast<unsigned>(dwProcessId));
    const int nFd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    // The fields up to the start time fit well within this, whatever the
    // name.
    char szText[512];
    const ssize_t nRead = read(nFd, szText, sizeof(szText));
    close(nFd);
    return nRead > 0 && ParseProcStat(szText, static_cast<size_t>(nRead), stat);
}

bool ReadCommandName(uint32_t dwProcessId, std::string& strCommand, bool* pbKernelThread) {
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
