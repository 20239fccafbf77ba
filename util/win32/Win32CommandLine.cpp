#include "util/win32/Win32CommandLine.h"

#include <vector>

#include "util/winproc/WindowsArgs.h"

namespace {

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

// A counted text holds at most 32,767 units; the header comes before it.
constexpr ULONG kMaxQueryBytes = sizeof(SNtCountedText) + 0xFFFF;

bool ReadMemory(HANDLE hProcess, ULONG_PTR nAddress, void* pBuffer, size_t cbSize) {
    SIZE_T cbRead = 0;
    return ::ReadProcessMemory(hProcess, reinterpret_cast<const void*>(nAddress), pBuffer, cbSize,
                               &cbRead) &&
           cbRead == cbSize;
}

bool IsWow64(HANDLE hProcess) {
    BOOL bWow64 = FALSE;
    return ::IsWow64Process(hProcess, &bWow64) && bWow64;
}

// The PEB whose layout matches this build's pointers; 0 where there is none
// this build can read.
ULONG_PTR ReadablePeb(HANDLE hProcess, PfnNtQueryProcess pfnQuery) {
    if (sizeof(void*) == 4 && IsWow64(::GetCurrentProcess())) {
        // On 64-bit Windows the basics name the 64-bit PEB, out of reach of
        // 32-bit pointers; a 32-bit process has a 32-bit one as well.
        ULONG_PTR nPeb32 = 0;
        if (pfnQuery(hProcess, kNtProcessWow64Peb, &nPeb32, sizeof(nPeb32), nullptr) < 0) {
            return 0;
        }
        return nPeb32;
    }
    SNtProcessBasics basics = {};
    if (pfnQuery(hProcess, kNtProcessBasics, &basics, sizeof(basics), nullptr) < 0) {
        return 0;
    }
    return reinterpret_cast<ULONG_PTR>(basics.pPeb);
}

}  // namespace

PfnNtQueryProcess CWin32CommandLine::SystemQuery() {
    static const PfnNtQueryProcess s_pfnQuery = []() -> PfnNtQueryProcess {
        HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
        if (hNtdll == nullptr) {
            return nullptr;
        }
        // The cast through void(*)() keeps the compiler's function cast
        // warning quiet; the signature is the documented one.
        return reinterpret_cast<PfnNtQueryProcess>(
            reinterpret_cast<void (*)()>(::GetProcAddress(hNtdll, "NtQueryInformationProcess")));
    }();
    return s_pfnQuery;
}

bool CWin32CommandLine::Read(HANDLE hProcess, uint32_t dwProcessId, std::string& strArgs,
                             bool& bCut, PfnNtQueryProcess pfnQuery) {
    strArgs.clear();
    bCut = false;
    if (pfnQuery == nullptr) {
        return false;
    }
    LONG nStatus = 0;
    if (ReadQueried(hProcess, pfnQuery, nStatus, strArgs, bCut)) {
        return true;
    }
    // Only a system without the class reads memory: a refusal of the class
    // would be a refusal of the memory as well.
    return nStatus == kNtInvalidInfoClass && ReadFromPeb(dwProcessId, pfnQuery, strArgs, bCut);
}

bool CWin32CommandLine::ReadQueried(HANDLE hProcess, PfnNtQueryProcess pfnQuery, LONG& nStatus,
                                    std::string& strArgs, bool& bCut) {
    // ULONG_PTR units keep the header aligned.
    std::vector<ULONG_PTR> vecBuffer((sizeof(SNtCountedText) + 1024) / sizeof(ULONG_PTR));
    for (int nTry = 0; nTry < 2; ++nTry) {
        const ULONG cbBuffer = static_cast<ULONG>(vecBuffer.size() * sizeof(ULONG_PTR));
        ULONG cbNeeded = 0;
        nStatus = pfnQuery(hProcess, kNtProcessCommandLine, vecBuffer.data(), cbBuffer, &cbNeeded);
        const bool bShort = nStatus == kNtInfoLengthMismatch || nStatus == kNtBufferTooSmall ||
                            nStatus == kNtBufferOverflow;
        if (!bShort || cbNeeded <= cbBuffer || cbNeeded > kMaxQueryBytes) {
            break;
        }
        vecBuffer.resize((cbNeeded + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
    }
    if (nStatus < 0) {
        return false;
    }
    // The text lies in the buffer after the header; trust no pointer that
    // leads elsewhere.
    const SNtCountedText& text = *reinterpret_cast<const SNtCountedText*>(vecBuffer.data());
    const auto nStart = reinterpret_cast<ULONG_PTR>(vecBuffer.data());
    const ULONG_PTR nEnd = nStart + vecBuffer.size() * sizeof(ULONG_PTR);
    const auto nText = reinterpret_cast<ULONG_PTR>(text.pText);
    if (text.cbLength % 2 != 0 ||
        (text.cbLength > 0 && (nText < nStart + sizeof(SNtCountedText) || nText > nEnd ||
                               text.cbLength > nEnd - nText || nText % 2 != 0))) {
        return false;
    }
    static const uint16_t s_nNone = 0;
    const auto* pUnits =
        text.cbLength > 0 ? reinterpret_cast<const uint16_t*>(text.pText) : &s_nNone;
    bCut = WindowsArgsToUtf8(pUnits, text.cbLength / 2, strArgs);
    return true;
}

bool CWin32CommandLine::ReadFromPeb(uint32_t dwProcessId, PfnNtQueryProcess pfnQuery,
                                    std::string& strArgs, bool& bCut) {
    HANDLE hProcess =
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwProcessId);
    if (hProcess == nullptr) {
        return false;
    }
    bool bRead = false;
    const ULONG_PTR nPeb = ReadablePeb(hProcess, pfnQuery);
    ULONG_PTR nParameters = 0;
    SNtCountedText text = {};
    if (nPeb != 0 &&
        ReadMemory(hProcess, nPeb + kPebParametersOffset, &nParameters, sizeof(nParameters)) &&
        nParameters != 0 &&
        ReadMemory(hProcess, nParameters + kParametersCommandLineOffset, &text, sizeof(text)) &&
        text.cbLength % 2 == 0) {
        std::vector<uint16_t> vecUnits(text.cbLength / 2);
        if (vecUnits.empty() || ReadMemory(hProcess, reinterpret_cast<ULONG_PTR>(text.pText),
                                           vecUnits.data(), text.cbLength)) {
            bCut = WindowsArgsToUtf8(vecUnits.data(), vecUnits.size(), strArgs);
            bRead = true;
        }
    }
    ::CloseHandle(hProcess);
    return bRead;
}
