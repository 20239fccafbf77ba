#pragma once

#include <dirent.h>
#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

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
// A process whose first thread has ended while others run on has not ended:
// it is named through one of those, as it was before.
//
// A process whose exe link is refused is named once: later looks read only
// its stat, and its name stands while its start time and command name stay
// the same. An empty command line (a process that is exiting) never changes
// the name it had.
//
// /proc stays open for the source's life: every lookup starts from that
// handle instead of walking from the root, and the buffers are members, so
// a snapshot allocates nothing but room for names longer than before.
// Used from one thread at a time.
class CProcfsSource : public IProcessSource {
public:
    // pszRoot: where procfs is mounted (tests give a folder built like it).
    explicit CProcfsSource(const char* pszRoot = "/proc");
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

    void ReadDetails(uint32_t dwProcessId, const std::string& strName,
                     const SDetailsRequest& request, SProcessDetails& details) override {
        m_details.Read(dwProcessId, strName, request, details);
    }

private:
    bool OpenProc();
    bool List(CProcessSnapshot& snapshot, const IKnownNames* pKnown);
    // Names the process whose id is the text pszId; the name stays valid
    // until the next call.
    bool NameOf(const char* pszId, uint32_t dwProcessId, const char*& pName, size_t& nName);
    // The name of a process whose exe link was refused.
    bool NameWithoutExe(const char* pszId, uint32_t dwProcessId, const char*& pName, size_t& nName);
    // For a process whose first thread has ended while others run on: the
    // folder of one of those ("<id>/task/<id>") into m_szThreadFolder. Reads
    // its stat into m_stat.
    bool ThreadFolderWithoutLeader(const char* pszId, uint32_t dwProcessId);
    // argv[0] of the command line read into m_szCommandLine when the
    // command name agrees with it, else the command name.
    void NameByCommandLine(size_t nCommandLine, const char*& pName, size_t& nName) const;
    // Reads /proc/<pszId>/<pszLeaf> into the buffer, up to its size; the
    // count read, or -1.
    ssize_t ReadLeaf(const char* pszId, const char* pszLeaf, char* pBuffer, size_t nSize) const;

    // What a process whose exe link was refused was named, and what of it
    // tells that it still runs the same program.
    struct SRefusedName {
        uint64_t nStartTime = 0;
        std::string strCommand;
        std::string strName;
        uint32_t nListing = 0;  // the last listing that saw it
    };
    // Past this many, the names are read again.
    static constexpr size_t kMostRemembered = 65536;

    std::string m_strRoot;
    std::unordered_map<uint32_t, SRefusedName> m_mapRefused;
    uint32_t m_nListing = 0;
    DIR* m_pDir = nullptr;
    int m_nProcFd = -1;
    SProcStat m_stat;
    // A path of up to PATH_MAX bytes, suffix included (the kernel gives no
    // more); argv[0] is taken only when it fits as well.
    char m_szLink[PATH_MAX];
    char m_szCommandLine[PATH_MAX];
    char m_szThreadFolder[48];
    CProcfsDetails m_details;
};
