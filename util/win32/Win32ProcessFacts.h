#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

// What Windows tells of a process besides its name, each fact read with a
// documented call and left unknown where the system refuses it: the parent
// from a Toolhelp snapshot, the user from the process's token, the start
// time from GetProcessTimes. The command line of another process has no
// documented call (only WMI), so none is read here.
struct SWin32ProcessFacts {
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    bool bHasUser = false;
    std::string strUser;  // DOMAIN\name, or the SID's text without a name
    bool bHasStartedAt = false;
    int64_t nStartedAtMs = 0;  // milliseconds since 1970-01-01 UTC
};

class CWin32ProcessFacts {
public:
    // Every process's parent, from one Toolhelp snapshot; false when the
    // snapshot fails. Take it once per poll, not per process.
    static bool ReadParents(std::map<uint32_t, uint32_t>& mapParents);
    // The user and start time of one process (limited query rights).
    static void Read(uint32_t dwProcessId, SWin32ProcessFacts& facts);
    // When the system made the process of hProcess (opened with limited
    // query rights at least), in milliseconds since 1970-01-01 UTC.
    static bool ReadCreatedAt(HANDLE hProcess, int64_t& nCreatedAtMs);
};
