#include "util/linux/ProcThreadGroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "util/linux/ProcfsStat.h"

SThreadGroup ReadThreadGroup(uint32_t dwProcessId) {
    SThreadGroup group;
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%u/stat", static_cast<unsigned>(dwProcessId));
    const int nFd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return group;
    }
    // All 52 fields, whatever the command name (15 bytes at most).
    char szText[1024];
    const ssize_t nRead = read(nFd, szText, sizeof(szText));
    close(nFd);
    SProcStat stat;
    if (nRead <= 0 || !ParseProcStat(szText, static_cast<size_t>(nRead), stat) ||
        stat.m_chState != 'Z') {
        return group;  // gone, or the id runs a new process
    }
    group.bThreadsRun = stat.ThreadsOutliveLeader();
    group.bHasWaitStatus =
        !group.bThreadsRun &&
        ParseProcStatExitCode(szText, static_cast<size_t>(nRead), group.nWaitStatus);
    return group;
}
