#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

// The least that any snapshot with executable paths can do on Linux: list
// /proc and read every exe link, resolved from an open handle to /proc, and
// where the link is refused (another user's process) the process's stat in
// one read, which tells a kernel thread or an ended process from a program;
// keeping nothing. Returns how many links or stats were read.
inline std::size_t RunFloorLoop() {
    static const int s_procFd = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t nPaths = 0;
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr) {
        return 0;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] < '0' || pEntry->d_name[0] > '9') {
            continue;
        }
        char szLink[sizeof(pEntry->d_name) + 8];
        char szTarget[4096];
        std::snprintf(szLink, sizeof(szLink), "%s/exe", pEntry->d_name);
        if (readlinkat(s_procFd, szLink, szTarget, sizeof(szTarget)) > 0) {
            ++nPaths;
        } else if (errno == EACCES || errno == EPERM) {
            std::snprintf(szLink, sizeof(szLink), "%s/stat", pEntry->d_name);
            const int nFd = openat(s_procFd, szLink, O_RDONLY | O_CLOEXEC);
            if (nFd >= 0) {
                nPaths += read(nFd, szTarget, 1024) > 0 ? 1 : 0;
                close(nFd);
            }
        }
    }
    closedir(pDir);
    return nPaths;
}
