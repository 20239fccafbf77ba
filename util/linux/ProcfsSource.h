#pragma once

#include <dirent.h>
#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/linux/ProcfsDetails.h"
#include "util/linux/ProcfsStat.h"
#include "util/ProcessSource.h"

// The processes of Linux, read from /proc. Each is named by the target of
// its exe link (a " (deleted)" suffix dropped: a file replaced on disk, as
// every upgrade does, still names the program that runs). Where that link
// may not be read (another user's process), by argv[0] of its command line
// when that agrees with the kernel's command name (the file name of argv[0]
// starts with it), else by the command name. Kernel threads and ended
// processes (zombies) are left out: they have no exe link, and no program.
//
// /proc stays open for the source's life: every lookup starts from that
// handle instead of walking from the root, and the buffers are members, so
// a snapshot allocates nothing but room for names longer than before.
// Used from one thread at a time.
class CProcfsSource : public IProcessSource {
public:
    CProcfsSource();
    ~CProcfsSource() override;
    CProcfsSource(const CProcfsSource&) = delete;
    CProcfsSource& operator=(const CProcfsSource&) = delete;

    // One listing of /proc, in its order (ascending ids).
    bool TakeSnapshot(CProcessSnapshot& snapshot) override;
    // The same listing; a known process is not looked at at all, so a poll
    // over thousands of unchanged processes costs the listing alone.
    bool TakeSnapshotKnowing(CProcessSnapshot& snapshot, const IKnownNames& known) override;

    // The name of one process now; false when it does not exist (any more),
    // is a kernel thread or has ended.
    bool LookUp(uint32_t dwProcessId, std::string& strName) override;

    void ReadDetails(uint32_t dwProcessId, const std::string& strName, bool bStartedAt,
                     SProcessDetails& details) override {
        m_details.Read(dwProcessId, strName, bStartedAt, details);
    }

private:
    bool OpenProc();
    bool List(CProcessSnapshot& snapshot, const IKnownNames* pKnown);
    // Names the process whose id is the text pszId; the name stays valid
    // until the next call.
    bool NameOf(const char* pszId, const char*& pName, size_t& nName);
    // The name of a process whose exe link was refused.
    bool NameWithoutExe(const char* pszId, const char*& pName, size_t& nName);
    // Reads /proc/<pszId>/<pszLeaf> into the buffer, up to its size; the
    // count read, or -1.
    ssize_t ReadLeaf(const char* pszId, const char* pszLeaf, char* pBuffer, size_t nSize);

    DIR* m_pDir = nullptr;
    int m_nProcFd = -1;
    SProcStat m_stat;
    // A path of up to PATH_MAX bytes, suffix included (the kernel gives no
    // more); argv[0] is taken only when it fits as well.
    char m_szLink[PATH_MAX];
    char m_szCommandLine[PATH_MAX];
    CProcfsDetails m_details;
};
