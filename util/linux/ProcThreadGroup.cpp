/*
 * Takes one snapshot of a process's stat text and draws both answers from it, so they describe the
 * same moment.
 */
#include "util/linux/ProcThreadGroup.h"

#include <fcntl.h>

#include <cstdio>

#include "util/linux/ProcFile.h"
#include "util/linux/ProcfsStat.h"

SThreadGroup ReadThreadGroup(uint32_t dwProcessId) {
    SThreadGroup group;
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%u/stat", static_cast<unsigned>(dwProcessId));
    char szText[kProcStatMaxBytes];
    const ssize_t nRead = ReadProcFile(AT_FDCWD, szPath, szText, sizeof(szText));
    SProcStat stat;
    if (nRead <= 0 || !ParseProcStat(szText, static_cast<size_t>(nRead), stat) ||
        stat.m_chState != 'Z') {
        return group;  // gone, or the id runs a new process
    }
    group.bThreadsRun = stat.ThreadsOutliveLeader();
    // The wait status is parsed only once no other thread runs, since the last thread to end
    // settles it; until then nWaitStatus stays 0.
    group.bHasWaitStatus =
        !group.bThreadsRun &&
        ParseProcStatExitCode(szText, static_cast<size_t>(nRead), group.nWaitStatus);
    return group;
}
