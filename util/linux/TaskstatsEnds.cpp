/*
 * Listens on a generic netlink socket for the taskstats records of ending threads and keeps those
 * that stand for a process, by process id, until they are taken or grow old. The constructor looks
 * up the family's id and then registers for the CPUs; if a step fails the socket is closed, and
 * m_nSocket stays -1. After that ReadReady drains the socket into ReadMessage, which unpacks the
 * nested attributes and stores a witness in m_mapRecent. OnPoll moves that map to m_mapOlder, and
 * TakeEndedProgram looks in both.
 */
#include "util/linux/TaskstatsEnds.h"

#include <fcntl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "util/linux/ProcFile.h"

namespace {

// A record is about 500 bytes (more in later versions); a longer one is
// read as far as it goes.
constexpr size_t kMessageBytes = 4096;
// Room for a burst of ends between two reads (each costs about a page of
// the socket's budget).
constexpr int kSocketBufferBytes = 8 * 1024 * 1024;
// The kernel answers a request before send() returns; this is a margin.
constexpr int kAnswerWaitMs = 200;

// The value of one attribute, found among those of a message.
struct SAttribute {
    const char* pData = nullptr;
    size_t nLength = 0;
};

// Calls fnEach(type, attribute) for each attribute of the block.
template <typename Fn>
void ForEachAttribute(const char* pData, size_t nLength, Fn fnEach) {
    size_t nAt = 0;
    // nAt never passes nLength, so this unsigned difference cannot wrap.
    while (nLength - nAt >= NLA_HDRLEN) {
        nlattr header;
        // Copied out rather than cast, since the block may start at an address not aligned for the
        // struct.
        std::memcpy(&header, pData + nAt, sizeof(header));
        // A length below the header's own would let the walk stand still (0 for ever), and one
        // beyond the block would read past it.
        if (header.nla_len < NLA_HDRLEN || header.nla_len > nLength - nAt) {
            return;
        }
        fnEach(
            static_cast<uint16_t>(header.nla_type & NLA_TYPE_MASK),
            SAttribute{pData + nAt + NLA_HDRLEN, static_cast<size_t>(header.nla_len) - NLA_HDRLEN});
        // The last attribute may come without its padding: with length 6 and 6 bytes left, the
        // aligned step of 8 is cut to 6 and the loop ends.
        nAt += std::min<size_t>(NLA_ALIGN(header.nla_len), nLength - nAt);
    }
}

// Copies the field at nOffset out of a record of nLength bytes; false when
// the record ends before it.
template <typename T>
bool ReadField(const SAttribute& stats, size_t nOffset, T& value) {
    // Older kernels send a shorter struct, so each field is checked by its own end. An attribute
    // that was not found has length 0 and fails here too.
    if (stats.nLength < nOffset + sizeof(T)) {
        return false;
    }
    std::memcpy(&value, stats.pData + nOffset, sizeof(T));
    return true;
}

// The CPUs a listener may register for, as the kernel writes them ("0-7").
std::vector<char> PossibleCpus() {
    std::vector<char> vecCpus;
    char szLine[256];
    const ssize_t nRead =
        ReadProcFile(AT_FDCWD, "/sys/devices/system/cpu/possible", szLine, sizeof(szLine));
    // A failed read counts as an empty line, which leads to the fallback below.
    size_t nLength = nRead > 0 ? static_cast<size_t>(nRead) : 0;
    if (const void* pNewline = std::memchr(szLine, '\n', nLength)) {
        nLength = static_cast<size_t>(static_cast<const char*>(pNewline) - szLine);
    }
    while (nLength != 0 && szLine[nLength - 1] == ' ') {
        --nLength;
    }
    vecCpus.assign(szLine, szLine + nLength);
    if (vecCpus.empty()) {
        // The fallback builds the range from the configured count: 8 CPUs give "0-7"; 1, or a
        // failed sysconf, gives "0-0".
        const long nCpus = sysconf(_SC_NPROCESSORS_CONF);
        char szRange[32];
        std::snprintf(szRange, sizeof(szRange), "0-%ld", nCpus > 1 ? nCpus - 1 : 0L);
        vecCpus.assign(szRange, szRange + std::strlen(szRange));
    }
    // The NUL is part of the list, so m_vecCpus.size() in Register sends it along as the end of
    // the string.
    vecCpus.push_back('\0');
    return vecCpus;
}

}  // namespace

