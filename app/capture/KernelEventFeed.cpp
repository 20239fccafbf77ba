/*
 * Starts the capture in the constructor, makes it the tracker's running observer, and detaches it
 * again on destruction, before the members go.
 */
#include "app/capture/KernelEventFeed.h"

#include <utility>

CKernelEventFeed::CKernelEventFeed(CHistoryTracker& tracker,
                                   std::function<void(const std::string&)> fnReport,
                                   bool bDropRights, bool bEbpf)
    : m_tracker(tracker), m_capture(tracker) {
    if (!bEbpf) {
        // An empty loader keeps StartSources from trying eBPF, so it has to be set before that
        // call.
        m_capture.SetEbpfLoader(nullptr);
    }
    m_capture.StartSources();
    if (bDropRights) {
        // Comes after StartSources, since opening the sources needs the very rights given up here.
        m_capture.DropRightsNoLongerNeeded();
    }
    m_capture.SetReport(std::move(fnReport));
    m_tracker.SetRunningObserver(&m_capture);
    m_pNotifiers = std::make_unique<CCaptureNotifiers>(m_capture);
}

CKernelEventFeed::~CKernelEventFeed() {
    // The tracker outlives the capture: it must not ask it anything more.
    m_tracker.SetRunningObserver(nullptr);
}

std::unique_ptr<IEventFeed> CKernelEventFeed::Make(CHistoryTracker& tracker,
                                                   std::function<void(const std::string&)> fnReport,
                                                   bool bDropRights, bool bEbpf) {
    return std::make_unique<CKernelEventFeed>(tracker, std::move(fnReport), bDropRights, bEbpf);
}
