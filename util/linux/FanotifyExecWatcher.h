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
// loader's path is not a program's name and is left out.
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

    // The program whose exec the process began last, taken once; false when
    // none was noted since the last take.
    bool TakeExecPath(uint32_t dwProcessId, std::string& strPath) override;

    // Paths noted and never taken are dropped beyond this many processes.
    static constexpr size_t kMostPending = 4096;

private:
    int m_nFd = -1;
    std::unordered_map<uint32_t, std::string> m_mapPending;
    std::vector<char> m_vecBuffer;
};
