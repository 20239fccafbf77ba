#include "util/FileReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

CPlainStr ResolveWriteTarget(const char* pszPath) {
    struct stat st {};
    if (lstat(pszPath, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* pszReal = realpath(pszPath, nullptr);
        if (pszReal != nullptr) {
            CPlainStr strReal(pszReal);
            free(pszReal);
            return strReal;
        }
        // A dangling link: writing creates the file where it points, which
        // realpath cannot name yet. Replace the link itself.
    }
    return CPlainStr(pszPath);
}

int CheckWritableTarget(const char* pszPath) {
    struct stat st {};
    if (stat(pszPath, &st) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    // Devices, pipes and sockets are written in place by a plain write;
    // moving a new file over them would destroy them.
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    if (access(pszPath, W_OK) != 0) {
        return errno;
    }
    return 0;
}

FILE* CreateNewFile(const char* pszPath) {
    // O_EXCL: never open a file (or a planted link) that already exists.
    const int fd = open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE* pFile = fdopen(fd, "wb");
    if (pFile == nullptr) {
        const int nError = errno;
        close(fd);
        unlink(pszPath);
        errno = nError;
    }
    return pFile;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(getpid());
}

bool SyncToDisk(FILE* pFile) {
    if (fflush(pFile) != 0) {
        return false;
    }
    // File systems that cannot sync (EINVAL) have nothing more to force.
    return fsync(fileno(pFile)) == 0 || errno == EINVAL;
}

bool RenameOver(const char* pszFrom, const char* pszTo) {
    struct stat st {};
    if (stat(pszTo, &st) == 0 && S_ISREG(st.st_mode)) {
        // Best effort: the content matters more than the mode bits.
        chmod(pszFrom, st.st_mode & 07777);
    }
    return rename(pszFrom, pszTo) == 0;
}
