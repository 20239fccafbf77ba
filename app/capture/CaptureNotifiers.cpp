/*
 * Connects each capture source's descriptor to Qt's event loop, so that readiness leads to
 * CEventCapture::ReadReady. A source with a drain period alternates between wake-ups and a timer;
 * the others are read per wake-up, with a pause after a busy read if they are batched. The
 * handlers hold references to the capture and its sources, which must outlive this object.
 */
#include "app/capture/CaptureNotifiers.h"

#include <QTimer>

CCaptureNotifiers::CCaptureNotifiers(CEventCapture& capture) {
    for (IProcessEventSource* pSource : capture.Sources()) {
        auto pNotifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pSource->ReadyFd()),
                                                           QSocketNotifier::Read);
        QSocketNotifier* pRaw = pNotifier.get();
        if (pSource->DrainPeriodMs() > 0) {
            DrainWhileEventsFlow(capture, *pSource, pRaw);
            m_vecNotifiers.push_back(std::move(pNotifier));
            continue;
        }
        const bool bBatched = capture.IsBatched(*pSource);
        QObject::connect(pRaw, &QSocketNotifier::activated, [&capture, pSource, pRaw, bBatched] {
            const size_t nEvents = capture.ReadReady(*pSource);
            if (bBatched && nEvents >= CEventCapture::kBusyEvents) {
                // While the notifier is off, events queue up and are taken by one later read
                // instead of a wake-up each. Passing pRaw as the timer's context drops the
                // callback if the notifier is destroyed first.
                pRaw->setEnabled(false);
                QTimer::singleShot(CEventCapture::kBatchMs, Qt::PreciseTimer, pRaw,
                                   [pRaw] { pRaw->setEnabled(true); });
            }
        });
        m_vecNotifiers.push_back(std::move(pNotifier));
    }
}

void CCaptureNotifiers::DrainWhileEventsFlow(CEventCapture& capture, IProcessEventSource& source,
                                             QSocketNotifier* pNotifier) {
    // The wake-up reads, then the timer reads while each read finds
    // events; the first read that finds none hands back to wake-ups and
    // reads once more, for what came before the source heard of it.
    auto pTimer = new QTimer(pNotifier);
    // Single shot, so a further read is scheduled only by a round that found events.
    pTimer->setSingleShot(true);
    pTimer->setTimerType(Qt::PreciseTimer);
    pTimer->setInterval(source.DrainPeriodMs());
    auto fnDrain = [&capture, &source, pNotifier, pTimer](bool bFromTimer) {
        size_t nEvents = capture.ReadReady(source);
        // A wake-up that finds nothing skips both branches and leaves the notifier on. A timer
        // round reading 0 turns draining off and reads again: another 0 re-enables the notifier,
        // while 2 events go on below, where draining is turned back on and the timer restarted.
        if (nEvents == 0 && bFromTimer) {
            source.SetDraining(false);
            nEvents = capture.ReadReady(source);
            if (nEvents == 0) {
                pNotifier->setEnabled(true);
                return;
            }
        }
        if (nEvents != 0) {
            source.SetDraining(true);
            pNotifier->setEnabled(false);
            pTimer->start();
        }
    };
    QObject::connect(pNotifier, &QSocketNotifier::activated, [fnDrain] { fnDrain(false); });
    QObject::connect(pTimer, &QTimer::timeout, [fnDrain] { fnDrain(true); });
}
