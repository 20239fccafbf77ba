#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/CaptureStatus.h"
#include "app/ProcessEventSink.h"
#include "util/linux/ProcessEventSource.h"
#include "util/linux/ProcfsStat.h"

// Event-driven capture on Linux, between the polls of the history tracker:
// takes the kernel's process events from the sources this machine allows
// and hands them to the tracker as they come, so that short-lived processes
// and exec chains are recorded and ends are written at once.
//
// StartSources picks, each source falling back silently to the next:
//   with root (or CAP_BPF and CAP_PERFMON): the eBPF source, which takes
//   the connector's role and names each exec itself;
//   with root: the process connector for starts and exits, and beside it
//   fanotify's exec paths to name a process that ended before its look-up,
//   each checked against what taskstats says the process ran at its end;
//   without: the inotify start probe for starts and a pidfd per running row
//   for exits (past its budget of descriptors the poll ends the rest).
// The program's event loop watches each source's ReadyFd and calls
// ReadReady. Each source is held through IProcessEventSource, in the role it
// was given (Use...), and asked what that role needs: a source that reports
// every exec (TakeLost, CommandName), one of exec paths (TakeExecPath,
// ForgetProcess, OnPoll), one that watches the running rows (WatchProcess,
// UnwatchProcess), one that would look at an ended process again
// (ForgetProcess). While inactive (polling stopped), events are read and
// dropped: the first poll after a restart catches up, as it always did.
//
// With the connector, the polls list nothing while it reports everything:
// a listing of every name comes first, after lost events and after a
// restart; every kPollsPerReconciliation polls a listing that reads only
// new ids checks that the events missed nothing (the tracker counts what it
// finds). A process forked and still running its parent's program at a
// poll is recorded then, as the poll would have seen it.
//
// Without the connector the polls list nothing either while the start
// probe has looked at every new id and every running row's exit is
// watched; otherwise (ids passed over, a pidfd declined) every poll lists
// every name, as without events. Since the probe sees an exec under an old
// id only for a process it found recently, the reconciliation every
// kPollsPerReconciliation polls then reads every name. A started process
// gone before its look-up is named by its exec's path where that agrees
// with what the kernel says it ran (a failed exec leaves the path of a
// program that never ran), else by its command name in brackets ("[name]"),
// which is no path.
class CEventCapture : public IRunningObserver {
public:
    explicit CEventCapture(IProcessEventSink& sink);

    void StartSources();
    // What loads the eBPF source: a source, or null when the kernel refused
    // it. StartSources tries it first and falls back silently when it
    // fails; an empty loader (--no-ebpf) is not tried.
    using EbpfLoader = std::function<std::unique_ptr<IProcessEventSource>()>;
    void SetEbpfLoader(EbpfLoader fnLoad) { m_fnLoadEbpf = std::move(fnLoad); }
    static std::unique_ptr<IProcessEventSource> LoadEbpf();
    // The sources, given by the caller (tests, or a choice made elsewhere).
    void AddSource(std::unique_ptr<IProcessEventSource> pSource, const std::string& strName);
    // Every exec and exit of the machine (the process connector).
    void UseConnector(std::unique_ptr<IProcessEventSource> pConnector);
    // Every exec, fork and exit of the machine taken in the kernel, each
    // exec with its path and details (eBPF): the connector's role.
    void UseKernelRecord(std::unique_ptr<IProcessEventSource> pRecord);
    // The program paths of execs, no events (fanotify).
    void UseExecPaths(std::unique_ptr<IProcessEventSource> pExecPaths);
    // What each ended process ran, no events (taskstats): the witness an
    // exec path must agree with to name a process gone before its look-up.
    void UseEndedPrograms(std::unique_ptr<IProcessEventSource> pEnds);
    // The exits of the running rows (a pidfd each).
    void UseExitWatcher(std::unique_ptr<IProcessEventSource> pWatcher);
    // Starts found by probing after a program file was opened (inotify).
    void UseStartProbe(std::unique_ptr<IProcessEventSource> pProbe);

    // Gives up the rights that opening the sources took and keeping them
    // does not (CAP_NET_ADMIN once the connector listens; CAP_SYS_ADMIN when
    // fanotify, which marks each new mount, is not in use), for the calling
    // thread and those it starts later.
    void DropRightsNoLongerNeeded() const;

