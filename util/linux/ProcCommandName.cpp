#include "util/linux/ProcCommandName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

bool ReadCommandName(uint32_t dwProcessId, std::string& strCommand) {
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "/proc/%u/comm", static_cast<unsigned>(dwProcessId));
    const int nFd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    char szText[64];
    const ssize_t nRead = read(nFd, szText, sizeof(szText));
    close(nFd);
    if (nRead <= 0) {
        return false;
    }
    auto nLength = static_cast<size_t>(nRead);
    if (szText[nLength - 1] == '\n') {
        --nLength;
    }
    strCommand.assign(szText, nLength);
    return true;
}
