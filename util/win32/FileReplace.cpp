#define _CRT_RAND_S  // rand_s: the system's random numbers
#include "util/FileReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <mutex>
#include <set>
#include <vector>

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

uint64_t RandomNumber() {
    unsigned int nHigh = 0;
    unsigned int nLow = 0;
    if (rand_s(&nHigh) != 0 || rand_s(&nLow) != 0) {
        // Still different for every call.
        static LONG s_nCounter = 0;
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(InterlockedIncrement(&s_nCounter));
    }
    return (static_cast<uint64_t>(nHigh) << 32) | nLow;
}

bool IsProcessRunning(unsigned long nProcessId) {
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nProcessId);
    if (hProcess == nullptr) {
        // No such process; any other failure (access denied) means one runs.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD dwExitCode = 0;
    const bool bRunning = !GetExitCodeProcess(hProcess, &dwExitCode) || dwExitCode == STILL_ACTIVE;
    CloseHandle(hProcess);
    return bRunning;
}

// The TOKEN_USER of this process's token in vecUser; false when it cannot
// be read.
bool ReadCurrentUser(std::vector<BYTE>& vecUser) {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        return false;
    }
    DWORD dwSize = 0;
    GetTokenInformation(hToken, TokenUser, nullptr, 0, &dwSize);
    vecUser.assign(dwSize != 0 ? dwSize : 1, 0);
    const bool bRead =
        dwSize != 0 && GetTokenInformation(hToken, TokenUser, vecUser.data(), dwSize, &dwSize);
    CloseHandle(hToken);
    return bRead;
}

// Gives the file a protected access list of one entry, full access for the
// user this process runs as: nobody else reads it, whatever the folder
// would hand down.
bool KeepToCurrentUser(const std::string& strPath) {
    std::vector<BYTE> vecUser;
    if (!ReadCurrentUser(vecUser)) {
        return false;
    }
    PSID pSid = reinterpret_cast<const TOKEN_USER*>(vecUser.data())->User.Sid;
    const DWORD cbAcl =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(pSid);
    // DWORDs, for the list's alignment.
    std::vector<DWORD> vecAcl((cbAcl + sizeof(DWORD) - 1) / sizeof(DWORD));
    PACL pAcl = reinterpret_cast<PACL>(vecAcl.data());
    if (!InitializeAcl(pAcl, cbAcl, ACL_REVISION) ||
        !AddAccessAllowedAce(pAcl, ACL_REVISION, FILE_ALL_ACCESS, pSid)) {
        return false;
    }
    std::vector<char> vecPath(strPath.begin(), strPath.end());
    vecPath.push_back('\0');
    return SetNamedSecurityInfoA(vecPath.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, pAcl, nullptr) == ERROR_SUCCESS;
}

// True when the file's owner is the user this process runs as; false when
// either cannot be read.
bool IsOwnedByCurrentUser(const std::string& strPath) {
    DWORD dwNeeded = 0;
    GetFileSecurityA(strPath.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &dwNeeded);
    if (dwNeeded == 0) {
        return false;
    }
    std::vector<BYTE> vecDescriptor(dwNeeded);
    PSID pOwner = nullptr;
    BOOL bDefaulted = FALSE;
    if (!GetFileSecurityA(strPath.c_str(), OWNER_SECURITY_INFORMATION, vecDescriptor.data(),
                          dwNeeded, &dwNeeded) ||
        !GetSecurityDescriptorOwner(vecDescriptor.data(), &pOwner, &bDefaulted) ||
        pOwner == nullptr) {
        return false;
    }
    std::vector<BYTE> vecUser;
    return ReadCurrentUser(vecUser) &&
           EqualSid(reinterpret_cast<const TOKEN_USER*>(vecUser.data())->User.Sid, pOwner) != FALSE;
}

