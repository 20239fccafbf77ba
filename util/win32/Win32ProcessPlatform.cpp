// The process functions of Windows itself: the list binds PSAPI and Toolhelp
// by name through LoadLibraryA and GetProcAddress, exactly as the seam asks.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstddef>
#include <cstring>

#include "util/winproc/ProcessPlatform.h"

// The portable entry is handed to Process32First/Process32Next as is, so its
// layout must be the system's, field by field.
static_assert(sizeof(SProcessEntry32) == sizeof(PROCESSENTRY32), "PROCESSENTRY32 size");
static_assert(offsetof(SProcessEntry32, th32ProcessID) == offsetof(PROCESSENTRY32, th32ProcessID),
              "PROCESSENTRY32 th32ProcessID");
static_assert(offsetof(SProcessEntry32, th32DefaultHeapID) ==
                  offsetof(PROCESSENTRY32, th32DefaultHeapID),
              "PROCESSENTRY32 th32DefaultHeapID");
static_assert(offsetof(SProcessEntry32, szExeFile) == offsetof(PROCESSENTRY32, szExeFile),
              "PROCESSENTRY32 szExeFile");
#ifndef _WIN64
static_assert(sizeof(PROCESSENTRY32) == 296, "32-bit PROCESSENTRY32");
#endif
static_assert(kProcessQueryInformation == PROCESS_QUERY_INFORMATION, "access right");
static_assert(kProcessVmRead == PROCESS_VM_READ, "access right");
static_assert(kTh32csSnapProcess == TH32CS_SNAPPROCESS, "snapshot flag");
static_assert(kMaxPath == MAX_PATH, "path buffer");

namespace {

class CWin32ProcessPlatform final : public IProcessPlatform {
public:
    void* LoadModule(const char* pszName) override { return ::LoadLibraryA(pszName); }

    void* ResolveFunction(void* hModule, const char* pszName) override {
        // The seam carries addresses untyped; the binding table casts them
        // back to the signature it knows.
        FARPROC pfn = ::GetProcAddress(static_cast<HMODULE>(hModule), pszName);
        void* pAddress = nullptr;
        static_assert(sizeof(pfn) == sizeof(pAddress), "function and data pointers differ");
        std::memcpy(&pAddress, &pfn, sizeof(pAddress));
        return pAddress;
    }

    void* OpenProcess(uint32_t dwDesiredAccess, bool bInheritHandle,
                      uint32_t dwProcessId) override {
        return ::OpenProcess(dwDesiredAccess, bInheritHandle ? TRUE : FALSE, dwProcessId);
    }

    void CloseHandle(void* hObject) override { ::CloseHandle(hObject); }
};

}  // namespace

IProcessPlatform& DefaultProcessPlatform() {
    static CWin32ProcessPlatform s_platform;
    return s_platform;
}
