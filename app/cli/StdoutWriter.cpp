#include "app/cli/StdoutWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <utility>

CStdoutWriter::CStdoutWriter(int fd, EndFn fnOnEnd)
    : m_nFd(fd),
      m_nOldFlags(fcntl(fd, F_GETFL)),
      m_queue([fd](const char* pData, size_t nSize) {
          return static_cast<long>(write(fd, pData, nSize));
      }),
      m_pNotifier(new QSocketNotifier(fd, QSocketNotifier::Write, this)),
      m_fnOnEnd(std::move(fnOnEnd)) {
    if (m_nOldFlags != -1 && (m_nOldFlags & O_NONBLOCK) == 0) {
        fcntl(fd, F_SETFL, m_nOldFlags | O_NONBLOCK);
    }
    m_pNotifier->setEnabled(false);
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, this, [this] {
        m_queue.Flush();
        AfterWrite();
    });
}

// The flags belong to the open file, which the terminal or the pipe may share
// with other programs (the shell): they get back what they had.
CStdoutWriter::~CStdoutWriter() {
    if (m_nOldFlags != -1) {
        fcntl(m_nFd, F_SETFL, m_nOldFlags);
    }
}

void CStdoutWriter::Print(const std::string& strLine) {
    m_queue.Push(strLine);
    AfterWrite();
}

void CStdoutWriter::Finish(int nTimeoutMs) {
    m_pNotifier->setEnabled(false);
    const QDeadlineTimer deadline(nTimeoutMs);
    while (m_queue.HasPending() && m_queue.State() == COutputQueue::kOpen) {
        const qint64 nLeftMs = deadline.remainingTime();
        pollfd writable{m_nFd, POLLOUT, 0};
        if (nLeftMs <= 0 || (poll(&writable, 1, static_cast<int>(nLeftMs)) < 0 && errno != EINTR)) {
            break;
        }
        m_queue.Flush();
    }
    m_queue.DropPending();
    AfterWrite();
}

void CStdoutWriter::AfterWrite() {
    m_pNotifier->setEnabled(m_queue.HasPending());
    if (m_queue.State() != COutputQueue::kOpen && !m_bEndReported) {
        m_bEndReported = true;
        if (m_fnOnEnd) {
            m_fnOnEnd(m_queue);
        }
    }
}
