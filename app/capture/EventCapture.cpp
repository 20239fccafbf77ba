#include "app/capture/EventCapture.h"

#include <utility>

#include "util/linux/FanotifyExecWatcher.h"
#include "util/linux/InotifyStartProbe.h"
#include "util/linux/PidfdExitWatcher.h"
#include "util/linux/ProcConnector.h"

void CEventCapture::StartSources() {
    auto pConnector = std::make_unique<CProcConnector>();
    if (pConnector->IsReady()) {
        UseConnector(std::move(pConnector));
        auto pExecPaths = std::make_unique<CFanotifyExecWatcher>();
        if (pExecPaths->IsReady()) {
            UseExecPaths(std::move(pExecPaths));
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

void CEventCapture::UseExecPaths(std::unique_ptr<IProcessEventSource> pExecPaths) {
    m_pExecPaths = pExecPaths.get();
    AddSource(std::move(pExecPaths), "fanotify (exec paths)");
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

void CEventCapture::SetActive(bool bActive) {
    m_bActive = bActive;
    if (!bActive) {
        m_bExecMissed = true;
    }
}

void CEventCapture::ReadReady(IProcessEventSource& source) {
    m_vecEvents.clear();
    source.ReadReady(m_vecEvents);
    if (!m_bActive) {
        return;
    }
    if (m_vecEvents.empty()) {
        return;
    }
    // The exec paths of these starts were noted before the connector heard
    // of them; read them now, so that each start finds its own.
    if (m_pExecPaths != nullptr && &source != m_pExecPaths) {
        std::vector<SProcessEvent> vecNone;
        m_pExecPaths->ReadReady(vecNone);
    }
    for (const SProcessEvent& event : m_vecEvents) {
        if (event.eKind == SProcessEvent::kStarted) {
            const bool bSeen = m_pExecPaths != nullptr &&
                               m_pExecPaths->TakeExecPath(event.dwProcessId, m_strSeenName);
            m_sink.ProcessStarted(event.dwProcessId, bSeen ? m_strSeenName.c_str() : nullptr);
        } else if (event.eKind == SProcessEvent::kForked) {
            m_sink.ProcessForked(event.dwProcessId, event.dwParentId);
        } else {
            // A process that ended needs no second look.
            if (m_pStartProbe != nullptr) {
                m_pStartProbe->ForgetProcess(event.dwProcessId);
            }
            if (event.bHasWaitStatus) {
                m_sink.ProcessExitedWith(event.dwProcessId,
                                         SExitStatus::FromWaitStatus(event.nWaitStatus));
            } else {
                m_sink.ProcessExited(event.dwProcessId);
            }
        }
    }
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
}

bool CEventCapture::TakeExecsComplete() {
    // Only the connector reports every exec; it says when it lost some.
    const bool bLost = m_pConnector == nullptr || m_pConnector->TakeLost();
    const bool bComplete = !bLost && !m_bExecMissed && m_bActive;
    m_bExecMissed = !m_bActive;
    return bComplete;
}
