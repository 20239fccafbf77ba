/*
 * Picks the source a session polls and fills in the options it runs with. The exit waits are made
 * later, when the session calls the factory stored in those options, and they use the wait
 * platform owned here.
 */
#include "app/WindowsRecording.h"

#include <utility>

CWindowsRecording::CWindowsRecording(IProcessSource& source,
                                     std::unique_ptr<IProcessSource> pDetailsSource,
                                     std::unique_ptr<IProcessWaitPlatform> pWaitPlatform)
    : m_source(source),
      m_pDetailsSource(std::move(pDetailsSource)),
      m_pWaitPlatform(std::move(pWaitPlatform)) {}

IProcessSource& CWindowsRecording::Source() const {
    return m_pDetailsSource ? *m_pDetailsSource : m_source;
}

SRecordingOptions CWindowsRecording::Options(const CHistory& history,
                                             std::function<void()> fnOnEndWritten) {
    SRecordingOptions options;
    // Holds history by reference, so history must outlive the options and whatever copies them.
    options.fnChangeCount = [&history] { return history.ChangeCount(); };
    options.bKeepDetails = true;
    if (m_pWaitPlatform) {
        // The factory captures this, so the object must stay in place until the session has called
        // it.
        options.fnMakeEventFeed = [this, fnOnEndWritten =
                                             std::move(fnOnEndWritten)](CHistoryTracker& tracker) {
            auto pWaits = std::make_unique<CProcessExitWaits>(tracker, *m_pWaitPlatform);
            pWaits->SetOnEndWritten(fnOnEndWritten);
            // Taken before the move below, which hands ownership to the caller and empties pWaits.
            m_pExitWaits = pWaits.get();
            return std::unique_ptr<IEventFeed>(std::move(pWaits));
        };
    }
    return options;
}
