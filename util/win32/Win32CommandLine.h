#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "util/win32/NtProcessQuery.h"

// Reads another process's command line, kept as its arguments
// (WindowsArgsToUtf8: NUL-separated UTF-8, cut at the limit and marked).
//
// Windows 8.1 and later answer ProcessCommandLineInformation on a handle
// with limited query rights, the one the other facts are read with. Where
// the system does not know that class (older Windows, Wine), the command
// line is read from the process's own memory: the PEB's parameters, which
// needs query and read rights and so fails for other users', elevated and
// protected processes. A 32-bit build on 64-bit Windows reads only 32-bit
// processes that way; a 64-bit one is left unknown. Nothing here waits on
// the other process: a query and at most three reads of its memory.
class CWin32CommandLine {
public:
    // NtQueryInformationProcess from ntdll.dll; null where it is missing.
    static PfnNtQueryProcess SystemQuery();

    // The command line of the process of hProcess (limited query rights at
    // least; dwProcessId is its id, which the handle keeps from being
    // reused, for the memory read's own handle); false where it cannot be
    // read. Queries go through pfnQuery, the system's unless a test gives
    // its own.
    static bool Read(HANDLE hProcess, uint32_t dwProcessId, std::string& strArgs, bool& bCut,
                     PfnNtQueryProcess pfnQuery = SystemQuery());

private:
    static bool ReadQueried(HANDLE hProcess, PfnNtQueryProcess pfnQuery, LONG& nStatus,
                            std::string& strArgs, bool& bCut);
    static bool ReadFromPeb(uint32_t dwProcessId, PfnNtQueryProcess pfnQuery, std::string& strArgs,
                            bool& bCut);
};
