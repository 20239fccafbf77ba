/*
 * Buffers lines in one string, with an offset marking how far it has been written. Push appends a
 * line and flushes at once. Flush writes until the text is gone, the output takes no more, or an
 * error ends the queue for good.
 */
#include "app/cli/OutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <utility>

COutputQueue::COutputQueue(WriteFn fnWrite, size_t nMaxBytes)
    : m_fnWrite(std::move(fnWrite)), m_nMaxBytes(nMaxBytes) {}

void COutputQueue::Push(const std::string& strLine) {
    if (m_eState != kOpen) {
        return;
    }
    // Only unwritten bytes count: with a limit of 100, 80 held and 30 sent, a 50-byte line fits
    // and a 51-byte one is dropped whole.
    if (m_strPending.size() - m_nSent + strLine.size() > m_nMaxBytes) {
        ++m_nDroppedLines;
        return;
    }
    m_strPending += strLine;
    Flush();
}

void COutputQueue::Flush() {
    while (m_eState == kOpen && HasPending()) {
        const long nWritten =
            m_fnWrite(m_strPending.data() + m_nSent, m_strPending.size() - m_nSent);
        if (nWritten > 0) {
            m_nSent += static_cast<size_t>(nWritten);
        } else if (nWritten < 0 && errno == EINTR) {
            continue;
        } else if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            m_nError = nWritten < 0 ? errno : EIO;
            m_eState = m_nError == EPIPE ? kReaderGone : kFailed;
        }
    }
    if (!HasPending() || m_eState != kOpen) {
        m_strPending.clear();
        m_nSent = 0;
    } else if (m_nSent > m_strPending.size() / 2) {
        // Keeps the text's front from growing without end.
        m_strPending.erase(0, m_nSent);
        m_nSent = 0;
    }
}

void COutputQueue::DropPending() {
    if (HasPending()) {
        // A line already partly written still has its line feed waiting, so it counts as dropped.
        m_nDroppedLines += static_cast<uint64_t>(std::count(
            m_strPending.begin() + static_cast<std::ptrdiff_t>(m_nSent), m_strPending.end(), '\n'));
    }
    m_strPending.clear();
    m_nSent = 0;
}
