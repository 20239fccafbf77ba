#include "app/capture/EventCapture.h"

#include <algorithm>
#include <utility>

#include "util/linux/Capabilities.h"
#include "util/linux/EbpfProcessSource.h"
#include "util/linux/FanotifyExecWatcher.h"
#include "util/linux/InotifyStartProbe.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcCommandName.h"
#include "util/linux/ProcConnector.h"
#include "util/linux/TaskstatsEnds.h"

CEventCapture::CEventCapture(IProcessEventSink& sink)
    : m_sink(sink), m_fnReadStat(ReadProcessStat) {}

std::unique_ptr<IProcessEventSource> CEventCapture::LoadEbpf() {
    auto pSource = std::make_unique<CEbpfProcessSource>();
    if (!pSource->IsReady()) {
        return nullptr;
    }
    return pSource;
}

void CEventCapture::StartSources() {
    if (m_fnLoadEbpf) {
        auto pRecord = m_fnLoadEbpf();
        if (pRecord != nullptr) {
            UseKernelRecord(std::move(pRecord));
            return;
        }
    }
    auto pConnector = std::make_unique<CProcConnector>();
    if (pConnector->IsReady()) {
        UseConnector(std::move(pConnector));
        auto pExecPaths = std::make_unique<CFanotifyExecWatcher>();
        if (pExecPaths->IsReady()) {
            UseExecPaths(std::move(pExecPaths));
        }
        auto pEnds = std::make_unique<CTaskstatsEnds>();
        if (pEnds->IsReady()) {
            UseEndedPrograms(std::move(pEnds));
        }
        return;
    }
    auto pProbe = std::make_unique<CInotifyStartProbe>();
    if (pProbe->IsReady()) {
        UseStartProbe(std::move(pProbe));
    }
    auto pWatcher = std::make_unique<CPidfdExitWatcher>();
    if (pWatcher->IsReady()) {
        UseExitWatcher(std::move(pWatcher));
    }
}

void CEventCapture::DropRightsNoLongerNeeded() const {
    if (m_pConnector != nullptr) {
        // Loading the eBPF program took CAP_BPF and CAP_PERFMON; its ring
        // buffer is read without them.
        DropCapabilities({kCapabilityNetAdmin, kCapabilityBpf, kCapabilityPerfmon});
    }
    if (m_pExecPaths == nullptr) {
        DropCapabilities({kCapabilitySysAdmin});
    }
}

void CEventCapture::AddSource(std::unique_ptr<IProcessEventSource> pSource,
                              const std::string& strName) {
    m_vecSources.push_back(pSource.get());
    m_vecOwned.push_back(std::move(pSource));
    Describe(strName);
}

void CEventCapture::UseConnector(std::unique_ptr<IProcessEventSource> pConnector) {
    m_pConnector = pConnector.get();
    AddSource(std::move(pConnector), "process connector (starts, exits)");
}

void CEventCapture::UseKernelRecord(std::unique_ptr<IProcessEventSource> pRecord) {
    m_pConnector = pRecord.get();
    AddSource(std::move(pRecord), "eBPF (starts, exits, details)");
}

void CEventCapture::UseExecPaths(std::unique_ptr<IProcessEventSource> pExecPaths) {
    // Read only when the connector reports execs or ends, which is when its
    // paths are needed: a notifier of its own would wake the program once
    // more per exec for nothing.
    m_pExecPaths = pExecPaths.get();
    m_vecOwned.push_back(std::move(pExecPaths));
    Describe("fanotify (exec paths)");
}

void CEventCapture::UseEndedPrograms(std::unique_ptr<IProcessEventSource> pEnds) {
    // Read with the connector too: a process it reports gone has its record
    // queued by then.
    m_pEndedPrograms = pEnds.get();
    m_vecOwned.push_back(std::move(pEnds));
    Describe("taskstats (programs at their end)");
}

void CEventCapture::UseExitWatcher(std::unique_ptr<IProcessEventSource> pWatcher) {
    m_pExitWatcher = pWatcher.get();
    AddSource(std::move(pWatcher), "pidfd (exits)");
}

