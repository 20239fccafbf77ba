#include "util/FileReplace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "util/linux/ProcFile.h"

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes out of scope.
class CFd {
public:
    explicit CFd(int fd = -1) : m_nFd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }
    void Reset(int fd = -1) {
        if (m_nFd >= 0) {
            close(m_nFd);
        }
        m_nFd = fd;
    }
    int Release() {
        const int fd = m_nFd;
        m_nFd = -1;
        return fd;
    }

private:
    int m_nFd;
};

int OpenFolderHandle(int fdAt, const char* pszName) {
    return openat(fdAt, pszName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void SplitPath(const std::string& strPath, std::deque<std::string>& deqParts, bool bFront) {
    std::deque<std::string> deqNew;
    size_t nStart = 0;
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strPath.size();
        }
        if (nEnd > nStart) {
            deqNew.push_back(strPath.substr(nStart, nEnd - nStart));
        }
        nStart = nEnd + 1;
    }
    if (bFront) {
        deqParts.insert(deqParts.begin(), deqNew.begin(), deqNew.end());
    } else {
        deqParts.insert(deqParts.end(), deqNew.begin(), deqNew.end());
    }
}

// The rule of the kernel's protected_symlinks, applied whether or not the
// kernel applies it: in a sticky, world-writable folder, only links of the
// caller or of the folder's owner are followed. Anyone may plant a link
// there, and following it would let them choose which file we overwrite.
bool MayFollowLink(int fdFolder, const struct stat& stLink) {
    struct stat stFolder {};
    if (fstat(fdFolder, &stFolder) != 0) {
        return false;
    }
    const bool bShared = (stFolder.st_mode & S_ISVTX) != 0 && (stFolder.st_mode & S_IWOTH) != 0;
    return !bShared || stLink.st_uid == geteuid() || stLink.st_uid == stFolder.st_uid;
}

// The rule of the kernel's protected_regular, applied whether or not the
// kernel applies it: in a sticky, world-writable folder, only files of the
// caller or of the folder's owner are replaced. Another user's file there
// is a file they chose to put in our way (a planted mode, a name we are
// expected to use).
bool MayReplaceFile(int fdFolder, const struct stat& stFile) {
    return MayFollowLink(fdFolder, stFile);
}

// The mode a replacement takes from the file it replaces: never the
// set-user-ID, set-group-ID or sticky bits nor others' write permission,
// which would turn the new file (perhaps root's) into a door for others.
mode_t ReplacementMode(mode_t nOldMode) {
    return nOldMode & 0775;
}

// Folders that a privileged save never looks a name up in: one that
// another user owns, or that another user may write to without the sticky
// bit (which would keep them from moving or replacing what is in it).
// Whoever controls such a folder chooses what each name in it leads to, so
// root would write wherever they point it. The group root stands for root.
bool IsFolderSafeForRoot(const struct stat& stFolder) {
    if (stFolder.st_uid != 0) {
        return false;
    }
    if ((stFolder.st_mode & S_ISVTX) != 0) {
        return true;
    }
    return (stFolder.st_mode & S_IWOTH) == 0 &&
           ((stFolder.st_mode & S_IWGRP) == 0 || stFolder.st_gid == 0);
}

// The folder's path for a message: as the kernel names the handle, else as
// the walk reached it.
std::string FolderName(int fdFolder, const std::string& strWalked) {
    std::string strName(PATH_MAX + 1, '\0');
    const std::string strLink = "/proc/self/fd/" + std::to_string(fdFolder);
    const ssize_t nLength = readlink(strLink.c_str(), &strName[0], strName.size());
    if (nLength <= 0 || static_cast<size_t>(nLength) >= strName.size()) {
        return strWalked;
    }
    strName.resize(static_cast<size_t>(nLength));
    return strName;
}

// Root's check of a folder before a name is looked up in it; 0, or
// kErrorUnsafeFolder with the folder's path in strRefused.
int CheckFolderForRoot(int fdFolder, const std::string& strWalked, std::string& strRefused) {
    if (geteuid() != 0) {
        return 0;
    }
    struct stat stFolder {};
    if (fstat(fdFolder, &stFolder) != 0) {
        return errno;
    }
    if (IsFolderSafeForRoot(stFolder)) {
        return 0;
    }
    strRefused = FolderName(fdFolder, strWalked);
    return kErrorUnsafeFolder;
}

