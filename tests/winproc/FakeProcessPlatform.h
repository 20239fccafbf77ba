#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/ProcessInfo.h"
#include "util/winproc/ProcessPlatform.h"

// A process platform scripted by the test. It serves "PSAPI" and "Kernel32"
// with functions that act on the newest live fake (fakes nest like scopes), and
// records what the process list asks of it. Tests pair it with a
// CProcessBindings object of their own, never the process-wide one.
class CFakeProcessPlatform : public IProcessPlatform {
public:
    // How querying the path of one id goes.
    enum class EQuery { kOk, kOpenFails, kModulesFail, kNameFails };
    struct SQuery {
        std::string m_strPath;
        EQuery m_eQuery = EQuery::kOk;
    };

    CFakeProcessPlatform();
    ~CFakeProcessPlatform() override;
    CFakeProcessPlatform(const CFakeProcessPlatform&) = delete;
    CFakeProcessPlatform& operator=(const CFakeProcessPlatform&) = delete;

    // ---- script
    // What EnumProcesses reports, in order.
    std::vector<uint32_t> m_vecIds;
    // Path query per id; an id without one cannot be opened.
    std::map<uint32_t, SQuery> m_mapQueries;
    // The Toolhelp snapshot, in order; duplicates allowed.
    std::vector<std::pair<uint32_t, std::string>> m_vecSnapshot;
    // Module names ("PSAPI", "Kernel32") that fail to load.
    std::set<std::string> m_setMissingModules;
    // Function names that the modules lack.
    std::set<std::string> m_setMissingFunctions;
    // The EnumProcesses call (1 = first) that fails; 0: none.
    int m_nEnumFailsAtCall = 0;
    bool m_bSnapshotFails = false;
    bool m_bProcess32FirstFails = false;

    // Every process answers its path query with its name, and nothing else
    // is in the Toolhelp snapshot: the list then yields exactly these.
    void ServeProcesses(const std::vector<CProcessInfo>& vecProcesses);

    // ---- record
    std::vector<std::string> m_vecLoadedModules;      // every LoadModule name
    std::vector<std::string> m_vecResolvedFunctions;  // every ResolveFunction name
    std::vector<uint32_t> m_vecEnumBufferSizes;       // cb of every EnumProcesses call
    std::vector<uint32_t> m_vecOpenedIds;             // every OpenProcess id
    int m_nOpenProcessBadArguments = 0;  // access other than query+read, or inheritable
    int m_nModuleQueryBadArguments = 0;  // EnumProcessModules not asked for exactly one
    int m_nNameQueryBadArguments = 0;    // GetModuleFileNameExA size other than 260
    int m_nSnapshotBadArguments = 0;     // snapshot flags/id other than (processes, 0)
    int m_nEntryNotPrepared = 0;         // Process32First entry not zeroed with dwSize set
    int m_nBadCloses = 0;                // CloseHandle of a handle that is not open
    // Process and snapshot handles opened and not closed yet.
    size_t OpenHandleCount() const { return m_mapHandles.size(); }

    // IProcessPlatform
    void* LoadModule(const char* pszName) override;
    void* ResolveFunction(void* hModule, const char* pszName) override;
    void* OpenProcess(uint32_t dwDesiredAccess, bool bInheritHandle, uint32_t dwProcessId) override;
    void CloseHandle(void* hObject) override;

private:
    struct SHandle {
        bool m_bSnapshot;
        uint32_t m_dwProcessId;
        size_t m_nNext;
    };
    SHandle* FindHandle(void* hObject, bool bSnapshot);
    int StoreNextEntry(SHandle& snapshot, SProcessEntry32& entry) const;

    static int TRELLOW_WINAPI EnumProcesses(uint32_t* pIds, uint32_t cb, uint32_t* pBytesReturned);
    static int TRELLOW_WINAPI EnumProcessModules(void* hProcess, void** phModules, uint32_t cb,
                                                 uint32_t* pBytesNeeded);
    static uint32_t TRELLOW_WINAPI GetModuleFileNameExA(void* hProcess, void* hModule,
                                                        char* pszFileName, uint32_t nSize);
    static void* TRELLOW_WINAPI CreateToolhelp32Snapshot(uint32_t dwFlags, uint32_t th32ProcessID);
    static int TRELLOW_WINAPI Process32First(void* hSnapshot, SProcessEntry32* pEntry);
    static int TRELLOW_WINAPI Process32Next(void* hSnapshot, SProcessEntry32* pEntry);
    static int TRELLOW_WINAPI Module32First(void* hSnapshot, void* pEntry);
    static int TRELLOW_WINAPI Module32Next(void* hSnapshot, void* pEntry);

    static CFakeProcessPlatform* s_pCurrent;
    CFakeProcessPlatform* const m_pPrevious;

    char m_psapiModule = 0;
    char m_kernel32Module = 0;
    char m_executableModule = 0;
    int m_nEnumCalls = 0;
    uintptr_t m_nNextHandle = 0x1000;
    std::map<void*, SHandle> m_mapHandles;
};
