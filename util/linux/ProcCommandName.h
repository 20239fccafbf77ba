#pragma once

#include <cstdint>
#include <string>

#include "util/linux/ProcfsStat.h"

// The command name of a process (from /proc/PID/stat): the first 15 bytes
// of the file name it last exec'd, or what it set itself. Readable while
// the process runs and after it ended until it is reaped. False when there
// is no such process, and for a kernel thread, which runs no program (then
// *pbKernelThread, when given, is set).
bool ReadCommandName(uint32_t dwProcessId, std::string& strCommand, bool* pbKernelThread = nullptr);

// The fields of /proc/PID/stat of one process, kernel threads included;
// false when there is no such process (any more) or the text is cut short.
bool ReadProcessStat(uint32_t dwProcessId, SProcStat& stat);