// Walks pszPath one name at a time from a folder handle, as the kernel
// would, but judges every symbolic link before following it. On success the
// target's folder is open in fdFolder and its name in strName. A final link
// that leads nowhere (a missing file or folder) is replaced itself, as
// before: its folder and name are returned.
int ResolveTarget(const char* pszPath, CFd& fdFolder, std::string& strName,
                  std::string& strRefused) {
    const std::string strPath(pszPath);
    if (strPath.back() == '/') {
        return EISDIR;
    }
    std::deque<std::string> deqParts;
    SplitPath(strPath, deqParts, false);
    fdFolder.Reset(OpenFolderHandle(AT_FDCWD, strPath[0] == '/' ? "/" : "."));
    if (fdFolder.Get() < 0) {
        return errno;
    }
    // The folders as the walk reached them, for a message.
    std::string strWalked = strPath[0] == '/' ? "" : ".";
    CFd fdLinkFolder;  // where the path's own final link is, once one is followed
    std::string strLinkName;
    int nLinks = 0;
    while (!deqParts.empty()) {
        const std::string strPart = deqParts.front();
        deqParts.pop_front();
        const bool bLast = deqParts.empty();
        if (strPart == "." || strPart == "..") {
            if (bLast) {
                return EISDIR;
            }
            if (strPart == "..") {
                const int nUnsafe = CheckFolderForRoot(fdFolder.Get(), strWalked, strRefused);
                if (nUnsafe != 0) {
                    return nUnsafe;
                }
                strWalked += "/..";
                const int fd = OpenFolderHandle(fdFolder.Get(), "..");
                if (fd < 0) {
                    return errno;
                }
                fdFolder.Reset(fd);
            }
            continue;
        }
        const int nUnsafe = CheckFolderForRoot(fdFolder.Get(), strWalked, strRefused);
        if (nUnsafe != 0) {
            return nUnsafe;
        }
        struct stat st {};
        if (fstatat(fdFolder.Get(), strPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int nError = errno;
            if (nError == ENOENT && fdLinkFolder.Get() >= 0) {
                fdFolder.Reset(fdLinkFolder.Release());
                strName = strLinkName;
                return 0;
            }
            if (nError == ENOENT && bLast) {
                strName = strPart;
                return 0;
            }
            return nError;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++nLinks > kMaxLinks) {
                return ELOOP;
            }
            if (!MayFollowLink(fdFolder.Get(), st)) {
                return kErrorForeignLink;
            }
            // st_size is 0 for the kernel's own links (/proc/self): a buffer
            // of the longest path instead.
            std::string strTarget(PATH_MAX + 1, '\0');
            const ssize_t nLength =
                readlinkat(fdFolder.Get(), strPart.c_str(), &strTarget[0], strTarget.size());
            if (nLength <= 0 || static_cast<size_t>(nLength) >= strTarget.size()) {
                return nLength < 0 ? errno : ENOENT;  // empty, or changed meanwhile
            }
            strTarget.resize(static_cast<size_t>(nLength));
            if (bLast && fdLinkFolder.Get() < 0) {
                fdLinkFolder.Reset(dup(fdFolder.Get()));
                strLinkName = strPart;
            }
            SplitPath(strTarget, deqParts, true);
            if (strTarget[0] == '/') {
                strWalked.clear();
                fdFolder.Reset(OpenFolderHandle(AT_FDCWD, "/"));
                if (fdFolder.Get() < 0) {
                    return errno;
                }
            }
            if (deqParts.empty()) {
                return EISDIR;  // a link to "/"
            }
            continue;
        }
        if (bLast) {
            strName = strPart;
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            return ENOTDIR;
        }
        // O_NOFOLLOW: a folder swapped for a link since the look above is
        // refused, not followed unjudged.
        const int fd = OpenFolderHandle(fdFolder.Get(), strPart.c_str());
        if (fd < 0) {
            return errno;
        }
        fdFolder.Reset(fd);
        strWalked += "/" + strPart;
    }
    return EISDIR;
}

// The mode a new file gets from open(..., 0666): the umask read without
// changing it where the kernel tells it, else by setting it and back.
mode_t NewFileMode() {
    // Umask is the second line, after a name of 64 bytes at most.
    char szStatus[256];
    const ssize_t nRead =
        ReadProcFile(AT_FDCWD, "/proc/self/status", szStatus, sizeof(szStatus) - 1);
    szStatus[nRead > 0 ? nRead : 0] = '\0';
    if (const char* pUmask = std::strstr(szStatus, "\nUmask:")) {
        return 0666 & ~static_cast<mode_t>(std::strtoul(pUmask + 7, nullptr, 8));
    }
    const mode_t nMask = umask(022);
    umask(nMask);
    return 0666 & ~nMask;
}

