#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "util/linux/ProcfsStat.h"
#include "util/linux/UserNames.h"
#include "util/ProcessDetails.h"

// Reads the details of one process from /proc/PID: the effective user from
// the owner of the folder, the command line from cmdline (up to
// SProcessDetails::kMaxArgsBytes), the parent and the start time from stat
// (read only when asked for or needed), and where a name given by the
// caller came from (the exe link, argv[0] or the command name). User names are looked up once per
// user id. What cannot be read (another user's exe link, a process gone meanwhile) stays unknown.
// Used from one thread at a time.
//
// A process caught in the middle of its exec already shows its new program
// in its exe link but reads an empty command line until the kernel has set
// up its new stack (measured: 0.6 ms at a load of 1; at a load of 5 on two
// cores, 1.2 ms for half of them and up to 8 ms). Such a process (live, not
// ending, no kernel thread) is read again after pauses that double from
// kFirstArgsPauseNs up to kLongestArgsPauseNs, at most kMostArgsWaitNs of
// pauses in all: the arguments are read once in place, and a process stuck
// in its exec costs that wait once, its command line then left unknown.
// All waits draw on one allowance that refills by kMostArgsWaitNs every
// kArgsWaitRefillNs: processes kept in their execs on purpose (a program on
// a file system that stalls its reads) hold the reading thread for at most
// that share of its time.
class CProcfsDetails {
public:
    static constexpr int64_t kFirstArgsPauseNs = 50000;
    static constexpr int64_t kLongestArgsPauseNs = 2000000;
    static constexpr int64_t kMostArgsWaitNs = 20000000;
    static constexpr int64_t kArgsWaitRefillNs = 250000000;

    // Pauses the calling thread for about nNs.
    using PauseFn = std::function<void(int64_t nNs)>;
    // A steady clock, in nanoseconds.
    using ClockFn = std::function<int64_t()>;

    // strProcRoot: where the proc file system is (tests give a tree of
    // their own); fnPause, fnNow: how the wait for the arguments pauses and
    // tells the time (null: a sleep, the monotonic clock).
    explicit CProcfsDetails(const std::string& strProcRoot = "/proc", PauseFn fnPause = nullptr,
                            ClockFn fnNow = nullptr);
    ~CProcfsDetails();
    CProcfsDetails(const CProcfsDetails&) = delete;
    CProcfsDetails& operator=(const CProcfsDetails&) = delete;

    // With request.bParentKnown, stat is read only when needed.
    void Read(uint32_t dwProcessId, const std::string& strName, const SDetailsRequest& request,
              SProcessDetails& details);

    // The name of a user id from the system's user database, empty when it
    // has none; asked once per id.
    const std::string& UserName(uint32_t dwUserId);

private:
    void ReadArgs(const char* pszId, SProcessDetails& details);
    // How long the next wait for arguments may last: the allowance, refilled
    // for the time gone since it was last counted.
    int64_t ArgsWaitAllowed();
    // Reads /proc/PID/stat into m_stat.
    bool ReadStat(const char* pszId);
    // True when the process is live, not ending and no kernel thread: an
    // empty command line then means an exec under way.
    bool MayBeInExec(const char* pszId);
    // The start time m_stat holds.
    void SetStartedAt(SProcessDetails& details) const;
    ENameSource JudgeName(const char* pszId, const std::string& strName,
                          const SProcessDetails& details, bool& bOtherProgram);

    int m_nProcFd = -1;
    PauseFn m_fnPause;
    ClockFn m_fnNow;
    int64_t m_nArgsWaitLeftNs = kMostArgsWaitNs;
    int64_t m_nArgsWaitCountedAtNs = 0;
    SProcStat m_stat;
    bool m_bStatRead = false;  // m_stat is of the process being read
    std::string m_strLink;
    CUserNames m_userNames;
};
