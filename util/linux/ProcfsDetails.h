#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "util/linux/ProcfsStat.h"
#include "util/ProcessDetails.h"

// Reads the details of one process from /proc/PID: the parent and the
// effective user from status, the command line from cmdline (up to
// SProcessDetails::kMaxArgsBytes), the start time from stat, and where a
// name given by the caller came from (the exe link, argv[0] or the command
// name). User names are looked up once per user id. What cannot be read
// (another user's exe link, a process gone meanwhile) stays unknown.
// Used from one thread at a time.
class CProcfsDetails {
public:
    CProcfsDetails();
    ~CProcfsDetails();
    CProcfsDetails(const CProcfsDetails&) = delete;
    CProcfsDetails& operator=(const CProcfsDetails&) = delete;

    void Read(uint32_t dwProcessId, const std::string& strName, bool bStartedAt,
              SProcessDetails& details);

    // The name of a user id from the system's user database, empty when it
    // has none; asked once per id.
    const std::string& UserName(uint32_t dwUserId);

private:
    ssize_t ReadLeaf(const char* pszPath, char* pBuffer, size_t nSize) const;
    bool ReadStatus(const char* pszId, SProcessDetails& details, bool& bEnded) const;
    void ReadArgs(const char* pszId, SProcessDetails& details);
    void ReadStartedAt(const char* pszId, SProcessDetails& details);
    ENameSource JudgeName(const char* pszId, const std::string& strName,
                          const SProcessDetails& details, bool& bOtherProgram);

    int m_nProcFd = -1;
    SProcStat m_stat;
    std::string m_strLink;
    std::unordered_map<uint32_t, std::string> m_mapUserNames;
};
