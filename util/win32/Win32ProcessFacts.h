#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

// What Windows tells of a process besides its name, each fact left unknown
// where the system refuses it: the parent from a Toolhelp snapshot, the user
// from the process's token, the start time from GetProcessTimes, the
// command line as CWin32CommandLine reads it (no documented call besides WMI
// reads another process's).
struct SWin32ProcessFacts {
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    bool bHasUser = false;
    std::string strUser;  // DOMAIN\name, or the SID's text without a name
    bool bHasStartedAt = false;
    int64_t nStartedAtMs = 0;  // milliseconds since 1970-01-01 UTC
    bool bHasArgs = false;
    bool bArgsCut = false;
    std::string strArgs;  // the arguments, each in UTF-8 followed by a NUL
};

class CWin32ProcessFacts {
public:
    // Every process's parent, from one Toolhelp snapshot; false when the
    // snapshot fails. Take it once per poll, not per process.
    static bool ReadParents(std::map<uint32_t, uint32_t>& mapParents);
    // The user, start time and command line of one process.
    static void Read(uint32_t dwProcessId, SWin32ProcessFacts& facts);
    // When the system made the process of hProcess (opened with limited
    // query rights at least), in milliseconds since 1970-01-01 UTC.
    static bool ReadCreatedAt(HANDLE hProcess, int64_t& nCreatedAtMs);
};
