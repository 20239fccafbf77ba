#include "util/linux/ProcConnector.h"

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// A process event's datagram is about 100 bytes; room for far more.
constexpr size_t kDatagramBytes = 1024;
constexpr unsigned kDatagramsPerRead = 64;
// Room for a burst of starts while the event loop is busy elsewhere.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
// CPU numbers past this are not believed.
constexpr uint32_t kMostCpus = 8192;
// The header of a proc_event (what, cpu, timestamp) before its data.
constexpr size_t kEventHeaderBytes = offsetof(proc_event, event_data);

}  // namespace

CProcConnector::CProcConnector() : m_vecBuffer(kDatagramBytes * kDatagramsPerRead) {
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
    socklen_t nAddress = sizeof(address);
    if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &nAddress) != 0 ||
        !Subscribe(true)) {
        close(m_nSocket);
        m_nSocket = -1;
        return;
    }
    m_dwPort = address.nl_pid;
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
    // Many datagrams per call: under load, one system call takes a burst.
    mmsghdr aMessages[kDatagramsPerRead];
    iovec aBuffers[kDatagramsPerRead];
    sockaddr_nl aSenders[kDatagramsPerRead];
    for (unsigned i = 0; i < kDatagramsPerRead; ++i) {
        aBuffers[i].iov_base = m_vecBuffer.data() + i * kDatagramBytes;
        aBuffers[i].iov_len = kDatagramBytes;
        aMessages[i].msg_hdr = msghdr{};
        aMessages[i].msg_hdr.msg_name = &aSenders[i];
        aMessages[i].msg_hdr.msg_iov = &aBuffers[i];
        aMessages[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        for (unsigned i = 0; i < kDatagramsPerRead; ++i) {
            aMessages[i].msg_hdr.msg_namelen = sizeof(sockaddr_nl);
        }
        const int nRead = recvmmsg(m_nSocket, aMessages, kDatagramsPerRead, 0, nullptr);
        if (nRead < 0 && errno == ENOBUFS) {
            // The buffer overflowed and some events are lost; the sequence
            // numbers tell how many, the poll finds what they said.
            m_bOverflowed = true;
            m_setOneThread.clear();
            continue;
        }
        if (nRead <= 0) {
            return;  // EAGAIN: all read
        }
        for (int i = 0; i < nRead; ++i) {
            const sockaddr_nl& sender = aSenders[i];
            // Anyone may send to the socket's port; only the kernel's word
            // counts, and a datagram cut short (MSG_TRUNC) is not whole.
            if (aMessages[i].msg_hdr.msg_namelen < sizeof(sender) ||
                sender.nl_family != AF_NETLINK || sender.nl_pid != 0 ||
                (aMessages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) {
                continue;
            }
            ReadDatagram(static_cast<const char*>(aBuffers[i].iov_base), aMessages[i].msg_len,
                         vecEvents);
        }
        if (static_cast<unsigned>(nRead) < kDatagramsPerRead) {
            return;  // the queue is empty now
        }
    }
}

void CProcConnector::ReadDatagram(const char* pData, size_t nLength,
                                  std::vector<SProcessEvent>& vecEvents) {
    size_t nAt = 0;
    while (nLength - nAt >= NLMSG_HDRLEN) {
        nlmsghdr header;
        std::memcpy(&header, pData + nAt, sizeof(header));
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > nLength - nAt) {
            return;
        }
        const char* pBody = pData + nAt + NLMSG_HDRLEN;
        const size_t nBody = header.nlmsg_len - NLMSG_HDRLEN;
        nAt += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), nLength - nAt);
        if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_NOOP ||
            nBody < sizeof(cn_msg)) {
            continue;
        }
        cn_msg message;
        std::memcpy(&message, pBody, sizeof(message));
        if (message.id.idx != CN_IDX_PROC || message.id.val != CN_VAL_PROC ||
            message.len > nBody - sizeof(cn_msg) || message.len < kEventHeaderBytes) {
            continue;
        }
        // Only the part the message really holds is read; the rest stays 0.
        proc_event event{};
        std::memcpy(&event, pBody + sizeof(cn_msg), std::min<size_t>(message.len, sizeof(event)));
        const size_t nData = message.len - kEventHeaderBytes;
        if (event.what == proc_event::PROC_EVENT_NONE) {
            continue;  // the answer to the subscription
        }
        NoteSequence(event.cpu, message.seq);
        switch (event.what) {
            case proc_event::PROC_EVENT_FORK:
                if (nData >= sizeof(event.event_data.fork)) {
                    Forked(event.event_data.fork.child_pid, event.event_data.fork.child_tgid,
                           event.event_data.fork.parent_tgid, vecEvents);
                }
                break;
            case proc_event::PROC_EVENT_EXEC:
                if (nData >= sizeof(event.event_data.exec)) {
                    const auto dwId = static_cast<uint32_t>(event.event_data.exec.process_tgid);
                    // A new program: what the old one called itself is gone.
                    m_mapCommands.erase(dwId);
                    // A thread that runs on after the first one ended may
                    // exec: the process goes on, under the first one's id.
                    m_setLeaderEnded.erase(dwId);
                    // An exec leaves the process one thread.
                    NoteOneThread(dwId);
                    vecEvents.push_back({SProcessEvent::kStarted, dwId});
                }
                break;
            case proc_event::PROC_EVENT_COMM:
                if (nData >= sizeof(event.event_data.comm) &&
                    event.event_data.comm.process_pid == event.event_data.comm.process_tgid) {
                    if (m_mapCommands.size() >= kMostCommands) {
                        m_mapCommands.clear();
                    }
                    const char* pszCommand = event.event_data.comm.comm;
                    m_mapCommands[static_cast<uint32_t>(event.event_data.comm.process_tgid)].assign(
                        pszCommand, strnlen(pszCommand, sizeof(event.event_data.comm.comm)));
                }
                break;
            case proc_event::PROC_EVENT_EXIT:
                if (nData >= sizeof(event.event_data.exit)) {
                    ThreadExited(
                        static_cast<uint32_t>(event.event_data.exit.process_tgid),
                        event.event_data.exit.process_pid == event.event_data.exit.process_tgid,
                        static_cast<int>(event.event_data.exit.exit_code), vecEvents);
                }
                break;
            default:
                break;
        }
    }
}

