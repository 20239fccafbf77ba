#include "app/capture/CaptureNotifiers.h"

CCaptureNotifiers::CCaptureNotifiers(CEventCapture& capture) {
    for (IProcessEventSource* pSource : capture.Sources()) {
        auto pNotifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pSource->ReadyFd()),
                                                           QSocketNotifier::Read);
        QObject::connect(pNotifier.get(), &QSocketNotifier::activated,
                         [&capture, pSource] { capture.ReadReady(*pSource); });
        m_vecNotifiers.push_back(std::move(pNotifier));
    }
}
