#include "util/winproc/ProcessList.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kIdsPerStep = 256;
constexpr uint32_t kIdBytes = sizeof(uint32_t);

// The length of a text that a platform call may have left unterminated.
size_t BoundedLength(const char* pszText, size_t nMax) {
    const void* pNul = std::memchr(pszText, '\0', nMax);
    return pNul != nullptr ? static_cast<size_t>(static_cast<const char*>(pNul) - pszText) : nMax;
}

}  // namespace

// The path entries' ids, sorted once when that pass is done, and a hash set
// of the ids that the image-name pass adds (few: the processes whose path
// could not be read).
class CProcessList::CIdIndex {
public:
    void SetPathIds(std::vector<uint32_t> vecIds) {
        std::sort(vecIds.begin(), vecIds.end());
        m_vecPathIds = std::move(vecIds);
    }

    // False when the id is there already.
    bool Insert(uint32_t dwProcessId) {
        return !std::binary_search(m_vecPathIds.begin(), m_vecPathIds.end(), dwProcessId) &&
               m_setAddedIds.insert(dwProcessId).second;
    }

private:
    std::vector<uint32_t> m_vecPathIds;
    std::unordered_set<uint32_t> m_setAddedIds;
};

#if defined(_WIN32)
CProcessList::CProcessList() : CProcessList(DefaultProcessPlatform(), CProcessBindings::Global()) {}
#endif

CProcessList::CProcessList(IProcessPlatform& platform, CProcessBindings& bindings)
    : m_platform(platform), m_bindings(bindings) {
    m_bindings.Bind(m_platform);
}

bool CProcessList::GetFirst(CProcessInfo& info) {
    m_entries.clear();
    m_nCursor = kNoCursor;

    CIdIndex index;
    if ((m_bindings.m_dwSourceMask & CProcessBindings::kSourcePsapi) != 0) {
        AddPathEntries(index);
    }
    if ((m_bindings.m_dwSourceMask & CProcessBindings::kSourceToolhelp) != 0) {
        AddImageNameEntries(index);
    }
    if (m_entries.empty()) {
        return false;
    }
    m_nCursor = 0;
    info = m_entries.front();
    return true;
}

bool CProcessList::GetNext(CProcessInfo& info) {
    // No cursor before any GetFirst, after an empty snapshot and once the
    // walk has passed the last entry.
    if (m_nCursor == kNoCursor) {
        return false;
    }
    if (++m_nCursor >= m_entries.size()) {
        m_nCursor = kNoCursor;
        return false;
    }
    info = m_entries[m_nCursor];
    return true;
}

bool CProcessList::FindById(uint32_t dwProcessId, CProcessInfo& info) const {
    for (const CProcessInfo& entry : m_entries) {
        if (entry.m_dwProcessId == dwProcessId) {
            info = entry;
            return true;
        }
    }
    return false;
}

// Every process whose executable path can be read, in the order the id
// source reports them.
void CProcessList::AddPathEntries(CIdIndex& index) {
    // The id source cannot say how many ids there are; a buffer that comes
    // back full may have been too small, so it grows until one is not.
    uint32_t nCapacity = kIdsPerStep;
    std::vector<uint32_t> vecIds(nCapacity);
    uint32_t cbReturned = 0;
    if (m_bindings.m_pfnEnumProcesses(vecIds.data(), nCapacity * kIdBytes, &cbReturned) == 0) {
        return;
    }
    while (cbReturned >= nCapacity * kIdBytes) {
        if (nCapacity > UINT32_MAX / kIdBytes - kIdsPerStep) {
            return;  // the byte count would no longer fit the call
        }
        nCapacity += kIdsPerStep;
        vecIds.assign(nCapacity, 0);
        cbReturned = 0;
        if (m_bindings.m_pfnEnumProcesses(vecIds.data(), nCapacity * kIdBytes, &cbReturned) == 0) {
            return;
        }
    }

    const uint32_t nIds = cbReturned / kIdBytes;
    m_entries.reserve(nIds);
    std::vector<uint32_t> vecPathIds;
    vecPathIds.reserve(nIds);
    std::string strPath;
    for (uint32_t i = 0; i < nIds; ++i) {
        if (QueryPath(vecIds[i], strPath)) {
            m_entries.emplace_back(strPath, vecIds[i]);
            vecPathIds.push_back(vecIds[i]);
        }
    }
    index.SetPathIds(std::move(vecPathIds));
}

bool CProcessList::QueryPath(uint32_t dwProcessId, std::string& strPath) const {
    void* hProcess =
        m_platform.OpenProcess(kProcessQueryInformation | kProcessVmRead, false, dwProcessId);
    if (hProcess == nullptr) {
        return false;
    }
    bool bFound = false;
    void* hModule = nullptr;
    uint32_t cbNeeded = 0;
    if (m_bindings.m_pfnEnumProcessModules(hProcess, &hModule, sizeof(hModule), &cbNeeded) != 0) {
        char szPath[kMaxPath] = {};
        const uint32_t nLength =
            m_bindings.m_pfnGetModuleFileNameExA(hProcess, hModule, szPath, kMaxPath);
        if (nLength != 0) {
            // Older systems leave a truncated name without its terminator.
            strPath.assign(szPath, BoundedLength(szPath, kMaxPath));
            bFound = true;
        }
    }
    m_platform.CloseHandle(hProcess);
    return bFound;
}

// Every process of the system snapshot that the list does not hold yet,
// under its image name; a process reported twice counts once.
void CProcessList::AddImageNameEntries(CIdIndex& index) {
    void* hSnapshot = m_bindings.m_pfnCreateToolhelp32Snapshot(kTh32csSnapProcess, 0);
    if (hSnapshot == InvalidHandleValue() || hSnapshot == nullptr) {
        return;
    }
    SProcessEntry32 entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    for (int bMore = m_bindings.m_pfnProcess32First(hSnapshot, &entry); bMore != 0;
         bMore = m_bindings.m_pfnProcess32Next(hSnapshot, &entry)) {
        if (index.Insert(entry.th32ProcessID)) {
            m_entries.emplace_back(
                std::string(entry.szExeFile,
                            BoundedLength(entry.szExeFile, sizeof(entry.szExeFile))),
                entry.th32ProcessID);
        }
    }
    m_platform.CloseHandle(hSnapshot);
}