void CEventCapture::UseStartProbe(std::unique_ptr<IProcessEventSource> pProbe) {
    m_pStartProbe = pProbe.get();
    AddSource(std::move(pProbe), "inotify start probe (starts)");
}

void CEventCapture::Describe(const std::string& strName) {
    if (!m_strDescription.empty()) {
        m_strDescription += ", ";
    }
    m_strDescription += strName;
}

ECaptureMode CEventCapture::CaptureMode() const {
    if (m_pConnector != nullptr) {
        return ECaptureMode::kKernelEvents;
    }
    if (m_pStartProbe != nullptr) {
        return ECaptureMode::kStartProbe;
    }
    return m_pExitWatcher != nullptr ? ECaptureMode::kExitWatch : ECaptureMode::kPollOnly;
}

void CEventCapture::SetActive(bool bActive) {
    m_bActive = bActive;
    if (!bActive) {
        m_bExecMissed = true;
        m_setForked.clear();
        m_setForkCopies.clear();
        m_vecCopies.clear();
    }
}

size_t CEventCapture::ReadReady(IProcessEventSource& source) {
    m_vecEvents.clear();
    source.ReadReady(m_vecEvents);
    if (!m_bActive || m_vecEvents.empty()) {
        return m_vecEvents.size();
    }
    // The exec paths of these starts were noted before the connector heard
    // of them, as were those of failed execs of the processes that ended:
    // read them now, so that each start finds its own and each end forgets
    // what is left. Forks alone need none.
    const bool bExecsOrEnds = std::any_of(
        m_vecEvents.begin(), m_vecEvents.end(),
        [](const SProcessEvent& event) { return event.eKind != SProcessEvent::kForked; });
    if (bExecsOrEnds) {
        std::vector<SProcessEvent> vecNone;
        for (IProcessEventSource* pNoted : {m_pExecPaths, m_pEndedPrograms}) {
            if (pNoted != nullptr && &source != pNoted) {
                pNoted->ReadReady(vecNone);
            }
        }
    }
    for (const SProcessEvent& event : m_vecEvents) {
        switch (event.eKind) {
            case SProcessEvent::kForked:
                if (m_setForked.size() < kMostForked) {
                    m_setForked.insert(event.dwProcessId);
                } else {
                    m_bExecMissed = true;  // the listing finds the rest
                }
                m_sink.ProcessForked(event.dwProcessId, event.dwParentId);
                break;
            case SProcessEvent::kStarted:
                m_setForked.erase(event.dwProcessId);
                // The exec's path is named only when the process is gone
                // before its look-up (NameWhenGone); then it is dropped.
                if (event.pExec != nullptr) {
                    m_sink.ProcessExecRecorded(event.dwProcessId, *event.pExec,
                                               m_setForkCopies.erase(event.dwProcessId) != 0);
                } else if (m_setForkCopies.erase(event.dwProcessId) != 0) {
                    m_sink.ProcessExecedAfterFork(event.dwProcessId);
                } else {
                    m_sink.ProcessStarted(event.dwProcessId, nullptr);
                }
                if (m_pExecPaths != nullptr) {
                    m_pExecPaths->ForgetProcess(event.dwProcessId);
                }
                break;
            case SProcessEvent::kExited:
                m_setForked.erase(event.dwProcessId);
                m_setForkCopies.erase(event.dwProcessId);
                // A process that ended needs no second look, and a path its
                // failed exec left names nothing.
                if (m_pStartProbe != nullptr) {
                    m_pStartProbe->ForgetProcess(event.dwProcessId);
                }
                for (IProcessEventSource* pNoted : {m_pExecPaths, m_pEndedPrograms}) {
                    if (pNoted != nullptr) {
                        pNoted->ForgetProcess(event.dwProcessId);
                    }
                }
                if (event.bHasWaitStatus) {
                    m_sink.ProcessExitedWith(event.dwProcessId,
                                             SExitStatus::FromWaitStatus(event.nWaitStatus));
                } else {
                    m_sink.ProcessExited(event.dwProcessId);
                }
                break;
        }
    }
    return m_vecEvents.size();
}