uint64_t RandomNumber() {
    uint64_t nRandom = 0;
    if (getrandom(&nRandom, sizeof nRandom, GRND_NONBLOCK) == sizeof nRandom) {
        return nRandom;
    }
    // Without the kernel's generator: still different for every call.
    static std::atomic<uint64_t> s_nCounter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    nRandom = (static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull) ^
              (static_cast<uint64_t>(now.tv_sec) << 32) ^ (s_nCounter++ * 0xBF58476D1CE4E5B9ull) ^
              static_cast<uint64_t>(getpid());
    return nRandom;
}

bool IsProcessRunning(unsigned long nProcessId) {
    if (nProcessId == 0 || nProcessId > 0x7FFFFFFF) {
        return false;
    }
    // EPERM: it runs, under another user.
    return kill(static_cast<pid_t>(nProcessId), 0) == 0 || errno == EPERM;
}

// Removes the temporary files of strName in the folder that processes of
// this user left when they died. Once per target and process: leftovers come
// from earlier runs, and the folder may be large.
void RemoveLeftovers(int fdFolder, const char* pszPath, const std::string& strName) {
    struct stat stFolder {};
    if (fstat(fdFolder, &stFolder) != 0) {
        return;
    }
    static std::mutex s_mutex;
    static std::set<std::string> s_setDone;
    {
        const std::string strKey = std::string(pszPath) + '\n' + std::to_string(stFolder.st_dev) +
                                   ':' + std::to_string(stFolder.st_ino) + '\n' + strName;
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_setDone.insert(strKey).second) {
            return;
        }
    }
    const int fdList = openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdList < 0) {
        return;
    }
    DIR* pDir = fdopendir(fdList);
    if (pDir == nullptr) {
        close(fdList);
        return;
    }
    const unsigned long nSelf = static_cast<unsigned long>(getpid());
    while (const dirent* pEntry = readdir(pDir)) {
        unsigned long nProcessId = 0;
        if (!ParseTempFileName(pEntry->d_name, strName, nProcessId) || nProcessId == nSelf ||
            IsProcessRunning(nProcessId)) {
            continue;
        }
        struct stat st {};
        if (fstatat(fdFolder, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
            unlinkat(fdFolder, pEntry->d_name, 0);
        }
    }
    closedir(pDir);
}

}  // namespace

struct CFileReplace::SState : STempFile {
    CFd fdFolder;  // the target's folder, resolved once
    mode_t nFinalMode = 0;

    ~SState() override {
        if (pFile != nullptr) {
            fclose(pFile);
        }
        if (!strTemp.empty()) {
            unlinkat(fdFolder.Get(), strTemp.c_str(), 0);
        }
    }