    // The sources the event loop watches (fanotify is read with the
    // connector instead).
    const std::vector<IProcessEventSource*>& Sources() const { return m_vecSources; }
    // A source that, once a read gave kBusyEvents or more, is read again
    // only kBatchMs later: under load each read then takes what came
    // meanwhile at once, instead of a wake-up per event; a quiet machine
    // pays no timer for it.
    bool IsBatched(const IProcessEventSource& source) const { return &source == m_pConnector; }
    static constexpr int kBatchMs = 2;
    static constexpr size_t kBusyEvents = 3;
    // The sources in use, in words: "process connector (starts, exits)".
    const std::string& Description() const { return m_strDescription; }
    // The same by the roles filled.
    ECaptureMode CaptureMode() const;
    // The events the connector's role lost so far.
    uint64_t LostEvents() const { return m_nLostTotal; }

    // Reads what the source has; how many events that was.
    size_t ReadReady(IProcessEventSource& source);
    void SetActive(bool bActive);

    void RowStarted(uint32_t dwProcessId) override;
    void RowEnded(uint32_t dwProcessId) override;
    EListing TakeListing() override;
    bool NameWhenGone(uint32_t dwProcessId, std::string& strName) override;
    void RowIsCopyOfParent(uint32_t dwProcessId) override;

    // Told once per burst of lost events, when it is over, in words.
    void SetReport(std::function<void(const std::string&)> fnReport) {
        m_fnReport = std::move(fnReport);
    }

    // 5 s at the default period: a twentieth of the plain poll's listings.
    static constexpr uint32_t kPollsPerReconciliation = 20;
    // Forked processes kept for the next poll; past this the poll lists
    // every process instead.
    static constexpr size_t kMostForked = 4096;

    // Where the fields of /proc/PID/stat come from (tests give their own).
    using StatReader = std::function<bool(uint32_t, SProcStat&)>;
    void SetStatReader(StatReader fnReadStat) { m_fnReadStat = std::move(fnReadStat); }
    // The rows first seen as copies of their parents, looked at again while
    // young (tests).
    size_t WatchedCopies() const { return m_vecCopies.size(); }
    // Copies looked at again at most, and for how many polls (after which
    // the reconciliation's listing looks at every name).
    static constexpr size_t kMostCopies = 1024;
    static constexpr uint32_t kPollsWatchingACopy = kPollsPerReconciliation;

private:
    void Describe(const std::string& strName);
    // Hands on what the sources hold already, before a listing judges the
    // running rows.
    void ReadQueuedEvents();
    void NoteLost(uint64_t nLost);
    // Without the connector, the command name of each row first seen as a
    // copy of its parent is read again at the next polls: no source would
    // tell of its exec under the same id.
    void LookAtCopiesAgain();

    IProcessEventSink& m_sink;
    std::vector<std::unique_ptr<IProcessEventSource>> m_vecOwned;
    std::vector<IProcessEventSource*> m_vecSources;
    IProcessEventSource* m_pConnector = nullptr;
    IProcessEventSource* m_pExecPaths = nullptr;
    IProcessEventSource* m_pEndedPrograms = nullptr;
    IProcessEventSource* m_pExitWatcher = nullptr;
    IProcessEventSource* m_pStartProbe = nullptr;
    std::string m_strDescription;
    EbpfLoader m_fnLoadEbpf = &CEventCapture::LoadEbpf;
    std::vector<SProcessEvent> m_vecEvents;
    bool m_bActive = true;
    // An exec may have gone by without reaching the tracker since the last
    // poll (at the start: every exec before it).
    bool m_bExecMissed = true;
    uint32_t m_nPollsSinceListing = 0;
    uint64_t m_nLostInBurst = 0;
    uint64_t m_nLostTotal = 0;
    std::function<void(const std::string&)> m_fnReport;
    // Forked since the last poll, and neither exec'd nor ended.
    std::unordered_set<uint32_t> m_setForked;
    // Recorded at a poll as copies of their parents: their exec, if any, is
    // a new program even under the parent's name.
    std::unordered_set<uint32_t> m_setForkCopies;
    std::vector<uint32_t> m_vecForked;
    StatReader m_fnReadStat;
    // A row seen as a copy of its parent: the process (its start time tells
    // a later one under the same id) and the command name it had then.
    struct SCopy {
        uint32_t dwProcessId;
        uint64_t nStartTime;
        std::string strCommand;
        uint32_t nPollsLeft;
    };
    std::vector<SCopy> m_vecCopies;
    std::vector<uint32_t> m_vecExeced;
};
