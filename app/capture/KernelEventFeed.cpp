#include "app/capture/KernelEventFeed.h"

CKernelEventFeed::CKernelEventFeed(CHistoryTracker& tracker)
    : m_tracker(tracker), m_capture(tracker) {
    m_capture.StartSources();
    m_tracker.SetRunningObserver(&m_capture);
    m_pNotifiers = std::make_unique<CCaptureNotifiers>(m_capture);
}

CKernelEventFeed::~CKernelEventFeed() {
    // The tracker outlives the capture: it must not ask it anything more.
    m_tracker.SetRunningObserver(nullptr);
}

std::unique_ptr<IEventFeed> CKernelEventFeed::Make(CHistoryTracker& tracker) {
    return std::make_unique<CKernelEventFeed>(tracker);
}