void CEventCapture::RowStarted(uint32_t dwProcessId) {
    if (m_pExitWatcher != nullptr) {
        m_pExitWatcher->WatchProcess(dwProcessId);
    }
}

void CEventCapture::RowEnded(uint32_t dwProcessId) {
    if (m_pExitWatcher != nullptr) {
        m_pExitWatcher->UnwatchProcess(dwProcessId);
    }
    const auto it =
        std::find_if(m_vecCopies.begin(), m_vecCopies.end(),
                     [dwProcessId](const SCopy& copy) { return copy.dwProcessId == dwProcessId; });
    if (it != m_vecCopies.end()) {
        m_vecCopies.erase(it);
    }
}

void CEventCapture::RowIsCopyOfParent(uint32_t dwProcessId) {
    // The connector reports every exec; the probe sees one under an old id
    // only for a while after it found the process, and a listing not at all
    // until the reconciliation.
    SProcStat stat;
    if (m_pConnector != nullptr || !m_bActive || !m_fnReadStat(dwProcessId, stat) ||
        stat.IsKernelThread() || stat.HasEnded()) {
        return;
    }
    if (m_vecCopies.size() >= kMostCopies) {
        m_vecCopies.erase(m_vecCopies.begin());  // the reconciliation finds its exec
    }
    m_vecCopies.push_back({dwProcessId, stat.m_nStartTime, stat.m_strCommand, kPollsWatchingACopy});
}

void CEventCapture::LookAtCopiesAgain() {
    // Each exec found ends the copy's row (RowEnded), which changes the
    // list: the ids are taken first.
    m_vecExeced.clear();
    for (auto it = m_vecCopies.begin(); it != m_vecCopies.end();) {
        // An exec'd program that has ended since still gets its row, named
        // by its command name until it is reaped.
        SProcStat stat;
        const bool bSame =
            m_fnReadStat(it->dwProcessId, stat) && stat.m_nStartTime == it->nStartTime;
        if (bSame && stat.m_strCommand != it->strCommand) {
            m_vecExeced.push_back(it->dwProcessId);
        }
        // Gone (its end is the exit watcher's or the poll's), exec'd, or
        // old enough for the reconciliation.
        if (!bSame || stat.m_strCommand != it->strCommand || --it->nPollsLeft == 0) {
            it = m_vecCopies.erase(it);
        } else {
            ++it;
        }
    }
    for (const uint32_t dwProcessId : m_vecExeced) {
        m_sink.ProcessExecedAfterFork(dwProcessId);
    }
}

IRunningObserver::EListing CEventCapture::TakeListing() {
    // The processes forked since the last poll that still run their
    // parent's program: a poll would see them now, so they are recorded now.
    if (m_bActive && !m_setForked.empty()) {
        m_vecForked.assign(m_setForked.begin(), m_setForked.end());
        m_setForked.clear();
        if (m_setForkCopies.size() + m_vecForked.size() > kMostForked) {
            m_setForkCopies.clear();
        }
        for (const uint32_t dwProcessId : m_vecForked) {
            m_sink.ProcessStarted(dwProcessId, nullptr);
            m_setForkCopies.insert(dwProcessId);
        }
    }
    for (IProcessEventSource* pNoted : {m_pExecPaths, m_pEndedPrograms}) {
        if (pNoted != nullptr) {
            pNoted->OnPoll();
        }
    }
    if (m_bActive && !m_vecCopies.empty()) {
        LookAtCopiesAgain();
    }
    // Only the connector reports every exec; it says when it lost some (a
    // source that cannot tell vouches for nothing, and reports nothing).
    const uint64_t nLost =
        m_pConnector != nullptr ? m_pConnector->TakeLost() : IProcessEventSource::kLossUnknown;
    NoteLost(nLost == IProcessEventSource::kLossUnknown ? 0 : nLost);
    // Lost exec paths: the processes they named are listed again.
    const bool bPathsLost = m_pExecPaths != nullptr && m_pExecPaths->TakeLost() != 0;
    // Without the connector the probe vouches for the new ids and the
    // pidfds for the ends of the running rows (both asked at every poll,
    // which is what their answers cover). An exec under an old id is seen
    // by the probe only for a process it found recently: the others are
    // left to the reconciliation, which reads every name.
    const bool bEveryIdSeen = m_pStartProbe != nullptr && m_pStartProbe->TakeEveryIdSeen();
    const bool bEveryEndWatched = m_pExitWatcher != nullptr && m_pExitWatcher->WatchesEveryOne();
    const bool bEventsComplete =
        m_pConnector != nullptr ? nLost == 0 && !bPathsLost : bEveryIdSeen && bEveryEndWatched;
    const bool bComplete = bEventsComplete && !m_bExecMissed && m_bActive;
    m_bExecMissed = !m_bActive;
    if (!bComplete) {
        m_nPollsSinceListing = 0;
        ReadQueuedEvents();
        return EListing::kEveryName;
    }
    if (++m_nPollsSinceListing >= kPollsPerReconciliation) {
        m_nPollsSinceListing = 0;
        ReadQueuedEvents();
        return m_pConnector != nullptr ? EListing::kNewIdsOnly : EListing::kEveryNameChecking;
    }
    return EListing::kNone;
}

