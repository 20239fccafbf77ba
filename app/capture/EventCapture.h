#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessEventSink.h"
#include "util/linux/FanotifyExecWatcher.h"
#include "util/linux/InotifyStartProbe.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcConnector.h"
#include "util/linux/ProcessEventSource.h"

// Event-driven capture on Linux, between the polls of the history tracker:
// takes the kernel's process events from the sources this machine allows
// and hands them to the tracker as they come, so that short-lived processes
// and exec chains are recorded and ends are written at once.
//
// StartSources picks, each source falling back silently to the next:
//   with root: the process connector for starts and exits, and beside it
//   fanotify's exec paths to name a process that ended before its look-up;
//   without: the inotify start probe for starts and a pidfd per running row
//   for exits (past its budget of descriptors the poll ends the rest).
// The program's event loop watches each source's ReadyFd and calls
// ReadReady. While inactive (polling stopped), events are read and dropped:
// the first poll after a restart catches up, as it always did.
class CEventCapture : public IRunningObserver {
public:
    explicit CEventCapture(IProcessEventSink& sink) : m_sink(sink) {}

    void StartSources();
    // The sources, given by the caller (tests, or a choice made elsewhere).
    void AddSource(std::unique_ptr<IProcessEventSource> pSource, const std::string& strName);
    void UseConnector(std::unique_ptr<CProcConnector> pConnector);
    void UseExecPaths(std::unique_ptr<CFanotifyExecWatcher> pExecPaths);
    void UseExitWatcher(std::unique_ptr<CPidfdExitWatcher> pWatcher);
    void UseStartProbe(std::unique_ptr<CInotifyStartProbe> pProbe);

    const std::vector<IProcessEventSource*>& Sources() const { return m_vecSources; }
    // The sources in use, in words: "process connector (starts, exits)".
    const std::string& Description() const { return m_strDescription; }

    void ReadReady(IProcessEventSource& source);
    void SetActive(bool bActive);

    void RowStarted(uint32_t dwProcessId) override;
    void RowEnded(uint32_t dwProcessId) override;
    bool TakeExecsComplete() override;

private:
    void Describe(const std::string& strName);

    IProcessEventSink& m_sink;
    std::vector<std::unique_ptr<IProcessEventSource>> m_vecOwned;
    std::vector<IProcessEventSource*> m_vecSources;
    CProcConnector* m_pConnector = nullptr;
    CFanotifyExecWatcher* m_pExecPaths = nullptr;
    CPidfdExitWatcher* m_pExitWatcher = nullptr;
    CInotifyStartProbe* m_pStartProbe = nullptr;
    std::string m_strDescription;
    std::vector<SProcessEvent> m_vecEvents;
    std::string m_strSeenName;
    bool m_bActive = true;
    // An exec went by without reaching the tracker since the last poll.
    bool m_bExecMissed = false;
};