CTaskstatsEnds::CTaskstatsEnds() : m_vecBuffer(kMessageBytes) {
    m_nSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (m_nSocket < 0) {
        return;
    }
    const int nBytes = kSocketBufferBytes;
    // SO_RCVBUFFORCE may go beyond the system's limit but needs CAP_NET_ADMIN; the plain option is
    // held to that limit. If both fail, the default size stays and listening still works.
    if (setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUFFORCE, &nBytes, sizeof(nBytes)) != 0) {
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUF, &nBytes, sizeof(nBytes));
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    m_vecCpus = PossibleCpus();
    // The order matters: Register addresses its request to the family id that ResolveFamily finds,
    // and sends the list in m_vecCpus filled just above. The port id is left 0 in the address, so
    // the kernel picks one.
    if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        !ResolveFamily() || !Register(true)) {
        close(m_nSocket);
        m_nSocket = -1;
    }
}

CTaskstatsEnds::~CTaskstatsEnds() {
    if (m_nSocket >= 0) {
        // Deregistering names the same CPU list as registering did. Its answer is not waited for,
        // as the socket closes next.
        Register(false);
        close(m_nSocket);
    }
}

bool CTaskstatsEnds::Send(uint8_t nCommand, uint16_t nAttribute, const void* pValue, size_t nValue,
                          uint16_t nFamily) {
    // Builds one message: netlink header, generic header, one attribute. For a value of 10 bytes
    // the attribute's length is 4 + 10 = 14 and the message's 16 + 4 + 14 = 34, in a buffer padded
    // to 36. The lengths written leave out the final padding, which the buffer holds as zeros.
    std::vector<char> vecRequest(NLMSG_SPACE(GENL_HDRLEN + NLA_HDRLEN + NLA_ALIGN(nValue)), 0);
    auto* pHeader = reinterpret_cast<nlmsghdr*>(vecRequest.data());
    pHeader->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(GENL_HDRLEN + NLA_HDRLEN + nValue));
    pHeader->nlmsg_type = nFamily;
    // NLM_F_ACK asks for an answer on success too, without which Register could not tell
    // acceptance from silence.
    pHeader->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    auto* pGeneric = static_cast<genlmsghdr*>(NLMSG_DATA(pHeader));
    pGeneric->cmd = nCommand;
    pGeneric->version = nFamily == GENL_ID_CTRL ? 1 : TASKSTATS_GENL_VERSION;
    auto* pAttribute = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(pGeneric) + GENL_HDRLEN);
    pAttribute->nla_type = nAttribute;
    pAttribute->nla_len = static_cast<uint16_t>(NLA_HDRLEN + nValue);
    std::memcpy(reinterpret_cast<char*>(pAttribute) + NLA_HDRLEN, pValue, nValue);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(m_nSocket, vecRequest.data(), pHeader->nlmsg_len, 0,
                  reinterpret_cast<sockaddr*>(&kernel),
                  sizeof(kernel)) == static_cast<ssize_t>(pHeader->nlmsg_len);
}

bool CTaskstatsEnds::Receive(std::vector<char>& vecAnswer) {
    pollfd ready{m_nSocket, POLLIN, 0};
    // The socket does not block, so the wait happens here; a timeout or an interrupted poll both
    // count as no answer.
    if (poll(&ready, 1, kAnswerWaitMs) <= 0) {
        return false;
    }
    sockaddr_nl sender{};
    socklen_t nSender = sizeof(sender);
    const ssize_t nRead = recvfrom(m_nSocket, m_vecBuffer.data(), m_vecBuffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &nSender);
    if (nRead <= 0 || sender.nl_pid != 0) {
        // True with an empty answer means "try again": the callers find it too short, skip it and
        // count it as one of their tries.
        vecAnswer.clear();
        return nRead > 0;  // someone else's: waited for again
    }
    vecAnswer.assign(m_vecBuffer.data(), m_vecBuffer.data() + nRead);
    return true;
}

