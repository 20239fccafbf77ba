#include "util/linux/ProcConnector.h"

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
// Room for a burst of starts while the event loop is busy elsewhere.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

}  // namespace

CProcConnector::CProcConnector() : m_vecBuffer(kBufferBytes) {
    m_nSocket = socket(PF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (m_nSocket < 0) {
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    address.nl_pid = 0;  // the kernel picks a unique port
    const int nBytes = kSocketBufferBytes;
    // SO_RCVBUFFORCE passes the system's maximum where the rights allow it.
    if (setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUFFORCE, &nBytes, sizeof(nBytes)) != 0) {
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUF, &nBytes, sizeof(nBytes));
    }
    if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        !Subscribe(true)) {
        close(m_nSocket);
        m_nSocket = -1;
    }
}

CProcConnector::~CProcConnector() {
    if (m_nSocket >= 0) {
        Subscribe(false);
        close(m_nSocket);
    }
}

bool CProcConnector::Subscribe(bool bListen) {
    const proc_cn_mcast_op operation = bListen ? PROC_CN_MCAST_LISTEN : PROC_CN_MCAST_IGNORE;
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(cn_msg) + sizeof(operation))] = {};
    auto* pHeader = reinterpret_cast<nlmsghdr*>(request);
    pHeader->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(operation));
    pHeader->nlmsg_type = NLMSG_DONE;
    auto* pMessage = static_cast<cn_msg*>(NLMSG_DATA(pHeader));
    pMessage->id.idx = CN_IDX_PROC;
    pMessage->id.val = CN_VAL_PROC;
    pMessage->len = sizeof(operation);
    std::memcpy(pMessage->data, &operation, sizeof(operation));
    if (send(m_nSocket, request, pHeader->nlmsg_len, 0) !=
        static_cast<ssize_t>(pHeader->nlmsg_len)) {
        return false;
    }
    // The kernel accepts the subscription without a reply even where it will
    // send nothing; the group membership of bind() is what needs the right,
    // and it was checked there.
    return true;
}

void CProcConnector::ReadReady(std::vector<SProcessEvent>& vecEvents) {
    for (;;) {
        const ssize_t nRead = recv(m_nSocket, m_vecBuffer.data(), m_vecBuffer.size(), 0);
        if (nRead <= 0) {
            // EAGAIN: all read. ENOBUFS: the buffer overflowed and some
            // events are lost; the poll will find what they said.
            if (nRead < 0 && errno == ENOBUFS) {
                m_bLost = true;
                continue;
            }
            return;
        }
        auto nLeft = static_cast<unsigned>(nRead);
        for (auto* pHeader = reinterpret_cast<nlmsghdr*>(m_vecBuffer.data());
             NLMSG_OK(pHeader, nLeft); pHeader = NLMSG_NEXT(pHeader, nLeft)) {
            if (pHeader->nlmsg_type == NLMSG_ERROR || pHeader->nlmsg_type == NLMSG_NOOP) {
                continue;
            }
            const auto* pMessage = static_cast<const cn_msg*>(NLMSG_DATA(pHeader));
            if (pMessage->id.idx != CN_IDX_PROC || pMessage->id.val != CN_VAL_PROC ||
                pMessage->len < sizeof(proc_event)) {
                continue;
            }
            proc_event event;
            std::memcpy(&event, pMessage->data, sizeof(event));
            if (event.what == proc_event::PROC_EVENT_EXEC) {
                vecEvents.push_back({SProcessEvent::kStarted,
                                     static_cast<uint32_t>(event.event_data.exec.process_tgid)});
            } else if (event.what == proc_event::PROC_EVENT_EXIT &&
                       event.event_data.exit.process_pid == event.event_data.exit.process_tgid) {
                SProcessEvent exited{SProcessEvent::kExited,
                                     static_cast<uint32_t>(event.event_data.exit.process_tgid)};
                // The whole process's wait status, as its parent gets it.
                exited.bHasWaitStatus = true;
                exited.nWaitStatus = static_cast<int>(event.event_data.exit.exit_code);
                vecEvents.push_back(exited);
            } else if (event.what == proc_event::PROC_EVENT_FORK &&
                       event.event_data.fork.child_pid == event.event_data.fork.child_tgid) {
                SProcessEvent forked{SProcessEvent::kForked,
                                     static_cast<uint32_t>(event.event_data.fork.child_tgid)};
                forked.dwParentId = static_cast<uint32_t>(event.event_data.fork.parent_tgid);
                vecEvents.push_back(forked);
            }
        }
    }
}
