/*
 * Asks Windows for a process's parent, user, creation time and command line. Read opens one
 * handle, passes it to each reader in turn and closes it; a reader that fails leaves only its own
 * flag false, so the other facts still count. ReadParents needs no process handle and fills a
 * separate map, and ReadCreatedAt also serves callers that hold a handle of their own.
 */
#include "util/win32/Win32ProcessFacts.h"

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>
#include <tlhelp32.h>

#include <vector>

#include "util/win32/Win32CommandLine.h"

namespace {

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

// FILETIME counts 100 ns steps from 1601-01-01 UTC.
constexpr int64_t kUnixEpochIn100Ns = 116444736000000000LL;

bool ReadUser(HANDLE hProcess, std::string& strUser) {
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(hProcess, TOKEN_QUERY, &hToken)) {
        return false;
    }
    // The first call, without a buffer, only gets the size: the SID that TOKEN_USER points to lies
    // in the same buffer and varies in length.
    DWORD cbNeeded = 0;
    ::GetTokenInformation(hToken, TokenUser, nullptr, 0, &cbNeeded);
    std::vector<BYTE> vecUser(cbNeeded > 0 ? cbNeeded : 1);
    bool bRead = false;
    if (cbNeeded > 0 &&
        ::GetTokenInformation(hToken, TokenUser, vecUser.data(), cbNeeded, &cbNeeded)) {
        PSID pSid = reinterpret_cast<TOKEN_USER*>(vecUser.data())->User.Sid;
        char szName[256];
        char szDomain[256];
        DWORD cchName = sizeof(szName);
        DWORD cchDomain = sizeof(szDomain);
        SID_NAME_USE eUse;
        if (::LookupAccountSidA(nullptr, pSid, szName, &cchName, szDomain, &cchDomain, &eUse)) {
            strUser = szDomain[0] != '\0' ? std::string(szDomain) + "\\" + szName : szName;
            bRead = true;
        } else {
            // An account without a name here (a removed or foreign one).
            char* pszSid = nullptr;
            // The call allocates the text, so strUser takes its copy before LocalFree.
            if (::ConvertSidToStringSidA(pSid, &pszSid)) {
                strUser = pszSid;
                ::LocalFree(pszSid);
                bRead = true;
            }
        }
    }
    ::CloseHandle(hToken);
    return bRead;
}

}  // namespace

bool CWin32ProcessFacts::ReadParents(std::map<uint32_t, uint32_t>& mapParents) {
    mapParents.clear();
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set.
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32First(hSnapshot, &entry); bMore;
         bMore = ::Process32Next(hSnapshot, &entry)) {
        mapParents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    ::CloseHandle(hSnapshot);
    return true;
}

void CWin32ProcessFacts::Read(uint32_t dwProcessId, SWin32ProcessFacts& facts) {
    // The caller may reuse facts, so the last process's values are cleared before the open can
    // fail; nStartedAtMs keeps its old value and counts only with its flag.
    facts.bHasUser = false;
    facts.strUser.clear();
    facts.bHasStartedAt = false;
    facts.bHasArgs = false;
    facts.bArgsCut = false;
    facts.strArgs.clear();
    HANDLE hProcess = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwProcessId);
    if (hProcess == nullptr) {
        return;
    }
    facts.bHasUser = ReadUser(hProcess, facts.strUser);
    facts.bHasStartedAt = ReadCreatedAt(hProcess, facts.nStartedAtMs);
    facts.bHasArgs = CWin32CommandLine::Read(hProcess, dwProcessId, facts.strArgs, facts.bArgsCut);
    ::CloseHandle(hProcess);
}

bool CWin32ProcessFacts::ReadCreatedAt(HANDLE hProcess, int64_t& nCreatedAtMs) {
    FILETIME ftCreation, ftExit, ftKernel, ftUser;
    if (!::GetProcessTimes(hProcess, &ftCreation, &ftExit, &ftKernel, &ftUser)) {
        return false;
    }
    const int64_t nCreation = static_cast<int64_t>(
        (static_cast<uint64_t>(ftCreation.dwHighDateTime) << 32) | ftCreation.dwLowDateTime);
    // A creation time at or before 1970, zero included, counts as unknown.
    if (nCreation <= kUnixEpochIn100Ns) {
        return false;
    }
    // 10,000 steps make a millisecond: 116444736010000000 less the epoch is 10,000,000, which
    // gives 1000 ms.
    nCreatedAtMs = (nCreation - kUnixEpochIn100Ns) / 10000;
    return true;
}