bool CTaskstatsEnds::ResolveFamily() {
    if (!Send(CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, TASKSTATS_GENL_NAME,
              sizeof(TASKSTATS_GENL_NAME), GENL_ID_CTRL)) {
        return false;
    }
    std::vector<char> vecAnswer;
    // The tries are bounded, so messages from other senders cannot hold up the constructor without
    // end.
    for (int nAnswer = 0; nAnswer < 4 && Receive(vecAnswer); ++nAnswer) {
        if (vecAnswer.size() < NLMSG_HDRLEN + GENL_HDRLEN) {
            continue;
        }
        nlmsghdr header;
        std::memcpy(&header, vecAnswer.data(), sizeof(header));
        if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_len > vecAnswer.size()) {
            return false;  // no such family: a kernel without taskstats
        }
        // The length check also keeps the subtraction below from wrapping.
        if (header.nlmsg_type != GENL_ID_CTRL || header.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN) {
            continue;
        }
        ForEachAttribute(vecAnswer.data() + NLMSG_HDRLEN + GENL_HDRLEN,
                         header.nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN,
                         [this](uint16_t nType, const SAttribute& attribute) {
                             if (nType == CTRL_ATTR_FAMILY_ID && attribute.nLength >= 2) {
                                 std::memcpy(&m_nFamily, attribute.pData, sizeof(m_nFamily));
                             }
                         });
        // The acknowledgement follows; left to the next read.
        return m_nFamily != 0;
    }
    return false;
}

bool CTaskstatsEnds::Register(bool bListen) {
    if (!Send(TASKSTATS_CMD_GET,
              bListen ? TASKSTATS_CMD_ATTR_REGISTER_CPUMASK : TASKSTATS_CMD_ATTR_DEREGISTER_CPUMASK,
              m_vecCpus.data(), m_vecCpus.size(), m_nFamily)) {
        return false;
    }
    if (!bListen) {
        return true;
    }
    // The answer: an error message, 0 when accepted (the family's
    // acknowledgement and records of ends may come before it).
    std::vector<char> vecAnswer;
    // More tries than in ResolveFamily, because records of ends may arrive as soon as the kernel
    // has accepted the listener. They go to ReadMessage, so an end seen before the answer is kept.
    for (int nAnswer = 0; nAnswer < 64 && Receive(vecAnswer); ++nAnswer) {
        if (vecAnswer.size() < NLMSG_HDRLEN + sizeof(nlmsgerr)) {
            ReadMessage(vecAnswer.data(), vecAnswer.size());
            continue;
        }
        nlmsghdr header;
        std::memcpy(&header, vecAnswer.data(), sizeof(header));
        if (header.nlmsg_type != NLMSG_ERROR) {
            ReadMessage(vecAnswer.data(), vecAnswer.size());
            continue;
        }
        nlmsgerr error;
        std::memcpy(&error, vecAnswer.data() + NLMSG_HDRLEN, sizeof(error));
        // An error message carries the header of the request it answers. The acknowledgement left
        // over from ResolveFamily names the control family there and is passed by; only the one
        // for this request decides.
        if (error.msg.nlmsg_type == m_nFamily) {
            return error.error == 0;
        }
    }
    return false;
}

void CTaskstatsEnds::ReadReady(std::vector<SProcessEvent>& /*vecEvents*/) {
    if (m_nSocket < 0) {
        return;
    }
    // Reads until the socket is empty, so one wake-up handles a whole burst.
    for (;;) {
        sockaddr_nl sender{};
        socklen_t nSender = sizeof(sender);
        const ssize_t nRead = recvfrom(m_nSocket, m_vecBuffer.data(), m_vecBuffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &nSender);
        if (nRead < 0 && (errno == ENOBUFS || errno == EINTR)) {
            continue;  // records were lost: what they named stays unverified
        }
        if (nRead <= 0) {
            return;  // EAGAIN: all read
        }
        // Anyone may send to the socket's port; only the kernel's word counts.
        if (nSender >= sizeof(sender) && sender.nl_family == AF_NETLINK && sender.nl_pid == 0) {
            ReadMessage(m_vecBuffer.data(), static_cast<size_t>(nRead));
        }
    }
}

