// The process sources of Linux, served from procfs under the module and
// function names that the process list binds:
//   "PSAPI":    EnumProcesses        the numeric entries of /proc
//               EnumProcessModules   one module: the executable
//               GetModuleFileNameExA the target of /proc/PID/exe
//   "Kernel32": CreateToolhelp32Snapshot, Process32First, Process32Next
//                                    (id, command name of /proc/PID/stat)
//               Module32First, Module32Next   present, always fail
// Kernel threads and ended processes (zombies) are left out of both sources:
// their exe link does not resolve, and the snapshot skips them by their stat.
//
// A snapshot of the process list is one cycle: EnumProcesses lists /proc, the
// path of every listed id is queried, then the Toolhelp snapshot is taken.
// Reading /proc/PID/stat costs as much as reading the exe link, so the cycle
// remembers which listed ids the path query has already settled, and the
// snapshot taken at its end reads stat only for the others:
//   - a path that was read: the merge keeps that entry and drops the
//     snapshot's one for the same id anyway;
//   - an exe link that does not exist: a kernel thread, an ended process or
//     one that is already gone, all of which the snapshot leaves out too.
// The snapshot also works from the cycle's listing instead of listing /proc
// again, so a process that starts between the two passes appears at the next
// cycle under its path rather than now under its bare command name.
// Outside a cycle every call stands on its own. The cycle is per thread.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "util/linux/ProcfsStat.h"
#include "util/ProcessPlatform.h"

namespace {

constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();
constexpr char kDeletedSuffix[] = " (deleted)";

// ---------------------------------------------------------------- /proc

constexpr char kProcPrefix[] = "/proc/";
constexpr size_t kProcPrefixLength = sizeof(kProcPrefix) - 1;

// "/proc/<id>/<leaf>" into a buffer large enough for any 32-bit id.
struct SProcPath {
    char m_szPath[64];

