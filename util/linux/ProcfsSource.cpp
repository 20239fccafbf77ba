#include "util/linux/ProcfsSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "util/linux/ProcFile.h"

namespace {

constexpr char kDeletedSuffix[] = " (deleted)";
constexpr size_t kDeletedSuffixLength = sizeof(kDeletedSuffix) - 1;

// Room for the decimal text of any 32-bit id and its terminator.
constexpr size_t kIdTextSize = 11;

// The id that a name of /proc stands for; false for the other names. A
// name longer than any id's text is not one (paths are built from it).
bool ParseProcessId(const char* pszName, uint32_t& dwProcessId) {
    const size_t nLength = std::strlen(pszName);
    if (nLength == 0 || nLength >= kIdTextSize) {
        return false;
    }
    uint64_t nValue = 0;
    for (const char* p = pszName; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint64_t>(*p - '0');
        if (nValue > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
    }
    dwProcessId = static_cast<uint32_t>(nValue);
    return true;
}

void FormatProcessId(uint32_t dwProcessId, char (&szText)[kIdTextSize]) {
    char szDigits[kIdTextSize];
    size_t nDigits = 0;
    do {
        szDigits[nDigits++] = static_cast<char>('0' + dwProcessId % 10);
        dwProcessId /= 10;
    } while (dwProcessId != 0);
    char* p = szText;
    while (nDigits != 0) {
        *p++ = szDigits[--nDigits];
    }
    *p = '\0';
}

// "<folder>/<leaf>", relative to /proc: the folder is a process's ("<id>")
// or one of its threads' ("<id>/task/<id>").
struct SLeafPath {
    char m_szPath[3 * kIdTextSize + 16];

    SLeafPath(const char* pszId, const char* pszLeaf) {
        const size_t nId = std::strlen(pszId);
        const size_t nLeaf = std::strlen(pszLeaf);
        std::memcpy(m_szPath, pszId, nId);
        m_szPath[nId] = '/';
        std::memcpy(m_szPath + nId + 1, pszLeaf, nLeaf + 1);
    }
};

}  // namespace

CProcfsSource::CProcfsSource(const char* pszRoot) : m_strRoot(pszRoot) {
    OpenProc();
}

CProcfsSource::~CProcfsSource() {
    if (m_pDir != nullptr) {
        closedir(m_pDir);
    }
}

bool CProcfsSource::OpenProc() {
    if (m_pDir == nullptr) {
        m_pDir = opendir(m_strRoot.c_str());
        m_nProcFd = m_pDir != nullptr ? dirfd(m_pDir) : -1;
    }
    return m_pDir != nullptr;
}

bool CProcfsSource::TakeSnapshot(CProcessSnapshot& snapshot) {
    return List(snapshot, nullptr);
}

bool CProcfsSource::TakeSnapshotKnowing(CProcessSnapshot& snapshot, const IKnownNames& known) {
    return List(snapshot, &known);
}

bool CProcfsSource::List(CProcessSnapshot& snapshot, const IKnownNames* pKnown) {
    snapshot.Clear();
    if (!OpenProc()) {
        return false;
    }
    // A listing from the start of the open directory is a new one.
    rewinddir(m_pDir);
    ++m_nListing;
    for (;;) {
        errno = 0;
        const dirent* pEntry = readdir(m_pDir);
        if (pEntry == nullptr) {
            break;
        }
        uint32_t dwProcessId = 0;
        if (!ParseProcessId(pEntry->d_name, dwProcessId)) {
            continue;
        }
        if (pKnown != nullptr) {
            if (const std::string* pKnownName = pKnown->KnownName(dwProcessId)) {
                snapshot.Append(pKnownName->data(), pKnownName->size(), dwProcessId);
                continue;
            }
        }
        const char* pName = nullptr;
        size_t nName = 0;
        if (NameOf(pEntry->d_name, dwProcessId, pName, nName)) {
            snapshot.Append(pName, nName, dwProcessId);
        }
    }
    // A listing cut short would look like processes ending.
    if (errno != 0) {
        snapshot.Clear();
        return false;
    }
    for (auto it = m_mapRefused.begin(); it != m_mapRefused.end();) {
        it = it->second.nListing == m_nListing ? std::next(it) : m_mapRefused.erase(it);
    }
    return true;
}

bool CProcfsSource::LookUp(uint32_t dwProcessId, std::string& strName) {
    if (!OpenProc()) {
        return false;
    }
    char szId[kIdTextSize];
    FormatProcessId(dwProcessId, szId);
    const char* pName = nullptr;
    size_t nName = 0;
    if (!NameOf(szId, dwProcessId, pName, nName)) {
        return false;
    }
    strName.assign(pName, nName);
    return true;
}

bool CProcfsSource::NameOf(const char* pszId, uint32_t dwProcessId, const char*& pName,
                           size_t& nName) {
    ssize_t nLength =
        readlinkat(m_nProcFd, SLeafPath(pszId, "exe").m_szPath, m_szLink, sizeof(m_szLink));
    if (nLength < 0 && errno == ENOENT) {
        // No executable image: a kernel thread, an ended process, or one gone
        // since the listing; or a process whose first thread has ended while
        // others run on, whose link shows it.
        if (!ThreadFolderWithoutLeader(pszId, dwProcessId)) {
            return false;
        }
        nLength = readlinkat(m_nProcFd, SLeafPath(m_szThreadFolder, "exe").m_szPath, m_szLink,
                             sizeof(m_szLink));
        if (nLength < 0 && errno == ENOENT) {
            return false;
        }
    }
    if (nLength > 0) {
        nName = static_cast<size_t>(nLength);
        if (nName > kDeletedSuffixLength &&
            std::memcmp(m_szLink + nName - kDeletedSuffixLength, kDeletedSuffix,
                        kDeletedSuffixLength) == 0) {
            nName -= kDeletedSuffixLength;
        }
        pName = m_szLink;
        return true;
    }
    return NameWithoutExe(pszId, dwProcessId, pName, nName);
}

bool CProcfsSource::ThreadFolderWithoutLeader(const char* pszId, uint32_t dwProcessId) {
    // The task folder counts two links and one per thread: a look at it
    // leaves out the many single threads (kernel threads, above all) before
    // anything is read.
    struct stat task {};
    const SLeafPath path(pszId, "task");
    if (fstatat(m_nProcFd, path.m_szPath, &task, 0) != 0 || task.st_nlink < 4) {
        return false;
    }
    char szStat[kProcStatMaxBytes];
    const ssize_t nStat = ReadLeaf(pszId, "stat", szStat, sizeof(szStat));
    if (nStat <= 0 || !ParseProcStat(szStat, static_cast<size_t>(nStat), m_stat) ||
        !m_stat.ThreadsOutliveLeader()) {
        return false;
    }
    const int nTaskFd = openat(m_nProcFd, path.m_szPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nTaskFd < 0) {
        return false;
    }
    DIR* pTasks = fdopendir(nTaskFd);
    if (pTasks == nullptr) {
        close(nTaskFd);
        return false;
    }
    bool bFound = false;
    while (const dirent* pEntry = readdir(pTasks)) {
        uint32_t dwThreadId = 0;
        if (ParseProcessId(pEntry->d_name, dwThreadId) && dwThreadId != dwProcessId) {
            std::snprintf(m_szThreadFolder, sizeof(m_szThreadFolder), "%u/task/%u",
                          static_cast<unsigned>(dwProcessId), static_cast<unsigned>(dwThreadId));
            bFound = true;
            break;
        }
    }
    closedir(pTasks);
    return bFound;
}

bool CProcfsSource::NameWithoutExe(const char* pszId, uint32_t dwProcessId, const char*& pName,
                                   size_t& nName) {
    char szStat[kProcStatMaxBytes];
    const ssize_t nStat = ReadLeaf(pszId, "stat", szStat, sizeof(szStat));
    if (nStat <= 0 || !ParseProcStat(szStat, static_cast<size_t>(nStat), m_stat) ||
        m_stat.IsKernelThread() || m_stat.HasEnded()) {
        return false;
    }
    auto it = m_mapRefused.find(dwProcessId);
    const bool bSameProcess =
        it != m_mapRefused.end() && it->second.nStartTime == m_stat.m_nStartTime;
    if (bSameProcess && it->second.strCommand == m_stat.m_strCommand) {
        it->second.nListing = m_nListing;
        pName = it->second.strName.data();
        nName = it->second.strName.size();
        return true;
    }

    // A first thread that has ended holds no memory, command line with it;
    // the threads that run on share theirs.
    const bool bLeaderEnded =
        m_stat.ThreadsOutliveLeader() && ThreadFolderWithoutLeader(pszId, dwProcessId);
    const ssize_t nRead = ReadLeaf(bLeaderEnded ? m_szThreadFolder : pszId, "cmdline",
                                   m_szCommandLine, sizeof(m_szCommandLine));
    if (nRead <= 0 && bSameProcess) {
        // Exiting: its memory, command line with it, is already gone.
        it->second.strCommand = m_stat.m_strCommand;
        it->second.nListing = m_nListing;
        pName = it->second.strName.data();
        nName = it->second.strName.size();
        return true;
    }
    pName = m_stat.m_strCommand.data();
    nName = m_stat.m_strCommand.size();
    if (nRead > 0) {
        NameByCommandLine(static_cast<size_t>(nRead), pName, nName);
    }
    if (it == m_mapRefused.end()) {
        if (m_mapRefused.size() >= kMostRemembered) {
            m_mapRefused.clear();
        }
        it = m_mapRefused.emplace(dwProcessId, SRefusedName()).first;
    }
    SRefusedName& refused = it->second;
    refused.nStartTime = m_stat.m_nStartTime;
    refused.strCommand = m_stat.m_strCommand;
    refused.strName.assign(pName, nName);
    refused.nListing = m_nListing;
    pName = refused.strName.data();
    return true;
}

void CProcfsSource::NameByCommandLine(size_t nCommandLine, const char*& pName,
                                      size_t& nName) const {
    const void* pNul = std::memchr(m_szCommandLine, '\0', nCommandLine);
    if (pNul == nullptr && nCommandLine == sizeof(m_szCommandLine)) {
        return;  // longer than any path
    }
    const size_t nArg0 = pNul != nullptr
                             ? static_cast<size_t>(static_cast<const char*>(pNul) - m_szCommandLine)
                             : nCommandLine;
    // A program may rewrite its command line into anything; argv[0] names
    // it only when the kernel's name of what it executed agrees.
    const char* pFileName = m_szCommandLine;
    for (size_t i = 0; i < nArg0; ++i) {
        if (m_szCommandLine[i] == '/') {
            pFileName = m_szCommandLine + i + 1;
        }
    }
    const size_t nFileName = nArg0 - static_cast<size_t>(pFileName - m_szCommandLine);
    if (nArg0 != 0 && nFileName >= nName && std::memcmp(pFileName, pName, nName) == 0) {
        pName = m_szCommandLine;
        nName = nArg0;
    }
}

ssize_t CProcfsSource::ReadLeaf(const char* pszId, const char* pszLeaf, char* pBuffer,
                                size_t nSize) const {
    return ReadProcFile(m_nProcFd, SLeafPath(pszId, pszLeaf).m_szPath, pBuffer, nSize);
}

IProcessSource& DefaultProcessSource() {
    static CProcfsSource s_source;
    return s_source;
}
