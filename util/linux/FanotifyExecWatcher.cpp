#include "util/linux/FanotifyExecWatcher.h"

#include <fcntl.h>
#include <sys/fanotify.h>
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

// Marks every mounted filesystem once; those that refuse (pseudo
// filesystems) are skipped. True when at least one was marked.
bool MarkFilesystems(int nFd) {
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

}  // namespace

CFanotifyExecWatcher::CFanotifyExecWatcher() : m_vecBuffer(kBufferBytes) {
    m_nFd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK,
                          O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (m_nFd >= 0 && !MarkFilesystems(m_nFd)) {
        close(m_nFd);
        m_nFd = -1;
    }
}

CFanotifyExecWatcher::~CFanotifyExecWatcher() {
    if (m_nFd >= 0) {
        close(m_nFd);
    }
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
                continue;  // FAN_NOFD: the queue overflowed
            }
            char szLink[40];
            char szPath[4096];
            std::snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", pMeta->fd);
            const ssize_t nPath = readlink(szLink, szPath, sizeof(szPath));
            close(pMeta->fd);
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
            if (m_mapPending.size() >= kMostPending) {
                m_mapPending.clear();
            }
            m_mapPending[static_cast<uint32_t>(pMeta->pid)].assign(szPath, nLength);
        }
    }
}

bool CFanotifyExecWatcher::TakeExecPath(uint32_t dwProcessId, std::string& strPath) {
    const auto it = m_mapPending.find(dwProcessId);
    if (it == m_mapPending.end()) {
        return false;
    }
    strPath = std::move(it->second);
    m_mapPending.erase(it);
    return true;
}
