/*
 * Stands in for the PSAPI and Toolhelp functions of Windows, so that code listing processes can be
 * tested against prepared data and failures. A caller loads a module, resolves functions by name
 * and gets pointers to the static functions here, which find their data through s_pCurrent.
 * OpenProcess and CreateToolhelp32Snapshot enter handles in one shared table; the query functions
 * look them up there and CloseHandle removes them. Wrong arguments are mostly counted rather than
 * refused, so a test can check the counters afterwards.
 */
#include "winproc/FakeProcessPlatform.h"

#include <algorithm>
#include <cstring>

// The resolved functions have the plain signatures of the system's and carry no object, so this is
// their only way to the instance. They must not be called when no instance is alive.
CFakeProcessPlatform* CFakeProcessPlatform::s_pCurrent = nullptr;

// Instances nest: the newest one serves the calls, and its destructor puts the previous one back.
// They therefore have to be destroyed in reverse order of their making.
CFakeProcessPlatform::CFakeProcessPlatform() : m_pPrevious(s_pCurrent) {
    s_pCurrent = this;
}

CFakeProcessPlatform::~CFakeProcessPlatform() {
    s_pCurrent = m_pPrevious;
}

// Replaces the whole process list. m_strName is served as the module's path, and the Toolhelp
// snapshot list is left empty. An id given twice is listed twice, but the later name answers for
// both. Counters and open handles stay as they are.
void CFakeProcessPlatform::ServeProcesses(const std::vector<CProcessInfo>& vecProcesses) {
    m_vecIds.clear();
    m_mapQueries.clear();
    m_vecSnapshot.clear();
    for (const CProcessInfo& info : vecProcesses) {
        m_vecIds.push_back(info.m_dwProcessId);
        m_mapQueries[info.m_dwProcessId] = SQuery{info.m_strName, EQuery::kOk};
    }
}

// Each request is recorded, failing ones too. Names match exactly, case included, and the handle
// returned is just the address of a member that ResolveFunction compares.
void* CFakeProcessPlatform::LoadModule(const char* pszName) {
    const std::string strName = pszName != nullptr ? pszName : "";
    m_vecLoadedModules.push_back(strName);
    if (m_setMissingModules.count(strName) != 0) {
        return nullptr;
    }
    if (strName == "PSAPI") {
        return &m_psapiModule;
    }
    if (strName == "Kernel32") {
        return &m_kernel32Module;
    }
    return nullptr;
}

// A function is found only through its own module: EnumProcesses asked of Kernel32 gives null, as
// does a name in m_setMissingFunctions.
void* CFakeProcessPlatform::ResolveFunction(void* hModule, const char* pszName) {
    const std::string strName = pszName != nullptr ? pszName : "";
    m_vecResolvedFunctions.push_back(strName);
    if (m_setMissingFunctions.count(strName) != 0) {
        return nullptr;
    }
    if (hModule == &m_psapiModule) {
        if (strName == "EnumProcesses") {
            return reinterpret_cast<void*>(&EnumProcesses);
        }
        if (strName == "EnumProcessModules") {
            return reinterpret_cast<void*>(&EnumProcessModules);
        }
        if (strName == "GetModuleFileNameExA") {
            return reinterpret_cast<void*>(&GetModuleFileNameExA);
        }
    } else if (hModule == &m_kernel32Module) {
        if (strName == "CreateToolhelp32Snapshot") {
            return reinterpret_cast<void*>(&CreateToolhelp32Snapshot);
        }
        if (strName == "Process32First") {
            return reinterpret_cast<void*>(&Process32First);
        }
        if (strName == "Process32Next") {
            return reinterpret_cast<void*>(&Process32Next);
        }
        if (strName == "Module32First") {
            return reinterpret_cast<void*>(&Module32First);
        }
        if (strName == "Module32Next") {
            return reinterpret_cast<void*>(&Module32Next);
        }
    }
    return nullptr;
}

void* CFakeProcessPlatform::OpenProcess(uint32_t dwDesiredAccess, bool bInheritHandle,
                                        uint32_t dwProcessId) {
    m_vecOpenedIds.push_back(dwProcessId);
    if (dwDesiredAccess != (kProcessQueryInformation | kProcessVmRead) || bInheritHandle) {
        ++m_nOpenProcessBadArguments;
    }
    const auto it = m_mapQueries.find(dwProcessId);
    if (it == m_mapQueries.end() || it->second.m_eQuery == EQuery::kOpenFails) {
        return nullptr;
    }
    // The counter is shared with the snapshots and never goes back, so a closed handle's value is
    // not given out again and later use of it is noticed.
    void* hProcess = reinterpret_cast<void*>(m_nNextHandle += 16);
    m_mapHandles[hProcess] = SHandle{false, dwProcessId, 0};
    return hProcess;
}

// Counts a second close of the same handle as well as one that was never given out.
void CFakeProcessPlatform::CloseHandle(void* hObject) {
    if (m_mapHandles.erase(hObject) == 0) {
        ++m_nBadCloses;
    }
}

// The kind has to match too: a process handle passed to Process32Next is treated as unknown.
CFakeProcessPlatform::SHandle* CFakeProcessPlatform::FindHandle(void* hObject, bool bSnapshot) {
    const auto it = m_mapHandles.find(hObject);
    return it != m_mapHandles.end() && it->second.m_bSnapshot == bSnapshot ? &it->second : nullptr;
}