void CEventCapture::ReadQueuedEvents() {
    // An exit already queued would otherwise lose to the listing, which
    // ends the row without its status; a few rounds at most, as a machine
    // busy forking never empties the queues.
    constexpr int kMostRounds = 8;
    if (!m_bActive) {
        return;
    }
    for (IProcessEventSource* pSource : m_vecSources) {
        for (int nRound = 0; nRound < kMostRounds && ReadReady(*pSource) != 0; ++nRound) {
        }
    }
}

void CEventCapture::NoteLost(uint64_t nLost) {
    if (nLost != 0) {
        m_nLostInBurst += nLost;
        m_nLostTotal += nLost;
        return;
    }
    // A poll without a loss ends the burst: one note for all of it.
    if (m_nLostInBurst != 0 && m_fnReport) {
        m_fnReport(LostEventsText(m_nLostInBurst));
    }
    m_nLostInBurst = 0;
}

bool CEventCapture::NameWhenGone(uint32_t dwProcessId, std::string& strName) {
    // What the kernel says the process ran: its record at its end (taken
    // once the records queued so far are read: the newest of a reused id
    // wins), else the command name it has until it is reaped.
    SExecWitness witness;
    std::string strCommand;
    bool bKernelThread = false;
    const bool bRead = ReadCommandName(dwProcessId, strCommand, &bKernelThread);
    bool bEnded = false;
    if (!bKernelThread && m_pEndedPrograms != nullptr) {
        std::vector<SProcessEvent> vecNone;
        m_pEndedPrograms->ReadReady(vecNone);
        bEnded = m_pEndedPrograms->TakeEndedProgram(dwProcessId, witness);
    }
    if (!bEnded && bRead) {
        witness.bHasCommand = true;
        witness.strCommand = strCommand;
    } else if (bEnded && !bRead) {
        strCommand = witness.strCommand;
    }
    // A name the process set for itself since its exec says nothing of the
    // program; it is the name it chose, marked as such.
    std::string strSet;
    const bool bSet = m_pConnector != nullptr && m_pConnector->CommandName(dwProcessId, strSet);
    if (bSet) {
        witness.bHasCommand = false;
        strCommand = strSet;
    }
    if (!bKernelThread && m_pExecPaths != nullptr &&
        m_pExecPaths->TakeExecPath(dwProcessId, witness, strName)) {
        return true;
    }
    // The command name, marked, as it is no path. A kernel thread (the
    // connector reports its fork, the probe its new id) runs no program and
    // gets no row, as a listing gives it none.
    if (bKernelThread || (!bRead && !bEnded && !bSet)) {
        // Gone, or a kernel thread: it runs no later program, and the probe
        // need not report it again (each report would look it up anew).
        if (m_pStartProbe != nullptr) {
            m_pStartProbe->ForgetProcess(dwProcessId);
        }
        return false;
    }
    strName = "[" + strCommand + "]";
    return true;
}