void CTaskstatsEnds::ReadMessage(const char* pData, size_t nLength) {
    if (nLength < NLMSG_HDRLEN + GENL_HDRLEN) {
        return;
    }
    nlmsghdr header;
    std::memcpy(&header, pData, sizeof(header));
    genlmsghdr generic;
    std::memcpy(&generic, pData + NLMSG_HDRLEN, sizeof(generic));
    // The family id must match, as control messages come through the same socket. The message's
    // stated length is held to what was received before the attributes are walked by it.
    if (header.nlmsg_type != m_nFamily || generic.cmd != TASKSTATS_CMD_NEW ||
        header.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN || header.nlmsg_len > nLength) {
        return;
    }
    // A record per thread (the process's own when the thread is its first)
    // and one for the whole group of a process of several threads, which
    // holds sums only.
    ForEachAttribute(
        pData + NLMSG_HDRLEN + GENL_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN,
        [this](uint16_t nType, const SAttribute& aggregate) {
            // The aggregate is an attribute that holds attributes, hence the second walk over its
            // contents to find the record itself.
            if (nType != TASKSTATS_TYPE_AGGR_PID) {
                return;
            }
            SAttribute stats;
            ForEachAttribute(aggregate.pData, aggregate.nLength,
                             [&stats](uint16_t nInner, const SAttribute& attribute) {
                                 if (nInner == TASKSTATS_TYPE_STATS) {
                                     stats = attribute;
                                 }
                             });
            uint16_t nVersion = 0;
            uint32_t dwProcessId = 0;
            uint32_t dwGroupId = 0;
            char szCommand[TS_COMM_LEN];
            // These three fields are the least a witness needs; a record too short for them, or an
            // aggregate without one, is dropped.
            if (!ReadField(stats, offsetof(taskstats, version), nVersion) ||
                !ReadField(stats, offsetof(taskstats, ac_pid), dwProcessId) ||
                !ReadField(stats, offsetof(taskstats, ac_comm), szCommand)) {
                return;
            }
            // A thread other than the first names no process.
            if (nVersion >= 12 && ReadField(stats, offsetof(taskstats, ac_tgid), dwGroupId) &&
                dwGroupId != dwProcessId) {
                return;
            }
            // A full generation becomes the older one and the former older one is dropped, so at
            // most 2 * 65536 = 131072 records are held even if no poll comes.
            if (m_mapRecent.size() >= kMostRecords) {
                m_mapOlder = std::move(m_mapRecent);
                // A moved-from map is valid but its contents are unspecified; clearing it makes it
                // surely empty.
                m_mapRecent.clear();
            }
            SExecWitness& witness = m_mapRecent[dwProcessId];
            // An id can be used again before its record is taken, so what an earlier process left
            // under it is reset first.
            witness = SExecWitness();
            witness.bHasCommand = true;
            // The name may fill the whole array without a NUL, hence the bounded length.
            witness.strCommand.assign(szCommand, strnlen(szCommand, sizeof(szCommand)));
            // Zero for a process without a program (a kernel thread).
            if (nVersion >= 12 &&
                ReadField(stats, offsetof(taskstats, ac_exe_dev), witness.nDevice) &&
                ReadField(stats, offsetof(taskstats, ac_exe_inode), witness.nInode)) {
                witness.bHasFile = witness.nInode != 0;
            }
        });
}

bool CTaskstatsEnds::TakeEndedProgram(uint32_t dwProcessId, SExecWitness& witness) {
    // The recent map is searched first, so for an id used twice the later end wins.
    for (auto* pMap : {&m_mapRecent, &m_mapOlder}) {
        const auto it = pMap->find(dwProcessId);
        if (it != pMap->end()) {
            // Moved out before the erase, which destroys the entry.
            witness = std::move(it->second);
            pMap->erase(it);
            return true;
        }
    }
    return false;
}

void CTaskstatsEnds::OnPoll() {
    std::vector<SProcessEvent> vecNone;
    // The socket is drained before the maps change places, so records still queued land in the
    // recent map and last until the next poll. One noted just before this poll is in the older map
    // after it and gone after the following one, unless a full map was turned over sooner.
    ReadReady(vecNone);
    m_mapOlder = std::move(m_mapRecent);
    m_mapRecent.clear();
}

void CTaskstatsEnds::ForgetProcess(uint32_t dwProcessId) {
    // The record may be in either generation, so both are cleared.
    m_mapRecent.erase(dwProcessId);
    m_mapOlder.erase(dwProcessId);
}
