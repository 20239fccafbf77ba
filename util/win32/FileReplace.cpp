#include "util/FileReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

int ErrnoFromLastError(DWORD dwError) {
    switch (dwError) {
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

CPlainStr ResolveWriteTarget(const char* pszPath) {
    return CPlainStr(pszPath);
}

int CheckWritableTarget(const char* pszPath) {
    const DWORD dwAttributes = GetFileAttributesA(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND ? 0 : ErrnoFromLastError(dwError);
    }
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return EISDIR;
    }
    if (dwAttributes & FILE_ATTRIBUTE_READONLY) {
        return EACCES;
    }
    // A file that another program holds open without sharing cannot be
    // replaced either; find out now rather than after writing everything.
    HANDLE hFile = CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        return ErrnoFromLastError(GetLastError());
    }
    CloseHandle(hFile);
    return 0;
}

FILE* CreateNewFile(const char* pszPath) {
    const int fd = _open(pszPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    FILE* pFile = _fdopen(fd, "wb");
    if (pFile == nullptr) {
        const int nError = errno;
        _close(fd);
        _unlink(pszPath);
        errno = nError;
    }
    return pFile;
}

unsigned long CurrentProcessId() {
    return GetCurrentProcessId();
}

bool SyncToDisk(FILE* pFile) {
    return fflush(pFile) == 0 && _commit(_fileno(pFile)) == 0;
}

bool RenameOver(const char* pszFrom, const char* pszTo) {
    if (MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    errno = ErrnoFromLastError(GetLastError());
    return false;
}
