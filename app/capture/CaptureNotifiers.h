#pragma once

#include <memory>
#include <QSocketNotifier>
#include <vector>

#include "app/capture/EventCapture.h"

// Reads the capture's sources from Qt's event loop: one socket notifier per
// source (and a drain timer for a source that asks for one), for as long as
// this object lives.
class CCaptureNotifiers {
public:
    explicit CCaptureNotifiers(CEventCapture& capture);

private:
    // A source that wakes the loop only when it was read empty: read on a
    // timer instead while events flow.
    static void DrainWhileEventsFlow(CEventCapture& capture, IProcessEventSource& source,
                                     QSocketNotifier* pNotifier);

    std::vector<std::unique_ptr<QSocketNotifier>> m_vecNotifiers;
};
