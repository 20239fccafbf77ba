#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/capture/CaptureNotifiers.h"
#include "app/capture/EventCapture.h"
#include "app/HistoryTracker.h"
#include "app/RecordingSession.h"

// The kernel's process events of this machine, fed to a tracker from Qt's
// event loop: the capture with the sources this machine allows, started at
// once, and its notifiers.
class CKernelEventFeed : public IEventFeed {
public:
    // fnReport, when given, is told of lost events (once per burst); with
    // bDropRights the rights that opening the sources took and keeping them
    // does not are given up; without bEbpf the eBPF source is not tried.
    explicit CKernelEventFeed(CHistoryTracker& tracker,
                              std::function<void(const std::string&)> fnReport = nullptr,
                              bool bDropRights = false, bool bEbpf = true);
    ~CKernelEventFeed() override;
    CKernelEventFeed(const CKernelEventFeed&) = delete;
    CKernelEventFeed& operator=(const CKernelEventFeed&) = delete;

    // For SRecordingOptions::fnMakeEventFeed.
    static std::unique_ptr<IEventFeed> Make(
        CHistoryTracker& tracker, std::function<void(const std::string&)> fnReport = nullptr,
        bool bDropRights = false, bool bEbpf = true);

    void SetActive(bool bActive) override { m_capture.SetActive(bActive); }
    std::string Description() const override { return m_capture.Description(); }
    ECaptureMode CaptureMode() const override { return m_capture.CaptureMode(); }
    uint64_t LostEvents() const override { return m_capture.LostEvents(); }

private:
    CHistoryTracker& m_tracker;
    CEventCapture m_capture;
    // Made once the sources have started, so that each gets a notifier.
    std::unique_ptr<CCaptureNotifiers> m_pNotifiers;
};
