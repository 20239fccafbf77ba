#include "app/capture/EventCapture.h"

#include <utility>

#include "util/linux/InotifyStartProbe.h"
#include "util/linux/ProcConnector.h"

void CEventCapture::StartSources() {
    auto pConnector = std::make_unique<CProcConnector>();
    if (pConnector->IsReady()) {
        AddSource(std::move(pConnector), "process connector (starts, exits)");
        m_bExecEvents = true;
        return;
    }
    auto pProbe = std::make_unique<CInotifyStartProbe>();
    if (pProbe->IsReady()) {
        AddSource(std::move(pProbe), "inotify start probe (starts)");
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

void CEventCapture::UseExitWatcher(std::unique_ptr<CPidfdExitWatcher> pWatcher) {
    m_pExitWatcher = pWatcher.get();
    AddSource(std::move(pWatcher), "pidfd (exits)");
}

void CEventCapture::Describe(const std::string& strName) {
    if (!m_strDescription.empty()) {
        m_strDescription += ", ";
    }
    m_strDescription += strName;
}

void CEventCapture::ReadReady(IProcessEventSource& source) {
    m_vecEvents.clear();
    source.ReadReady(m_vecEvents);
    if (!m_bActive) {
        return;
    }
    for (const SProcessEvent& event : m_vecEvents) {
        if (event.eKind == SProcessEvent::kStarted) {
            m_sink.ProcessStarted(event.dwProcessId);
        } else {
            m_sink.ProcessExited(event.dwProcessId);
        }
    }
}

void CEventCapture::RowStarted(uint32_t dwProcessId) {
    if (m_pExitWatcher != nullptr) {
        m_pExitWatcher->Watch(static_cast<pid_t>(dwProcessId));
    }
}

void CEventCapture::RowEnded(uint32_t dwProcessId) {
    if (m_pExitWatcher != nullptr) {
        m_pExitWatcher->Unwatch(static_cast<pid_t>(dwProcessId));
    }
}
