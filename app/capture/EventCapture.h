#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessEventSink.h"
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
// ReadReady. Each source is held through IProcessEventSource, in the role it
// was given (Use...), and asked what that role needs: a source that reports
// every exec (TakeLost), one of exec paths (TakeExecPath), one that watches
// the running rows (WatchProcess, UnwatchProcess), one that would look at an
// ended process again (ForgetProcess). While inactive (polling stopped), events are read and
// dropped: the first poll after a restart catches up, as it always did.
class CEventCapture : public IRunningObserver {
public:
    explicit CEventCapture(IProcessEventSink& sink) : m_sink(sink) {}

    void StartSources();
    // The sources, given by the caller (tests, or a choice made elsewhere).
    void AddSource(std::unique_ptr<IProcessEventSource> pSource, const std::string& strName);
    // Every exec and exit of the machine (the process connector).
    void UseConnector(std::unique_ptr<IProcessEventSource> pConnector);
    // The program paths of execs, no events (fanotify).
    void UseExecPaths(std::unique_ptr<IProcessEventSource> pExecPaths);
    // The exits of the running rows (a pidfd each).
    void UseExitWatcher(std::unique_ptr<IProcessEventSource> pWatcher);
    // Starts found by probing after a program file was opened (inotify).
    void UseStartProbe(std::unique_ptr<IProcessEventSource> pProbe);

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
    IProcessEventSource* m_pConnector = nullptr;
    IProcessEventSource* m_pExecPaths = nullptr;
    IProcessEventSource* m_pExitWatcher = nullptr;
    IProcessEventSource* m_pStartProbe = nullptr;
    std::string m_strDescription;
    std::vector<SProcessEvent> m_vecEvents;
    std::string m_strSeenName;
    bool m_bActive = true;
    // An exec went by without reaching the tracker since the last poll.
    bool m_bExecMissed = false;
};
