#pragma once

#include <memory>
#include <QSocketNotifier>
#include <vector>

#include "app/capture/EventCapture.h"

// Reads the capture's sources from Qt's event loop: one socket notifier per
// source, for as long as this object lives.
class CCaptureNotifiers {
public:
    explicit CCaptureNotifiers(CEventCapture& capture);

private:
    std::vector<std::unique_ptr<QSocketNotifier>> m_vecNotifiers;
};