// Removes the temporary files of strName in strFolder that processes of
// this user left when they died. Once per target and process.
void RemoveLeftovers(const std::string& strFolder, const std::string& strName) {
    static std::mutex s_mutex;
    static std::set<std::string> s_setDone;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_setDone.insert(strFolder + strName).second) {
            return;
        }
    }
    WIN32_FIND_DATAA found{};
    HANDLE hFind = FindFirstFileA((strFolder + strName + ".tmp-*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) {
        return;
    }
    const unsigned long nSelf = GetCurrentProcessId();
    do {
        unsigned long nProcessId = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !ParseTempFileName(found.cFileName, strName, nProcessId) || nProcessId == nSelf ||
            IsProcessRunning(nProcessId)) {
            continue;
        }
        const std::string strPath = strFolder + found.cFileName;
        if (IsOwnedByCurrentUser(strPath)) {
            DeleteFileA(strPath.c_str());
        }
    } while (FindNextFileA(hFind, &found));
    FindClose(hFind);
}

}  // namespace

// Windows has no sticky folders, so any link is followed as the system
// follows it; the rest is as on Linux, except that file modes do not exist:
// a file kept to its owner gets an access list instead.
struct CFileReplace::SState : STempFile {
    std::string strFolder;  // with its trailing separator, or empty

    ~SState() override {
        if (pFile != nullptr) {
            fclose(pFile);
        }
        if (!strTemp.empty()) {
            _unlink((strFolder + strTemp).c_str());
        }
    }
};

bool CFileReplace::BeginReplace(const char* pszPath, int& nError, ETempKind /*eKind*/) {
    nError = CheckWritableTarget(pszPath);
    if (nError != 0) {
        return false;
    }
    auto pState = std::make_unique<SState>();
    const std::string strPath(pszPath);
    const size_t nSlash = strPath.find_last_of("\\/:");
    pState->strFolder = nSlash == std::string::npos ? "" : strPath.substr(0, nSlash + 1);
    pState->strName = strPath.substr(pState->strFolder.size());
    if (pState->strName.empty()) {
        nError = EISDIR;
        return false;
    }
    RemoveLeftovers(pState->strFolder, pState->strName);

    for (int nAttempt = 0; nAttempt < kTempNameAttempts; ++nAttempt) {
        const std::string strCandidate =
            MakeTempFileName(pState->strName, GetCurrentProcessId(), RandomNumber());
        const int fd = _open((pState->strFolder + strCandidate).c_str(),
                             _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            nError = errno;
            return false;
        }
        pState->strTemp = strCandidate;
        // Restricted before anything is written to it; a file that cannot
        // be is not left behind.
        if (m_bOwnerOnly && !KeepToCurrentUser(pState->strFolder + strCandidate)) {
            nError = EACCES;
            _close(fd);
            _unlink((pState->strFolder + strCandidate).c_str());
            return false;
        }
        pState->pFile = _fdopen(fd, "wb");
        if (pState->pFile == nullptr) {
            nError = errno;
            _close(fd);
            _unlink((pState->strFolder + strCandidate).c_str());
            return false;
        }
        m_pState = std::move(pState);
        return true;
    }
    nError = EEXIST;
    return false;
}

bool CFileReplace::CommitReplace(int& nError) {
    // Only BeginReplace makes a state, always this one.
    SState& state = static_cast<SState&>(*m_pState);
    nError = 0;
    if (fflush(state.pFile) != 0 || _commit(_fileno(state.pFile)) != 0) {
        nError = errno;
    }
    if (fclose(state.pFile) != 0 && nError == 0) {
        nError = errno;
    }
    state.pFile = nullptr;
    if (nError == 0) {
        const std::string strTemp = state.strFolder + state.strTemp;
        const std::string strTarget = state.strFolder + state.strName;
        if (MoveFileExA(strTemp.c_str(), strTarget.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            state.strTemp.clear();
        } else {
            nError = ErrnoFromLastError(GetLastError());
        }
    }
    return nError == 0;
}
