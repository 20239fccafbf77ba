#pragma once

#include <cstdint>
#include <string>

// The command name of a process (/proc/PID/comm, without its line end): the
// first 15 bytes of the file name it last exec'd, or what it set itself.
// Readable while the process runs and after it ended until it is reaped.
// False when there is no such process.
bool ReadCommandName(uint32_t dwProcessId, std::string& strCommand);
