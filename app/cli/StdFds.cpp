#include "app/cli/StdFds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool OpenMissingStdFds() {
    bool bOk = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one, since those below are open.
        const int fdNull = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fdNull != fd) {
            if (fdNull >= 0) {
                close(fdNull);
            }
            bOk = false;
        }
    }
    return bOk;
}