    SProcPath(uint32_t dwProcessId, const char* pszLeaf) {
        char szDigits[10];
        size_t nDigits = 0;
        do {
            szDigits[nDigits++] = static_cast<char>('0' + dwProcessId % 10);
            dwProcessId /= 10;
        } while (dwProcessId != 0);
        char* p = m_szPath;
        std::memcpy(p, kProcPrefix, kProcPrefixLength);
        p += kProcPrefixLength;
        while (nDigits != 0) {
            *p++ = szDigits[--nDigits];
        }
        if (pszLeaf != nullptr) {
            *p++ = '/';
            const size_t nLeaf = std::strlen(pszLeaf);
            std::memcpy(p, pszLeaf, nLeaf);
            p += nLeaf;
        }
        *p = '\0';
    }
};

// Every path of a poll starts at /proc. Resolving it from an open handle to
// /proc spares each lookup the walk from the root, and lookups are most of
// what a poll costs on a busy machine. Opened once, for the program's life.
struct SProcRoot {
    int m_fd;
    SProcRoot() : m_fd(open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

    static const SProcRoot& Get() {
        static const SProcRoot s_root;
        return s_root;
    }

    // The directory and the path to give an *at() call for path.
    int Dir() const { return m_fd >= 0 ? m_fd : AT_FDCWD; }
    const char* Relative(const SProcPath& path) const {
        return m_fd >= 0 ? path.m_szPath + kProcPrefixLength : path.m_szPath;
    }
};

bool ParseProcessId(const char* pszName, uint32_t& dwProcessId) {
    uint64_t nValue = 0;
    if (*pszName == '\0') {
        return false;
    }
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

// The ids of /proc in ascending order; false when /proc cannot be read.
bool ListProcessIds(std::vector<uint32_t>& vecIds) {
    vecIds.clear();
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr) {
        return false;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        uint32_t dwProcessId = 0;
        if (ParseProcessId(pEntry->d_name, dwProcessId)) {
            vecIds.push_back(dwProcessId);
        }
    }
    closedir(pDir);
    // procfs lists in id order already; sorting keeps lookups right if not.
    if (!std::is_sorted(vecIds.begin(), vecIds.end())) {
        std::sort(vecIds.begin(), vecIds.end());
    }
    vecIds.erase(std::unique(vecIds.begin(), vecIds.end()), vecIds.end());
    return true;
}

enum class EExeLink { kFound, kAbsent, kUnreadable };

// Room for any path the kernel gives, with the suffix of a deleted file.
constexpr size_t kExeLinkSize = 4096 + sizeof(kDeletedSuffix);

// The executable's path, unterminated, and its length; kAbsent when the
// process has no executable image (kernel thread, ended process) or no
// longer exists.
EExeLink ReadExeLink(uint32_t dwProcessId, char (&szTarget)[kExeLinkSize], size_t& nPath) {
    const SProcPath path(dwProcessId, "exe");
    const SProcRoot& root = SProcRoot::Get();
    const ssize_t nLength = readlinkat(root.Dir(), root.Relative(path), szTarget, sizeof(szTarget));
    if (nLength <= 0) {
        return nLength < 0 && errno == ENOENT ? EExeLink::kAbsent : EExeLink::kUnreadable;
    }
    nPath = static_cast<size_t>(nLength);
    // A file replaced on disk (as every package upgrade does) still names
    // the program that runs.
    const size_t nSuffix = sizeof(kDeletedSuffix) - 1;
    if (nPath > nSuffix && std::memcmp(szTarget + nPath - nSuffix, kDeletedSuffix, nSuffix) == 0) {
        nPath -= nSuffix;
    }
    return EExeLink::kFound;
}

// The stat of a process that a user would call a program: false for kernel
// threads, ended processes and processes that are gone or unreadable.
bool ReadProgramStat(uint32_t dwProcessId, SProcStat& stat) {
    const SProcPath path(dwProcessId, "stat");
    const SProcRoot& root = SProcRoot::Get();
    const int fd = openat(root.Dir(), root.Relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The fields up to flags fit well within this, whatever the name.
    char szText[1024];
    ssize_t nLength;
    do {
        nLength = read(fd, szText, sizeof(szText));
    } while (nLength < 0 && errno == EINTR);
    close(fd);
    if (nLength <= 0 || !ParseProcStat(szText, static_cast<size_t>(nLength), stat)) {
        return false;
    }
    return !stat.IsKernelThread() && !stat.HasEnded();
}

// Copies at most nSize - 1 bytes and terminates them; the count copied.
size_t CopyTruncated(const char* pText, size_t nLength, char* pszBuffer, size_t nSize) {
    const size_t nCopied = std::min(nLength, nSize - 1);
    std::memcpy(pszBuffer, pText, nCopied);
    pszBuffer[nCopied] = '\0';
    return nCopied;
}

// ---------------------------------------------------------------- cycle

struct SCycle {
    bool m_bOpen = false;
    // The last EnumProcesses answer filled the caller's buffer and nothing
    // else has been called since: the caller is retrying with a larger
    // buffer, and gets the same listing rather than a new one each time.
    bool m_bRetryPending = false;
    uint32_t m_cbLastBuffer = 0;
    uint64_t m_nGeneration = 0;
    std::vector<uint32_t> m_vecIds;
    std::vector<bool> m_vecSettled;

    size_t IndexOf(uint32_t dwProcessId) const {
        const auto it = std::lower_bound(m_vecIds.begin(), m_vecIds.end(), dwProcessId);
        return it != m_vecIds.end() && *it == dwProcessId
                   ? static_cast<size_t>(it - m_vecIds.begin())
                   : kNoIndex;
    }

    void Close() {
        m_bOpen = false;
        m_bRetryPending = false;
        ++m_nGeneration;
        m_vecIds.clear();
        m_vecSettled.clear();
    }
};

thread_local SCycle t_cycle;

// ---------------------------------------------------------------- handles

struct SHandle {
    enum class EKind { kProcess, kSnapshot };
    explicit SHandle(EKind eKind) : m_eKind(eKind) {}
    virtual ~SHandle() = default;
    const EKind m_eKind;
};

struct SProcessHandle : SHandle {
    SProcessHandle(uint32_t dwProcessId, uint64_t nGeneration, size_t nIndex)
        : SHandle(EKind::kProcess),
          m_dwProcessId(dwProcessId),
          m_nGeneration(nGeneration),
          m_nIndex(nIndex) {}
    const uint32_t m_dwProcessId;
    // Where the id sits in the listing of the cycle it was opened in.
    const uint64_t m_nGeneration;
    const size_t m_nIndex;
};

struct SSnapshotHandle : SHandle {
    struct SEntry {
        uint32_t m_dwProcessId;
        uint32_t m_dwParentId;
        std::string m_strCommand;
    };
    SSnapshotHandle() : SHandle(EKind::kSnapshot) {}
    std::vector<SEntry> m_vecEntries;
    size_t m_nNext = 0;
};

SProcessHandle* AsProcess(void* hObject) {
    auto* pHandle = static_cast<SHandle*>(hObject);
    return pHandle != nullptr && hObject != InvalidHandleValue() &&
                   pHandle->m_eKind == SHandle::EKind::kProcess
               ? static_cast<SProcessHandle*>(pHandle)
               : nullptr;
}

SSnapshotHandle* AsSnapshot(void* hObject) {
    auto* pHandle = static_cast<SHandle*>(hObject);
    return pHandle != nullptr && hObject != InvalidHandleValue() &&
                   pHandle->m_eKind == SHandle::EKind::kSnapshot
               ? static_cast<SSnapshotHandle*>(pHandle)
               : nullptr;
}

// ---------------------------------------------------------------- PSAPI

char g_executableModule;  // the one module handle every process reports

int TRELLOW_WINAPI EnumProcesses(uint32_t* pIds, uint32_t cb, uint32_t* pBytesReturned) {
    if (pIds == nullptr || pBytesReturned == nullptr) {
        return 0;
    }
    SCycle& cycle = t_cycle;
    if (!cycle.m_bRetryPending || cb <= cycle.m_cbLastBuffer) {
        cycle.Close();
        if (!ListProcessIds(cycle.m_vecIds)) {
            cycle.Close();
            return 0;
        }
        cycle.m_vecSettled.assign(cycle.m_vecIds.size(), false);
        cycle.m_bOpen = true;
    }
    const size_t nFit = std::min<size_t>(cycle.m_vecIds.size(), cb / sizeof(uint32_t));
    std::copy_n(cycle.m_vecIds.begin(), nFit, pIds);
    *pBytesReturned = static_cast<uint32_t>(nFit * sizeof(uint32_t));
    // A full buffer tells the caller that it may have been too small.
    cycle.m_bRetryPending = nFit == cb / sizeof(uint32_t);
    cycle.m_cbLastBuffer = cb;
    return 1;
}

int TRELLOW_WINAPI EnumProcessModules(void* hProcess, void** phModules, uint32_t cb,
                                      uint32_t* pBytesNeeded) {
    t_cycle.m_bRetryPending = false;
    if (AsProcess(hProcess) == nullptr) {
        return 0;
    }
    if (phModules != nullptr && cb >= sizeof(void*)) {
        phModules[0] = &g_executableModule;
    }
    if (pBytesNeeded != nullptr) {
        *pBytesNeeded = sizeof(void*);
    }
    return 1;
}

uint32_t TRELLOW_WINAPI GetModuleFileNameExA(void* hProcess, void* /*hModule*/, char* pszFileName,
                                             uint32_t nSize) {
    SCycle& cycle = t_cycle;
    cycle.m_bRetryPending = false;
    const SProcessHandle* pProcess = AsProcess(hProcess);
    if (pProcess == nullptr || pszFileName == nullptr || nSize == 0) {
        return 0;
    }
    char szPath[kExeLinkSize];
    size_t nPath = 0;
    const EExeLink eLink = ReadExeLink(pProcess->m_dwProcessId, szPath, nPath);
    if (eLink != EExeLink::kUnreadable && cycle.m_bOpen &&
        pProcess->m_nGeneration == cycle.m_nGeneration && pProcess->m_nIndex != kNoIndex) {
        cycle.m_vecSettled[pProcess->m_nIndex] = true;
    }
    if (eLink != EExeLink::kFound) {
        return 0;
    }
    // Like the system call: a name too long for the buffer is cut and
    // terminated, and the length copied is returned.
    return static_cast<uint32_t>(CopyTruncated(szPath, nPath, pszFileName, nSize));
}

// ---------------------------------------------------------------- Toolhelp

void* TRELLOW_WINAPI CreateToolhelp32Snapshot(uint32_t dwFlags, uint32_t /*th32ProcessID*/) {
    SCycle& cycle = t_cycle;
    auto* pSnapshot = new SSnapshotHandle;
    if ((dwFlags & kTh32csSnapProcess) != 0) {
        std::vector<uint32_t> vecIds;
        std::vector<bool> vecSettled;
        if (cycle.m_bOpen) {
            vecIds.swap(cycle.m_vecIds);
            vecSettled.swap(cycle.m_vecSettled);
        } else if (!ListProcessIds(vecIds)) {
            delete pSnapshot;
            return InvalidHandleValue();
        }
        vecSettled.resize(vecIds.size(), false);
        SProcStat stat;
        for (size_t i = 0; i < vecIds.size(); ++i) {
            if (!vecSettled[i] && ReadProgramStat(vecIds[i], stat)) {
                pSnapshot->m_vecEntries.push_back(
                    {vecIds[i], stat.m_dwParentId, stat.m_strCommand});
            }
        }
    }
    cycle.Close();
    return pSnapshot;
}

int FillEntry(SSnapshotHandle* pSnapshot, SProcessEntry32* pEntry) {
    if (pSnapshot->m_nNext >= pSnapshot->m_vecEntries.size()) {
        return 0;
    }
    const SSnapshotHandle::SEntry& entry = pSnapshot->m_vecEntries[pSnapshot->m_nNext++];
    const uint32_t dwSize = pEntry->dwSize;
    std::memset(pEntry, 0, sizeof(*pEntry));
    pEntry->dwSize = dwSize;
    pEntry->th32ProcessID = entry.m_dwProcessId;
    pEntry->th32ParentProcessID = entry.m_dwParentId;
    CopyTruncated(entry.m_strCommand.data(), entry.m_strCommand.size(), pEntry->szExeFile,
                  sizeof(pEntry->szExeFile));
    return 1;
}

int TRELLOW_WINAPI Process32First(void* hSnapshot, SProcessEntry32* pEntry) {
    SSnapshotHandle* pSnapshot = AsSnapshot(hSnapshot);
    if (pSnapshot == nullptr || pEntry == nullptr || pEntry->dwSize < sizeof(SProcessEntry32)) {
        return 0;
    }
    pSnapshot->m_nNext = 0;
    return FillEntry(pSnapshot, pEntry);
}

int TRELLOW_WINAPI Process32Next(void* hSnapshot, SProcessEntry32* pEntry) {
    SSnapshotHandle* pSnapshot = AsSnapshot(hSnapshot);
    if (pSnapshot == nullptr || pEntry == nullptr || pEntry->dwSize < sizeof(SProcessEntry32)) {
        return 0;
    }
    return FillEntry(pSnapshot, pEntry);
}

// Modules of other processes are not listed here.
int TRELLOW_WINAPI Module32First(void* /*hSnapshot*/, void* /*pEntry*/) {
    return 0;
}
int TRELLOW_WINAPI Module32Next(void* /*hSnapshot*/, void* /*pEntry*/) {
    return 0;
}

// ---------------------------------------------------------------- modules

struct SExport {
    const char* m_pszName;
    void* m_pfn;
};

template <typename Fn>
void* Untyped(Fn pfn) {
    return reinterpret_cast<void*>(pfn);
}

struct SModule {
    const char* m_pszName;
    std::vector<SExport> m_vecExports;
};

const SModule& PsapiModule() {
    static const SModule s_module{"psapi",
                                  {{"EnumProcesses", Untyped(&EnumProcesses)},
                                   {"EnumProcessModules", Untyped(&EnumProcessModules)},
                                   {"GetModuleFileNameExA", Untyped(&GetModuleFileNameExA)}}};
    return s_module;
}

const SModule& Kernel32Module() {
    static const SModule s_module{"kernel32",
                                  {{"CreateToolhelp32Snapshot", Untyped(&CreateToolhelp32Snapshot)},
                                   {"Process32First", Untyped(&Process32First)},
                                   {"Process32Next", Untyped(&Process32Next)},
                                   {"Module32First", Untyped(&Module32First)},
                                   {"Module32Next", Untyped(&Module32Next)}}};
    return s_module;
}

// Module names match as on Windows: in any letter case, ".dll" optional.
bool IsModuleName(const char* pszName, const char* pszModule) {
    const size_t nModule = std::strlen(pszModule);
    if (strncasecmp(pszName, pszModule, nModule) != 0) {
        return false;
    }
    const char* pszRest = pszName + nModule;
    return *pszRest == '\0' || strcasecmp(pszRest, ".dll") == 0;
}

class CProcfsPlatform : public IProcessPlatform {
public:
    void* LoadModule(const char* pszName) override {
        if (pszName == nullptr) {
            return nullptr;
        }
        for (const SModule* pModule : {&PsapiModule(), &Kernel32Module()}) {
            if (IsModuleName(pszName, pModule->m_pszName)) {
                return const_cast<SModule*>(pModule);
            }
        }
        return nullptr;
    }

    void* ResolveFunction(void* hModule, const char* pszName) override {
        if (pszName == nullptr || (hModule != &PsapiModule() && hModule != &Kernel32Module())) {
            return nullptr;
        }
        // Function names are exact, as GetProcAddress takes them.
        for (const SExport& entry : static_cast<const SModule*>(hModule)->m_vecExports) {
            if (std::strcmp(entry.m_pszName, pszName) == 0) {
                return entry.m_pfn;
            }
        }
        return nullptr;
    }

    void* OpenProcess(uint32_t /*dwDesiredAccess*/, bool /*bInheritHandle*/,
                      uint32_t dwProcessId) override {
        // Whether the process may be inspected shows when its path is read.
        SCycle& cycle = t_cycle;
        cycle.m_bRetryPending = false;
        // An id the cycle has just listed exists; asking /proc again for
        // each would cost as much as reading its path.
        const size_t nIndex = cycle.m_bOpen ? cycle.IndexOf(dwProcessId) : kNoIndex;
        if (nIndex == kNoIndex) {
            const SProcPath path(dwProcessId, nullptr);
            const SProcRoot& root = SProcRoot::Get();
            if (faccessat(root.Dir(), root.Relative(path), F_OK, 0) != 0) {
                return nullptr;
            }
        }
        return new SProcessHandle(dwProcessId, cycle.m_nGeneration, nIndex);
    }

    void CloseHandle(void* hObject) override {
        if (hObject == nullptr || hObject == InvalidHandleValue()) {
            return;
        }
        delete static_cast<SHandle*>(hObject);
    }
};

}  // namespace

IProcessPlatform& DefaultProcessPlatform() {
    static CProcfsPlatform s_platform;
    return s_platform;
}
