/*
 * Encodes a list of fields into one datagram and hands it to a Unix socket that never blocks. Send
 * opens the socket through Connect when first needed, keeps it for later messages, and opens it
 * anew once when the peer turns out to be gone. The backlog flag carries over between calls, so a
 * queue that stays full costs one timed-out wait rather than one per message.
 */
#include "app/cli/JournalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool PollForRoom(int fd, int nTimeoutMs) {
    pollfd writable{fd, POLLOUT, 0};
    int nReady = 0;
    do {
        nReady = poll(&writable, 1, nTimeoutMs);
    } while (nReady < 0 && errno == EINTR);
    // An error or hang-up on the socket also counts as ready; the send that follows then reports
    // it.
    return nReady > 0;
}

}  // namespace

CJournalSocket::CJournalSocket(std::string strPath, WaitFn fnWait)
    : m_strPath(std::move(strPath)), m_fnWait(fnWait ? std::move(fnWait) : WaitFn(&PollForRoom)) {}

CJournalSocket::~CJournalSocket() {
    if (m_nFd >= 0) {
        close(m_nFd);
    }
}

// Connected, so that a wait for room sees the journal's queue: an
// unconnected datagram socket would be "writable" while every send fails.
int CJournalSocket::Connect() {
    if (m_nFd >= 0) {
        close(m_nFd);
    }
    m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_nFd < 0) {
        return errno;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, since the copy below needs one more byte for the terminating
    // zero.
    if (m_strPath.size() >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, m_strPath.c_str(), m_strPath.size() + 1);
    if (connect(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int nError = errno;
        close(m_nFd);
        m_nFd = -1;
        return nError;
    }
    return 0;
}

CJournalSocket::EResult CJournalSocket::Send(const Fields& fields, std::string& strReason) {
    const std::string strMessage = Encode(fields);
    // A journal restarted since the last message has a new socket: one
    // more connection is tried before giving up.
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        // The second pass comes only after a refused, unconnected or reset socket, so it replaces
        // the descriptor even though one is open.
        if (m_nFd < 0 || nAttempt > 0) {
            const int nError = Connect();
            if (nError != 0) {
                strReason = std::strerror(nError);
                return kFailed;
            }
        }
        ssize_t nSent = send(m_nFd, strMessage.data(), strMessage.size(), MSG_NOSIGNAL);
        if (nSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_bBacklogged) {
            if (m_fnWait(m_nFd, kMaxWaitMs)) {
                nSent = send(m_nFd, strMessage.data(), strMessage.size(), MSG_NOSIGNAL);
            } else {
                m_bBacklogged = true;
            }
        }
        if (nSent >= 0) {
            // Any accepted message ends the backlog, so the next full queue may be waited on
            // again.
            m_bBacklogged = false;
            return kSent;
        }
        const int nError = errno;
        // A full queue is a drop, not a failure: strReason stays untouched and the connection is
        // kept.
        if (nError == EAGAIN || nError == EWOULDBLOCK || nError == ENOBUFS) {
            ++m_nDropped;
            return kDropped;
        }
        if (nAttempt == 0 &&
            (nError == ECONNREFUSED || nError == ENOTCONN || nError == ECONNRESET)) {
            continue;
        }
        strReason = std::strerror(nError);
        return kFailed;
    }
    strReason = std::strerror(ECONNREFUSED);
    return kFailed;
}

std::string CJournalSocket::Encode(const Fields& fields) {
    std::string strMessage;
    for (const auto& field : fields) {
        strMessage += field.first;
        if (field.second.find('\n') == std::string_view::npos) {
            strMessage += '=';
        } else {
            strMessage += '\n';
            uint64_t nLength = field.second.size();
            // Lowest byte first: a length of 300 (0x012C) goes out as 2C 01 and six zero bytes.
            for (int i = 0; i < 8; ++i) {
                strMessage += static_cast<char>(nLength & 0xFF);
                nLength >>= 8;
            }
        }
        strMessage += field.second;
        strMessage += '\n';
    }
    return strMessage;
}
