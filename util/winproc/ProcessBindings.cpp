#include "util/winproc/ProcessBindings.h"

namespace {

// GetProcAddress hands out untyped addresses; the caller knows the signature.
template <typename Fn>
Fn Resolve(IProcessPlatform& platform, void* hModule, const char* pszName) {
    return reinterpret_cast<Fn>(platform.ResolveFunction(hModule, pszName));
}

}  // namespace

CProcessBindings& CProcessBindings::Global() {
    // Never reset: the modules stay loaded until the process ends.
    static CProcessBindings s_bindings;
    return s_bindings;
}

void CProcessBindings::Bind(IProcessPlatform& platform) {
    // A module that failed to load is tried again at the next construction.
    if (m_hPsapi == nullptr) {
        m_hPsapi = platform.LoadModule("PSAPI");
        if (m_hPsapi != nullptr) {
            m_pfnEnumProcesses = Resolve<PfnEnumProcesses>(platform, m_hPsapi, "EnumProcesses");
            m_pfnEnumProcessModules =
                Resolve<PfnEnumProcessModules>(platform, m_hPsapi, "EnumProcessModules");
            m_pfnGetModuleFileNameExA =
                Resolve<PfnGetModuleFileNameExA>(platform, m_hPsapi, "GetModuleFileNameExA");
        }
    }
    if (m_hKernel32 == nullptr) {
        m_hKernel32 = platform.LoadModule("Kernel32");
        if (m_hKernel32 != nullptr) {
            m_pfnCreateToolhelp32Snapshot = Resolve<PfnCreateToolhelp32Snapshot>(
                platform, m_hKernel32, "CreateToolhelp32Snapshot");
            m_pfnProcess32First =
                Resolve<PfnProcess32First>(platform, m_hKernel32, "Process32First");
            m_pfnProcess32Next = Resolve<PfnProcess32Next>(platform, m_hKernel32, "Process32Next");
            m_pfnModule32First = Resolve<PfnModule32First>(platform, m_hKernel32, "Module32First");
            m_pfnModule32Next = Resolve<PfnModule32Next>(platform, m_hKernel32, "Module32Next");
        }
    }
    // Once some source is usable the choice is final, even if a module that
    // failed before would load now.
    if (m_dwSourceMask == 0) {
        uint32_t dwMask = 0;
        if (m_hPsapi != nullptr && m_pfnEnumProcesses != nullptr &&
            m_pfnEnumProcessModules != nullptr && m_pfnGetModuleFileNameExA != nullptr) {
            dwMask |= kSourcePsapi;
        }
        if (m_hKernel32 != nullptr && m_pfnCreateToolhelp32Snapshot != nullptr &&
            m_pfnProcess32First != nullptr && m_pfnProcess32Next != nullptr &&
            m_pfnModule32First != nullptr && m_pfnModule32Next != nullptr) {
            dwMask |= kSourceToolhelp;
        }
        m_dwSourceMask = dwMask;
    }
}
