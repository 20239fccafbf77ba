#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/linux/ProcessEventSource.h"

// The path of every program the kernel starts, from fanotify FAN_OPEN_EXEC
// on every mounted filesystem (root only: CAP_SYS_ADMIN). Its event comes
// while the exec is still under way, so the process may not show the new
// program yet, but the event carries the file, which a program that has
// already ended can no longer give. It therefore names what the process
// connector reports when the process is gone by the time it is looked up.
//
// A program started through its loader opens that loader for exec too; the
// loader's path is not a program's name and is left out. The loaders of the
// system's library folders are not even reported (an ignore mark each): a
// dynamic program's exec then costs one open file, not two.
//
// A filesystem mounted later is marked when the mount table has reported
// the change to FollowMounts, which the caller calls now and then (a
// program started from it before then is left to the process connector). A
// path is kept for the one exec it belongs to: the caller takes it at the
// process's exec, and makes it forget the path when the process ends. An
// exec that failed leaves one too, and a program on a filesystem not marked
// (a memory file) leaves none: a path names a process only where it agrees
// with what the kernel says the process ran (SExecWitness).
class CFanotifyExecWatcher : public IProcessEventSource {
public:
    CFanotifyExecWatcher();
    ~CFanotifyExecWatcher() override;
    CFanotifyExecWatcher(const CFanotifyExecWatcher&) = delete;
    CFanotifyExecWatcher& operator=(const CFanotifyExecWatcher&) = delete;

    bool IsReady() const { return m_nFd >= 0; }

    int ReadyFd() const override { return m_nFd; }
    // Notes the paths; reports no event itself (the connector does).
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;

    // The program whose exec the process began last and that agrees with
    // the witness; what was noted is taken once. False when none agrees (an
    // exec that failed, or a program on a filesystem not marked) or none was
    // noted since the last take. The opens are kept as descriptors and named
    // only here, as most are never asked for.
    bool TakeExecPath(uint32_t dwProcessId, const SExecWitness& witness,
                      std::string& strPath) override;
    // Marks the filesystems mounted since the last call; true when the mount
    // table changed. One poll of the table when it did not.
    bool FollowMounts();
    // At each poll: follows the mounts.
    void OnPoll() override { FollowMounts(); }
    // Drops the open noted for the process, if any.
    void ForgetProcess(uint32_t dwProcessId) override;
    // How many opens are kept for the process.
    size_t KeptOpens(uint32_t dwProcessId) const;
    // 1 once after the kernel's queue overflowed (paths were lost), else 0.
    uint64_t TakeLost() override {
        const bool bOverflowed = m_bOverflowed;
        m_bOverflowed = false;
        return bOverflowed ? 1 : 0;
    }

    // Opens noted and never taken are dropped beyond this many processes,
    // and beyond this many for one process (a program and its loader).
    static constexpr size_t kMostPending = 4096;
    static constexpr size_t kMostPerProcess = 4;

private:
    bool MarkFilesystems();
    // Asks the kernel not to report the exec opens of the loaders found in
    // the library folders.
    void IgnoreLoaders();
    void IgnoreLoadersIn(const std::string& strFolder);
    void Close();
    void ForgetAll();

    int m_nFd = -1;
    int m_nMountsFd = -1;
    bool m_bOverflowed = false;
    std::unordered_map<uint32_t, std::vector<int>> m_mapPending;
    std::vector<char> m_vecBuffer;
};
