#include "util/linux/FanotifyExecWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr char kDeletedSuffix[] = " (deleted)";
constexpr size_t kDeletedSuffixLength = sizeof(kDeletedSuffix) - 1;

// The ELF loaders (ld-linux-x86-64.so.2, ld64.so.2, ld-musl-x86_64.so.1...).
bool IsLoader(const char* pPath, size_t nPath) {
    const char* pName = static_cast<const char*>(memrchr(pPath, '/', nPath));
    pName = pName == nullptr ? pPath : pName + 1;
    return std::strncmp(pName, "ld-", 3) == 0 || std::strncmp(pName, "ld64.so", 7) == 0 ||
           std::strncmp(pName, "ld.so", 5) == 0;
}

}  // namespace

// Marks every mounted filesystem; those that refuse (pseudo filesystems)
// are skipped, those marked before are marked again, which changes nothing.
// True when at least one was marked.
bool CFanotifyExecWatcher::MarkFilesystems() {
    const int nFd = m_nFd;
    FILE* pMounts = std::fopen("/proc/self/mounts", "re");
    if (pMounts == nullptr) {
        return false;
    }
    bool bMarked = false;
    char szLine[4096];
    while (std::fgets(szLine, sizeof(szLine), pMounts) != nullptr) {
        // "device mountpoint type ...": the mount point is the second field
        // (spaces in it are written as \040, which the kernel accepts back
        // only unescaped; such mounts are skipped).
        char* pMount = std::strchr(szLine, ' ');
        if (pMount == nullptr) {
            continue;
        }
        ++pMount;
        char* pEnd = std::strchr(pMount, ' ');
        if (pEnd == nullptr) {
            continue;
        }
        *pEnd = '\0';
        if (fanotify_mark(nFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC, AT_FDCWD,
                          pMount) == 0) {
            bMarked = true;
        }
    }
    std::fclose(pMounts);
    return bMarked;
}

CFanotifyExecWatcher::CFanotifyExecWatcher() : m_vecBuffer(kBufferBytes) {
    m_nFd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK,
                          O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    // The mount table, which reports a change as a priority event to the
    // next poll of it (so only this object polls it).
    m_nMountsFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_nFd < 0 || m_nMountsFd < 0 || !MarkFilesystems()) {
        Close();
        return;
    }
    IgnoreLoaders();
}

void CFanotifyExecWatcher::IgnoreLoaders() {
    for (const char* pszBase : {"/lib", "/lib64", "/lib32", "/libx32", "/usr/lib", "/usr/lib64",
                                "/usr/lib32", "/usr/libx32"}) {
        IgnoreLoadersIn(pszBase);
        // The multiarch folders (x86_64-linux-gnu...).
        DIR* pDir = opendir(pszBase);
        if (pDir == nullptr) {
            continue;
        }
        while (const dirent* pEntry = readdir(pDir)) {
            if (std::strstr(pEntry->d_name, "-linux-") != nullptr) {
                IgnoreLoadersIn(std::string(pszBase) + "/" + pEntry->d_name);
            }
        }
        closedir(pDir);
    }
}

void CFanotifyExecWatcher::IgnoreLoadersIn(const std::string& strFolder) {
    DIR* pDir = opendir(strFolder.c_str());
    if (pDir == nullptr) {
        return;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        const size_t nName = std::strlen(pEntry->d_name);
        if (std::strstr(pEntry->d_name, ".so") == nullptr || !IsLoader(pEntry->d_name, nName)) {
            continue;
        }
        // The mark survives the file's changes; the same file under two
        // names (/lib64 and /usr/lib64) is marked twice, which changes
        // nothing. A loader that cannot be marked stays reported, and is
        // left out by its name.
        const std::string strPath = strFolder + "/" + pEntry->d_name;
        fanotify_mark(m_nFd, FAN_MARK_ADD | FAN_MARK_IGNORED_MASK | FAN_MARK_IGNORED_SURV_MODIFY,
                      FAN_OPEN_EXEC, AT_FDCWD, strPath.c_str());
    }
    closedir(pDir);
}

CFanotifyExecWatcher::~CFanotifyExecWatcher() {
    ForgetAll();
    Close();
}

void CFanotifyExecWatcher::Close() {
    for (int* pFd : {&m_nMountsFd, &m_nFd}) {
        if (*pFd >= 0) {
            close(*pFd);
            *pFd = -1;
        }
    }
}

