#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessEventSink.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcessEventSource.h"

// Event-driven capture on Linux, between the polls of the history tracker:
// takes the kernel's process events from the sources this machine allows
// and hands them to the tracker as they come, so that short-lived processes
// and exec chains are recorded and ends are written at once.
//
// StartSources picks, each source falling back silently to the next:
//   starts and exits: the process connector (root / CAP_NET_ADMIN);
//   otherwise starts: the inotify start probe (no privilege needed), and
//   exits: a pidfd per running row (no privilege needed; past its budget of
//   descriptors the poll ends the rest).
// The program's event loop watches each source's ReadyFd and calls
// ReadReady. While inactive (polling stopped), events are read and dropped:
// the first poll after a restart catches up, as it always did.
class CEventCapture : public IRunningObserver {
public:
    explicit CEventCapture(IProcessEventSink& sink) : m_sink(sink) {}

    void StartSources();
    // A source of the caller's, for tests and for sources chosen elsewhere.
    void AddSource(std::unique_ptr<IProcessEventSource> pSource, const std::string& strName);
    // Exits by pidfd, for every row the tracker reports as started.
    void UseExitWatcher(std::unique_ptr<CPidfdExitWatcher> pWatcher);

    const std::vector<IProcessEventSource*>& Sources() const { return m_vecSources; }
    // The sources in use, in words: "process connector (starts, exits)".
    const std::string& Description() const { return m_strDescription; }
    bool HasExecEvents() const { return m_bExecEvents; }

    void ReadReady(IProcessEventSource& source);
    void SetActive(bool bActive) { m_bActive = bActive; }

    void RowStarted(uint32_t dwProcessId) override;
    void RowEnded(uint32_t dwProcessId) override;

private:
    void Describe(const std::string& strName);

    IProcessEventSink& m_sink;
    std::vector<std::unique_ptr<IProcessEventSource>> m_vecOwned;
    std::vector<IProcessEventSource*> m_vecSources;
    CPidfdExitWatcher* m_pExitWatcher = nullptr;
    std::string m_strDescription;
    std::vector<SProcessEvent> m_vecEvents;
    bool m_bActive = true;
    bool m_bExecEvents = false;
};