    // Creates a named temporary file; EEXIST only after many unlucky draws.
    int CreateNamed(int& fd) {
        for (int nAttempt = 0; nAttempt < kTempNameAttempts; ++nAttempt) {
            const std::string strCandidate =
                MakeTempFileName(strName, static_cast<unsigned long>(getpid()), RandomNumber());
            // O_EXCL | O_NOFOLLOW: never open a file or link already there.
            fd = openat(fdFolder.Get(), strCandidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                strTemp = strCandidate;
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Gives the unnamed file a temporary name, through /proc where the
    // caller may not link a descriptor directly.
    int LinkUnnamed(int fd) {
        const std::string strProcPath = "/proc/self/fd/" + std::to_string(fd);
        int nError = EEXIST;
        for (int nAttempt = 0; nAttempt < kTempNameAttempts && nError == EEXIST; ++nAttempt) {
            const std::string strCandidate =
                MakeTempFileName(strName, static_cast<unsigned long>(getpid()), RandomNumber());
            if (linkat(fd, "", fdFolder.Get(), strCandidate.c_str(), AT_EMPTY_PATH) == 0 ||
                linkat(AT_FDCWD, strProcPath.c_str(), fdFolder.Get(), strCandidate.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                strTemp = strCandidate;
                return 0;
            }
            nError = errno;
        }
        return nError;
    }
};

bool CFileReplace::BeginReplace(const char* pszPath, int& nError, ETempKind eKind) {
    auto pState = std::make_unique<SState>();
    nError = ResolveTarget(pszPath, pState->fdFolder, pState->strName, m_strRefusedFolder);
    if (nError != 0) {
        return false;
    }
    const int fdFolder = pState->fdFolder.Get();
    const char* pszName = pState->strName.c_str();
    struct stat st {};
    if (fstatat(fdFolder, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            nError = errno;
            return false;
        }
        pState->nFinalMode = NewFileMode();
    } else if (S_ISLNK(st.st_mode)) {
        // A link that leads nowhere is replaced by the file. One that the
        // kernel can follow where a name cannot (a /proc link to a pipe)
        // leads to something that is not a file: refused.
        if (fstatat(fdFolder, pszName, &st, 0) == 0 || errno != ENOENT) {
            nError = EINVAL;
            return false;
        }
        pState->nFinalMode = NewFileMode();
    } else {
        // Devices, pipes and sockets are written in place by a plain write;
        // moving a new file over them would destroy them.
        if (!S_ISREG(st.st_mode)) {
            nError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (!MayReplaceFile(fdFolder, st)) {
            nError = kErrorForeignFile;
            return false;
        }
        if (faccessat(fdFolder, pszName, W_OK, 0) != 0) {
            nError = errno;
            return false;
        }
        pState->nFinalMode = ReplacementMode(st.st_mode);
    }

    RemoveLeftovers(fdFolder, pszPath, pState->strName);

    int fd = -1;
    // An unnamed file can only be named later through /proc or with the
    // right to link any descriptor; without /proc, take a named one.
    if (eKind == kTempUnnamedWherePossible && access("/proc/self/fd", X_OK) == 0) {
        fd = openat(fdFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        nError = pState->CreateNamed(fd);
        if (nError != 0) {
            return false;
        }
    }
    pState->pFile = fdopen(fd, "wb");
    if (pState->pFile == nullptr) {
        nError = errno;
        close(fd);
        return false;
    }
    m_pState = std::move(pState);
    return true;
}

bool CFileReplace::CommitReplace(int& nError) {
    // Only BeginReplace makes a state, always this one.
    SState& state = static_cast<SState&>(*m_pState);
    const int fd = fileno(state.pFile);
    nError = 0;
    if (fflush(state.pFile) != 0) {
        nError = errno;
    } else if (fchmod(fd, m_bOwnerOnly ? (state.nFinalMode & 0600) : state.nFinalMode) != 0) {
        nError = errno;
    } else if (fsync(fd) != 0 && errno != EINVAL) {
        // (File systems that cannot sync, EINVAL, have nothing more to force.)
        nError = errno;
    } else if (state.strTemp.empty()) {
        nError = state.LinkUnnamed(fd);
    }
    if (fclose(state.pFile) != 0 && nError == 0) {
        nError = errno;
    }
    state.pFile = nullptr;
    // Both names are taken from the folder resolved at the start, so the
    // move cannot be sent anywhere else, and a link put in the target's
    // place meanwhile is replaced, not followed.
    if (nError == 0 && renameat(state.fdFolder.Get(), state.strTemp.c_str(), state.fdFolder.Get(),
                                state.strName.c_str()) != 0) {
        nError = errno;
    }
    if (nError == 0) {
        state.strTemp.clear();
    }
    return nError == 0;
}

namespace {

std::string NumberedName(const std::string& strName, int nNumber) {
    return strName + "." + std::to_string(nNumber);
}

enum class EEarlierFile { kFailed, kNothing, kFile };

// The file an earlier run left at pszPath, resolved and judged as a save
// would judge it: kNothing for no file or an empty one (anything but a
// regular file is the save's to refuse), kFailed with nError set where it
// may not be touched.
EEarlierFile FindEarlierFile(const char* pszPath, CFd& fdFolder, std::string& strName,
                             struct stat& st, int& nError, std::string& strRefusedFolder) {
    strRefusedFolder.clear();
    if (pszPath == nullptr || *pszPath == '\0') {
        nError = ENOENT;
        return EEarlierFile::kFailed;
    }
    nError = ResolveTarget(pszPath, fdFolder, strName, strRefusedFolder);
    if (nError != 0) {
        return EEarlierFile::kFailed;
    }
    if (fstatat(fdFolder.Get(), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        nError = errno == ENOENT ? 0 : errno;
        return nError == 0 ? EEarlierFile::kNothing : EEarlierFile::kFailed;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        return EEarlierFile::kNothing;
    }
    if (!MayReplaceFile(fdFolder.Get(), st)) {
        nError = kErrorForeignFile;
        return EEarlierFile::kFailed;
    }
    return EEarlierFile::kFile;
}

}  // namespace

bool KeepPreviousVersion(const char* pszPath, int nKeep, int& nError, std::string& strRefusedFolder,
                         bool bLink) {
    if (nKeep < 1) {
        strRefusedFolder.clear();
        nError = pszPath == nullptr || *pszPath == '\0' ? ENOENT : EINVAL;
        return false;
    }
    CFd fdFolder;
    std::string strName;
    struct stat st {};
    const EEarlierFile eFile =
        FindEarlierFile(pszPath, fdFolder, strName, st, nError, strRefusedFolder);
    if (eFile != EEarlierFile::kFile) {
        return eFile == EEarlierFile::kNothing;
    }
    for (int nNumber = 1; nNumber <= nKeep; ++nNumber) {
        struct stat stOld {};
        if (fstatat(fdFolder.Get(), NumberedName(strName, nNumber).c_str(), &stOld,
                    AT_SYMLINK_NOFOLLOW) == 0) {
            if (!MayReplaceFile(fdFolder.Get(), stOld)) {
                nError = kErrorForeignFile;
                return false;
            }
            if (nNumber == 1 && stOld.st_dev == st.st_dev && stOld.st_ino == st.st_ino) {
                return true;  // kept already
            }
        }
    }
    // Oldest first, each move replacing the one before it; a gap is
    // skipped. The names are taken in the resolved folder, never followed.
    for (int nNumber = nKeep - 1; nNumber >= 1; --nNumber) {
        if (renameat(fdFolder.Get(), NumberedName(strName, nNumber).c_str(), fdFolder.Get(),
                     NumberedName(strName, nNumber + 1).c_str()) != 0 &&
            errno != ENOENT) {
            nError = errno;
            return false;
        }
    }
    const int nResult = bLink ? linkat(fdFolder.Get(), strName.c_str(), fdFolder.Get(),
                                       NumberedName(strName, 1).c_str(), 0)
                              : renameat(fdFolder.Get(), strName.c_str(), fdFolder.Get(),
                                         NumberedName(strName, 1).c_str());
    if (nResult != 0) {
        nError = errno;
        return false;
    }
    return true;
}

bool InspectPreviousVersion(const char* pszPath, size_t nMaxBytes, EPreviousVersion& eState,
                            std::string& strContent, int& nError, std::string& strRefusedFolder) {
    eState = EPreviousVersion::kNone;
    strContent.clear();
    CFd fdFolder;
    std::string strName;
    struct stat st {};
    const EEarlierFile eFile =
        FindEarlierFile(pszPath, fdFolder, strName, st, nError, strRefusedFolder);
    if (eFile != EEarlierFile::kFile) {
        return eFile == EEarlierFile::kNothing;
    }
    struct stat stKept {};
    if (fstatat(fdFolder.Get(), NumberedName(strName, 1).c_str(), &stKept, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        stKept.st_dev == st.st_dev && stKept.st_ino == st.st_ino) {
        eState = EPreviousVersion::kKept;
        return true;
    }
    eState = EPreviousVersion::kLeft;
    if (static_cast<uint64_t>(st.st_size) > nMaxBytes) {
        return true;
    }
    // The file judged above, not one put in its place since.
    CFd fd(openat(fdFolder.Get(), strName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat stOpen {};
    if (fd.Get() < 0 || fstat(fd.Get(), &stOpen) != 0 || stOpen.st_dev != st.st_dev ||
        stOpen.st_ino != st.st_ino) {
        nError = fd.Get() < 0 ? errno : EAGAIN;
        return false;
    }
    char aBuffer[65536];
    for (;;) {
        const ssize_t nRead = read(fd.Get(), aBuffer, sizeof(aBuffer));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            nError = errno;
            strContent.clear();
            return false;
        }
        if (nRead == 0) {
            break;
        }
        if (strContent.size() + static_cast<size_t>(nRead) > nMaxBytes) {
            strContent.clear();  // grown meanwhile: too large after all
            break;
        }
        strContent.append(aBuffer, static_cast<size_t>(nRead));
    }
    return true;
}
