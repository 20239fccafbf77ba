#pragma once

#include <cstdint>

#include "util/winproc/ProcessPlatform.h"

// The binding table of the process list: the two modules and their eight
// functions, bound at run time, and which sources are usable. One table
// serves the whole process (Global); tests make their own.
class CProcessBindings {
public:
    static constexpr uint32_t kSourcePsapi = 1;
    static constexpr uint32_t kSourceToolhelp = 2;

    static CProcessBindings& Global();

    // Loads a module that is not loaded yet, resolves its functions and, while
    // the mask is 0, computes it. Once non-zero, the mask never changes.
    void Bind(IProcessPlatform& platform);

    void* m_hPsapi = nullptr;
    PfnEnumProcesses m_pfnEnumProcesses = nullptr;
    PfnEnumProcessModules m_pfnEnumProcessModules = nullptr;
    PfnGetModuleFileNameExA m_pfnGetModuleFileNameExA = nullptr;
    void* m_hKernel32 = nullptr;
    PfnCreateToolhelp32Snapshot m_pfnCreateToolhelp32Snapshot = nullptr;
    PfnProcess32First m_pfnProcess32First = nullptr;
    PfnProcess32Next m_pfnProcess32Next = nullptr;
    PfnModule32First m_pfnModule32First = nullptr;
    PfnModule32Next m_pfnModule32Next = nullptr;
    uint32_t m_dwSourceMask = 0;
};
