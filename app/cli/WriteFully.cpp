#include "app/cli/WriteFully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

bool WriteFully(int fd, const char* pData, std::size_t nSize) {
    while (nSize > 0) {
        const ssize_t nWritten = write(fd, pData, nSize);
        if (nWritten > 0) {
            pData += nWritten;
            nSize -= static_cast<std::size_t>(nWritten);
        } else if (nWritten < 0 && errno == EINTR) {
            continue;
        } else if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An error or hang-up shows in the next write.
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}