void CProcConnector::Forked(int nChild, int nChildProcess, int nParentProcess,
                            std::vector<SProcessEvent>& vecEvents) {
    const auto dwChild = static_cast<uint32_t>(nChildProcess);
    if (nChild != nChildProcess) {
        // A thread: its process runs more than one now.
        m_setOneThread.erase(dwChild);
        return;
    }
    // A new process under the id of one noted running on without its first
    // thread: that one has ended, its last thread's end lost.
    if (m_setLeaderEnded.erase(dwChild) != 0) {
        m_mapCommands.erase(dwChild);
        vecEvents.push_back({SProcessEvent::kExited, dwChild});
    }
    NoteOneThread(dwChild);
    SProcessEvent forked{SProcessEvent::kForked, dwChild};
    forked.dwParentId = static_cast<uint32_t>(nParentProcess);
    vecEvents.push_back(forked);
}

void CProcConnector::ThreadExited(uint32_t dwProcessId, bool bLeader, int nWaitStatus,
                                  std::vector<SProcessEvent>& vecEvents) {
    // Most threads end with their process, or before it, unnoticed: only
    // the end of a first thread, and then each end in its process, tell
    // whether the process has ended.
    if (!bLeader && m_setLeaderEnded.count(dwProcessId) == 0) {
        return;
    }
    // Each thread is gone from /proc before its end is reported. A process
    // known to have run one thread alone since its fork or its exec (most
    // do) has ended with it: /proc is not asked.
    const SThreadGroup group = bLeader && m_setOneThread.erase(dwProcessId) != 0
                                   ? SThreadGroup()
                                   : m_fnReadThreadGroup(dwProcessId);
    if (group.bThreadsRun) {
        if (bLeader) {
            if (m_setLeaderEnded.size() >= kMostLeadersEnded) {
                m_setLeaderEnded.clear();
                ++m_nLost;
            }
            m_setLeaderEnded.insert(dwProcessId);
        }
        return;
    }
    m_setLeaderEnded.erase(dwProcessId);
    m_mapCommands.erase(dwProcessId);
    SProcessEvent exited{SProcessEvent::kExited, dwProcessId};
    // The whole process's wait status, as its parent gets it: the kernel
    // keeps it with the first thread once the last has ended. Where that
    // is gone or hidden, each thread's own: the group's code when one
    // thread called exit for all or a signal ended them, which is how a
    // process nearly always ends.
    exited.bHasWaitStatus = true;
    exited.nWaitStatus =
        group.bHasWaitStatus && group.nWaitStatus != 0 ? group.nWaitStatus : nWaitStatus;
    vecEvents.push_back(exited);
}

void CProcConnector::NoteOneThread(uint32_t dwProcessId) {
    if (m_setOneThread.size() >= kMostOneThread) {
        m_setOneThread.clear();  // the processes forgotten are asked about
    }
    m_setOneThread.insert(dwProcessId);
}

void CProcConnector::NoteSequence(uint32_t dwCpu, uint32_t dwSequence) {
    if (dwCpu >= kMostCpus) {
        return;
    }
    if (dwCpu >= m_vecNextSequence.size()) {
        m_vecNextSequence.resize(dwCpu + 1, 0);
    }
    uint64_t& nNext = m_vecNextSequence[dwCpu];
    // Stored one up, so that 0 means "none yet"; the numbers wrap at 2^32.
    if (nNext != 0) {
        const uint32_t dwExpected = static_cast<uint32_t>(nNext - 1);
        const uint32_t dwGap = dwSequence - dwExpected;
        // A number from the past (a reordering) is no loss.
        if (dwGap != 0 && dwGap < 0x80000000u) {
            m_nLost += dwGap;
            // A lost event may have made a thread.
            m_setOneThread.clear();
        }
    }
    nNext = static_cast<uint64_t>(dwSequence + 1u) + 1;
}

uint64_t CProcConnector::TakeLost() {
    uint64_t nLost = m_nLost;
    if (nLost == 0 && m_bOverflowed) {
        nLost = 1;
    }
    m_nLost = 0;
    m_bOverflowed = false;
    return nLost;
}

bool CProcConnector::CommandName(uint32_t dwProcessId, std::string& strCommand) {
    const auto it = m_mapCommands.find(dwProcessId);
    if (it == m_mapCommands.end()) {
        return false;
    }
    strCommand = it->second;
    return true;
}