bool CFanotifyExecWatcher::FollowMounts() {
    if (m_nMountsFd < 0) {
        return false;
    }
    pollfd mounts{m_nMountsFd, POLLPRI, 0};
    if (poll(&mounts, 1, 0) <= 0 || (mounts.revents & POLLPRI) == 0) {
        return false;
    }
    MarkFilesystems();
    return true;
}

void CFanotifyExecWatcher::ReadReady(std::vector<SProcessEvent>& /*vecEvents*/) {
    if (m_nFd < 0) {
        return;
    }
    ssize_t nRead;
    while ((nRead = read(m_nFd, m_vecBuffer.data(), m_vecBuffer.size())) > 0) {
        auto* pMeta = reinterpret_cast<fanotify_event_metadata*>(m_vecBuffer.data());
        for (; FAN_EVENT_OK(pMeta, nRead); pMeta = FAN_EVENT_NEXT(pMeta, nRead)) {
            if (pMeta->fd < 0) {
                m_bOverflowed = true;  // FAN_NOFD: the queue overflowed
                continue;
            }
            if (m_mapPending.size() >= kMostPending) {
                ForgetAll();
            }
            // Kept open, not yet named: most are never needed.
            std::vector<int>& vecFds = m_mapPending[static_cast<uint32_t>(pMeta->pid)];
            if (vecFds.size() >= kMostPerProcess) {
                close(vecFds.front());
                vecFds.erase(vecFds.begin());
            }
            vecFds.push_back(pMeta->fd);
        }
        // The kernel fills the buffer while it has events (each a bare
        // metadata record): room left over means the queue was empty, and
        // one more read would only say so.
        if (static_cast<size_t>(nRead) + sizeof(fanotify_event_metadata) <= m_vecBuffer.size()) {
            break;
        }
    }
}

void CFanotifyExecWatcher::ForgetProcess(uint32_t dwProcessId) {
    const auto it = m_mapPending.find(dwProcessId);
    if (it != m_mapPending.end()) {
        for (const int nFd : it->second) {
            close(nFd);
        }
        m_mapPending.erase(it);
    }
}

void CFanotifyExecWatcher::ForgetAll() {
    for (const auto& pending : m_mapPending) {
        for (const int nFd : pending.second) {
            close(nFd);
        }
    }
    m_mapPending.clear();
}

size_t CFanotifyExecWatcher::KeptOpens(uint32_t dwProcessId) const {
    const auto it = m_mapPending.find(dwProcessId);
    return it != m_mapPending.end() ? it->second.size() : 0;
}

bool CFanotifyExecWatcher::TakeExecPath(uint32_t dwProcessId, const SExecWitness& witness,
                                        std::string& strPath) {
    const auto it = m_mapPending.find(dwProcessId);
    if (it == m_mapPending.end()) {
        return false;
    }
    // The newest open that is no loader's and agrees with the witness is
    // the program: by its file where the kernel told it, else by its name.
    // Two different paths that both agree by name leave the program unknown
    // (a failed exec of a file named like the program that runs).
    bool bFound = false;
    bool bAmbiguous = false;
    for (auto itFd = it->second.rbegin(); itFd != it->second.rend() && !bAmbiguous; ++itFd) {
        char szLink[40];
        char szPath[4096];
        std::snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", *itFd);
        const ssize_t nPath = readlink(szLink, szPath, sizeof(szPath));
        if (nPath <= 0 || IsLoader(szPath, static_cast<size_t>(nPath))) {
            continue;
        }
        // Named as the process list names it: a file replaced on disk
        // still names the program.
        auto nLength = static_cast<size_t>(nPath);
        if (nLength > kDeletedSuffixLength &&
            std::memcmp(szPath + nLength - kDeletedSuffixLength, kDeletedSuffix,
                        kDeletedSuffixLength) == 0) {
            nLength -= kDeletedSuffixLength;
        }
        if (witness.bHasFile) {
            struct stat file {};
            if (fstat(*itFd, &file) == 0 && static_cast<uint64_t>(file.st_dev) == witness.nDevice &&
                static_cast<uint64_t>(file.st_ino) == witness.nInode) {
                strPath.assign(szPath, nLength);
                bFound = true;
                break;
            }
            continue;
        }
        if (!witness.CommandAgreesWith(szPath, nLength)) {
            continue;
        }
        if (bFound && strPath.compare(0, std::string::npos, szPath, nLength) != 0) {
            bAmbiguous = true;
        } else if (!bFound) {
            strPath.assign(szPath, nLength);
            bFound = true;
        }
    }
    ForgetProcess(dwProcessId);
    return bFound && !bAmbiguous;
}
