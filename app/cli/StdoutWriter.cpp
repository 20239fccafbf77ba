/*
 * Passes lines on in two stages: Print pushes them into the queue, and the queue hands bytes to
 * the relay. The notifier empties what stays queued, and Print, the notifier and Finish all end in
 * AfterWrite, which keeps the notifier in step and reports the end of the output.
 */
#include "app/cli/StdoutWriter.h"

#include <poll.h>

#include <cerrno>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <utility>

CStdoutWriter::CStdoutWriter(int fd, EndFn fnOnEnd)
    : m_relay(fd),
      m_queue([this](const char* pData, size_t nSize) { return m_relay.Write(pData, nSize); }),
      m_fnOnEnd(std::move(fnOnEnd)) {
    if (!m_relay.IsReady()) {
        return;  // the first line fails with the reason
    }
    m_pNotifier = new QSocketNotifier(m_relay.InputFd(), QSocketNotifier::Write, this);
    // Enabled only while lines wait: a pipe with room is writable all the time, so the notifier
    // would spin the event loop.
    m_pNotifier->setEnabled(false);
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, this, [this] {
        m_queue.Flush();
        AfterWrite();
    });
}

CStdoutWriter::~CStdoutWriter() = default;

void CStdoutWriter::Print(const std::string& strLine) {
    m_queue.Push(strLine);
    AfterWrite();
}

void CStdoutWriter::Finish(int nTimeoutMs) {
    if (m_pNotifier != nullptr) {
        m_pNotifier->setEnabled(false);
    }
    const QDeadlineTimer deadline(nTimeoutMs);
    while (m_relay.IsReady() && m_queue.HasPending() && m_queue.State() == COutputQueue::kOpen) {
        const qint64 nLeftMs = deadline.remainingTime();
        pollfd writable{m_relay.InputFd(), POLLOUT, 0};
        if (nLeftMs <= 0 || (poll(&writable, 1, static_cast<int>(nLeftMs)) < 0 && errno != EINTR)) {
            break;
        }
        m_queue.Flush();
    }
    m_queue.DropPending();
    // Both stages share one limit: of 200 ms with 150 spent above, the relay gets 50.
    m_relay.Finish(static_cast<int>(deadline.remainingTime()));
    m_bFinished = true;
    AfterWrite();
}

uint64_t CStdoutWriter::DroppedLines() const {
    // Lines lost to a failed output are not the reader's slowness.
    const bool bSlow =
        m_bFinished && m_queue.State() == COutputQueue::kOpen && m_relay.Error() == 0;
    return m_queue.DroppedLines() + (bSlow ? m_relay.UnwrittenLines() : 0);
}

void CStdoutWriter::AfterWrite() {
    if (m_pNotifier != nullptr && !m_bFinished) {
        m_pNotifier->setEnabled(m_queue.HasPending());
    }
    if (m_queue.State() != COutputQueue::kOpen && !m_bEndReported) {
        // Set before the call, so a callback that prints cannot be called again from here.
        m_bEndReported = true;
        if (m_fnOnEnd) {
            m_fnOnEnd(m_queue);
        }
    }
}
