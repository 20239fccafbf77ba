#pragma once

#include <functional>
#include <memory>

#include "app/History.h"
#include "app/ProcessExitWaits.h"
#include "app/RecordingSession.h"
#include "util/ProcessSource.h"
#include "util/winproc/ProcessWaitPlatform.h"

// What a Windows recording is made of besides its window, as the Linux
// programs' is made of their process source and CKernelEventFeed: the source
// the session polls and its event feed, the exit waits (CProcessExitWaits).
// Over the system's processes the platform adds a source that reads their
// details and the waits on single processes; over a stand-in source, which
// names no real process, there is neither: the rows come from the stand-in
// alone and end by the poll.
class CWindowsRecording {
public:
    // pDetailsSource (a source over source that adds the details) and
    // pWaitPlatform go together; both null for a stand-in source.
    CWindowsRecording(IProcessSource& source, std::unique_ptr<IProcessSource> pDetailsSource,
                      std::unique_ptr<IProcessWaitPlatform> pWaitPlatform);
    CWindowsRecording(const CWindowsRecording&) = delete;
    CWindowsRecording& operator=(const CWindowsRecording&) = delete;

    // The source the session polls.
    IProcessSource& Source() const;
    // The session's options for history: each row's details kept, the file
    // saved again only after a change, and over the system's processes the
    // exit waits as the event feed, which tell fnOnEndWritten after each
    // End they write (the window's title counts change then, between polls).
    SRecordingOptions Options(const CHistory& history, std::function<void()> fnOnEndWritten);
    // The waits, which the session owns, once it made them; else null.
    const CProcessExitWaits* ExitWaits() const { return m_pExitWaits; }

private:
    IProcessSource& m_source;
    std::unique_ptr<IProcessSource> m_pDetailsSource;
    std::unique_ptr<IProcessWaitPlatform> m_pWaitPlatform;
    CProcessExitWaits* m_pExitWaits = nullptr;
};

// The recording over source with this build's platform parts where source
// is the build's own (DefaultProcessSource); defined by the Windows build.
CWindowsRecording MakeWindowsRecording(IProcessSource& source);
