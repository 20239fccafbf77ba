#include "app/cli/WriteFully.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool WriteFully(int fd, const char* pData, std::size_t nSize, int nTimeoutMs) {
    const int64_t nDeadlineMs = nTimeoutMs >= 0 ? MonotonicMs() + nTimeoutMs : -1;
    while (nSize > 0) {
        // A blocking descriptor is looked at first, so that a write with a
        // time limit does not block on a full pipe; a write no larger than
        // a pipe's free page then goes through at once.
        if (nDeadlineMs >= 0) {
            const int nWaitMs = static_cast<int>(std::max<int64_t>(0, nDeadlineMs - MonotonicMs()));
            pollfd writable{fd, POLLOUT, 0};
            const int nReady = poll(&writable, 1, nWaitMs);
            if (nReady == 0) {
                errno = EAGAIN;
                return false;
            }
            if (nReady < 0 && errno != EINTR) {
                return false;
            }
        }
        const ssize_t nWritten = write(fd, pData, nSize);
        if (nWritten > 0) {
            pData += nWritten;
            nSize -= static_cast<std::size_t>(nWritten);
        } else if (nWritten < 0 && errno == EINTR) {
            continue;
        } else if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An error or hang-up shows in the next write. With a time limit
            // the wait is the one at the top of the loop.
            pollfd writable{fd, POLLOUT, 0};
            if (nDeadlineMs < 0 && poll(&writable, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}