// Fills what fits and reports only that: with 5 ids and 16 bytes, 4 ids and 16 bytes come back, so
// a full buffer is the caller's only hint of more. m_nEnumFailsAtCall counts calls from 1.
int CFakeProcessPlatform::EnumProcesses(uint32_t* pIds, uint32_t cb, uint32_t* pBytesReturned) {
    CFakeProcessPlatform& self = *s_pCurrent;
    self.m_vecEnumBufferSizes.push_back(cb);
    const size_t nFit = std::min<size_t>(self.m_vecIds.size(), cb / sizeof(uint32_t));
    std::copy_n(self.m_vecIds.begin(), nFit, pIds);
    *pBytesReturned = static_cast<uint32_t>(nFit * sizeof(uint32_t));
    // A failing call leaves output that looks valid: only its result counts.
    return ++self.m_nEnumCalls == self.m_nEnumFailsAtCall ? 0 : 1;
}

int CFakeProcessPlatform::EnumProcessModules(void* hProcess, void** phModules, uint32_t cb,
                                             uint32_t* pBytesNeeded) {
    CFakeProcessPlatform& self = *s_pCurrent;
    if (cb != sizeof(void*)) {
        ++self.m_nModuleQueryBadArguments;
    }
    const SHandle* pHandle = self.FindHandle(hProcess, false);
    if (pHandle == nullptr ||
        self.m_mapQueries[pHandle->m_dwProcessId].m_eQuery == EQuery::kModulesFail) {
        return 0;
    }
    // Just the executable's module is reported, and a buffer too small for one pointer is not
    // written to.
    if (cb >= sizeof(void*)) {
        phModules[0] = &self.m_executableModule;
    }
    *pBytesNeeded = sizeof(void*);
    return 1;
}

uint32_t CFakeProcessPlatform::GetModuleFileNameExA(void* hProcess, void* hModule,
                                                    char* pszFileName, uint32_t nSize) {
    CFakeProcessPlatform& self = *s_pCurrent;
    if (nSize != kMaxPath || hModule != &self.m_executableModule) {
        ++self.m_nNameQueryBadArguments;
    }
    const SHandle* pHandle = self.FindHandle(hProcess, false);
    if (pHandle == nullptr || nSize == 0) {
        return 0;
    }
    const SQuery& query = self.m_mapQueries[pHandle->m_dwProcessId];
    if (query.m_eQuery == EQuery::kNameFails) {
        return 0;
    }
    // One byte is kept for the terminator: a size of 4 cuts "abcdef" to "abc" and returns 3.
    const size_t nCopied = std::min<size_t>(query.m_strPath.size(), nSize - 1);
    std::memcpy(pszFileName, query.m_strPath.data(), nCopied);
    pszFileName[nCopied] = '\0';
    return static_cast<uint32_t>(nCopied);
}

void* CFakeProcessPlatform::CreateToolhelp32Snapshot(uint32_t dwFlags, uint32_t th32ProcessID) {
    CFakeProcessPlatform& self = *s_pCurrent;
    if (dwFlags != kTh32csSnapProcess || th32ProcessID != 0) {
        ++self.m_nSnapshotBadArguments;
    }
    if (self.m_bSnapshotFails) {
        // Failure is the invalid handle value, not null as with OpenProcess, so a caller has to
        // test for the right one.
        return InvalidHandleValue();
    }
    void* hSnapshot = reinterpret_cast<void*>(self.m_nNextHandle += 16);
    self.m_mapHandles[hSnapshot] = SHandle{true, 0, 0};
    return hSnapshot;
}

namespace {

// Compares raw bytes, so the caller must have zeroed the whole structure, any padding included,
// and then set dwSize.
bool IsPrepared(const SProcessEntry32& entry) {
    SProcessEntry32 expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.dwSize = sizeof(SProcessEntry32);
    return std::memcmp(&entry, &expected, sizeof(entry)) == 0;
}

}  // namespace

// The entry is checked before anything is written to it. Starting at index 0 again lets one
// snapshot be walked more than once.
int CFakeProcessPlatform::Process32First(void* hSnapshot, SProcessEntry32* pEntry) {
    CFakeProcessPlatform& self = *s_pCurrent;
    if (!IsPrepared(*pEntry)) {
        ++self.m_nEntryNotPrepared;
    }
    SHandle* pHandle = self.FindHandle(hSnapshot, true);
    if (pHandle == nullptr || self.m_bProcess32FirstFails) {
        return 0;
    }
    pHandle->m_nNext = 0;
    return self.StoreNextEntry(*pHandle, *pEntry);
}

// The entry is not checked here, since it normally still holds the process before.
int CFakeProcessPlatform::Process32Next(void* hSnapshot, SProcessEntry32* pEntry) {
    CFakeProcessPlatform& self = *s_pCurrent;
    SHandle* pHandle = self.FindHandle(hSnapshot, true);
    return pHandle != nullptr ? self.StoreNextEntry(*pHandle, *pEntry) : 0;
}

// Reads m_vecSnapshot at the time of the call, not a copy made with the snapshot. At the end it
// returns 0 and leaves the entry alone; otherwise only the id and name are written, a long name
// cut so that a zero byte remains.
int CFakeProcessPlatform::StoreNextEntry(SHandle& snapshot, SProcessEntry32& entry) const {
    if (snapshot.m_nNext >= m_vecSnapshot.size()) {
        return 0;
    }
    const auto& process = m_vecSnapshot[snapshot.m_nNext++];
    entry.th32ProcessID = process.first;
    std::memset(entry.szExeFile, 0, sizeof(entry.szExeFile));
    std::memcpy(entry.szExeFile, process.second.data(),
                std::min(process.second.size(), sizeof(entry.szExeFile) - 1));
    return 1;
}

// Can be resolved like the others, but reports no modules for any snapshot.
int CFakeProcessPlatform::Module32First(void*, void*) {
    return 0;
}
int CFakeProcessPlatform::Module32Next(void*, void*) {
    return 0;
}
