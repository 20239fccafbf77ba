#include "app/capture/CaptureNotifiers.h"

#include <QTimer>

CCaptureNotifiers::CCaptureNotifiers(CEventCapture& capture) {
    for (IProcessEventSource* pSource : capture.Sources()) {
        auto pNotifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pSource->ReadyFd()),
                                                           QSocketNotifier::Read);
        QSocketNotifier* pRaw = pNotifier.get();
        const bool bBatched = capture.IsBatched(*pSource);
        QObject::connect(pRaw, &QSocketNotifier::activated, [&capture, pSource, pRaw, bBatched] {
            const size_t nEvents = capture.ReadReady(*pSource);
            if (bBatched && nEvents >= CEventCapture::kBusyEvents) {
                pRaw->setEnabled(false);
                QTimer::singleShot(CEventCapture::kBatchMs, Qt::PreciseTimer, pRaw,
                                   [pRaw] { pRaw->setEnabled(true); });
            }
        });
        m_vecNotifiers.push_back(std::move(pNotifier));
    }
}
