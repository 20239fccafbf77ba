/*
 * Fills the caller's buffer from one file in a loop that stops at a full buffer, a short read or
 * an error.
 */
#include "util/linux/ProcFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

ssize_t ReadProcFile(int nDirFd, const char* pszPath, char* pBuffer, size_t nSize) {
    const int fd = openat(nDirFd, pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t nTotal = 0;
    while (nTotal < nSize) {
        const size_t nWanted = nSize - nTotal;
        const ssize_t nRead = read(fd, pBuffer + nTotal, nWanted);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        // A failure on the very first read returns 0, not -1, so callers must treat both as
        // nothing read.
        if (nRead <= 0) {
            break;
        }
        nTotal += static_cast<size_t>(nRead);
        if (static_cast<size_t>(nRead) < nWanted) {
            break;
        }
    }
    close(fd);
    return static_cast<ssize_t>(nTotal);
}
