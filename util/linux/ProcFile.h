#pragma once

#include <sys/types.h>

#include <cstddef>

// Reads a small file of /proc (or /sys) into pBuffer, at most nSize bytes:
// pszPath relative to the folder handle nDirFd (AT_FDCWD: to the working
// folder, or an absolute path). The count read, nSize when the file holds
// more (the rest stays unread); -1 when the file cannot be opened. A read
// that fails ends the file where it stopped; an interrupted one is asked
// again. One open, one read and one close where the buffer holds the file:
// these files give all they have in one read when there is room, so a short
// read is their end and no read of nothing follows it.
ssize_t ReadProcFile(int nDirFd, const char* pszPath, char* pBuffer, size_t nSize);
