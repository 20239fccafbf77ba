#pragma once

#include <cstdint>

// The operating-system seam of the process list. The list binds the two
// process sources by loading a module by name and resolving its functions by
// name, exactly as on Windows ("PSAPI": EnumProcesses, EnumProcessModules,
// GetModuleFileNameExA; "Kernel32": CreateToolhelp32Snapshot,
// Process32First, Process32Next, Module32First, Module32Next). Windows
// serves those names with its own functions of the signatures below; tests
// serve fakes, or leave a module or a function out. Other systems do not
// imitate it: they have a process source of their own (util/ProcessSource.h).

#if defined(_WIN32) && !defined(_WIN64)
#define TRELLOW_WINAPI __stdcall
#else
#define TRELLOW_WINAPI
#endif

// The Toolhelp process entry, laid out as the system's PROCESSENTRY32 (ANSI):
// 296 bytes on a 32-bit build.
struct SProcessEntry32 {
    uint32_t dwSize;
    uint32_t cntUsage;
    uint32_t th32ProcessID;
    uintptr_t th32DefaultHeapID;
    uint32_t th32ModuleID;
    uint32_t cntThreads;
    uint32_t th32ParentProcessID;
    int32_t pcPriClassBase;
    uint32_t dwFlags;
    char szExeFile[260];
};

constexpr uint32_t kProcessQueryInformation = 0x0400;
constexpr uint32_t kProcessVmRead = 0x0010;
constexpr uint32_t kTh32csSnapProcess = 0x00000002;
constexpr uint32_t kMaxPath = 260;
inline void* InvalidHandleValue() {
    return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
}

using PfnEnumProcesses = int(TRELLOW_WINAPI*)(uint32_t* pIds, uint32_t cb,
                                              uint32_t* pBytesReturned);
using PfnEnumProcessModules = int(TRELLOW_WINAPI*)(void* hProcess, void** phModules, uint32_t cb,
                                                   uint32_t* pBytesNeeded);
using PfnGetModuleFileNameExA = uint32_t(TRELLOW_WINAPI*)(void* hProcess, void* hModule,
                                                          char* pszFileName, uint32_t nSize);
using PfnCreateToolhelp32Snapshot = void*(TRELLOW_WINAPI*)(uint32_t dwFlags,
                                                           uint32_t th32ProcessID);
using PfnProcess32First = int(TRELLOW_WINAPI*)(void* hSnapshot, SProcessEntry32* pEntry);
using PfnProcess32Next = int(TRELLOW_WINAPI*)(void* hSnapshot, SProcessEntry32* pEntry);
using PfnModule32First = int(TRELLOW_WINAPI*)(void* hSnapshot, void* pEntry);
using PfnModule32Next = int(TRELLOW_WINAPI*)(void* hSnapshot, void* pEntry);

class IProcessPlatform {
public:
    virtual ~IProcessPlatform() = default;
    // LoadLibraryA: a module handle, or null.
    virtual void* LoadModule(const char* pszName) = 0;
    // GetProcAddress: a function of the module, or null.
    virtual void* ResolveFunction(void* hModule, const char* pszName) = 0;
    // OpenProcess: a process handle, or null when it cannot be opened.
    virtual void* OpenProcess(uint32_t dwDesiredAccess, bool bInheritHandle,
                              uint32_t dwProcessId) = 0;
    // CloseHandle of a process or snapshot handle.
    virtual void CloseHandle(void* hObject) = 0;
};

#if defined(_WIN32)
// The system's own functions (util/win32). Other systems have a process
// source of their own and no platform of this shape.
IProcessPlatform& DefaultProcessPlatform();
#endif
