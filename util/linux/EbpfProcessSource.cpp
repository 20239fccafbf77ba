#include "util/linux/EbpfProcessSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/linux/bpf/ProcessEventRecord.h"

#ifdef TRELLOW_HAVE_EBPF
#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include "ProcessEvents.skel.h"
#endif

namespace {

// The components of a path as the program sends them, leaf first, each
// ended by a NUL: "true\0bin\0usr\0" is "/usr/bin/true".
std::string PathOfComponents(const char* pData, size_t nBytes) {
    std::vector<std::pair<const char*, size_t>> vecParts;
    size_t nStart = 0;
    while (nStart < nBytes) {
        const void* pEnd = std::memchr(pData + nStart, '\0', nBytes - nStart);
        const size_t nEnd =
            pEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(pEnd) - pData) : nBytes;
        // The root's own name is "/", and says nothing more.
        if (nEnd > nStart && !(nEnd - nStart == 1 && pData[nStart] == '/')) {
            vecParts.emplace_back(pData + nStart, nEnd - nStart);
        }
        nStart = nEnd + 1;
    }
    std::string strPath;
    for (auto it = vecParts.rbegin(); it != vecParts.rend(); ++it) {
        strPath += '/';
        strPath.append(it->first, it->second);
    }
    return strPath.empty() ? std::string("/") : strPath;
}

#ifdef TRELLOW_HAVE_EBPF
// libbpf's own words on the last failure, kept for Failure() instead of
// printed: a refused load falls back silently.
std::string g_strLibbpfLast;

int KeepLibbpfMessage(enum libbpf_print_level eLevel, const char* pszFormat, va_list args) {
    if (eLevel == LIBBPF_DEBUG) {
        return 0;
    }
    char szLine[512];
    const int nLength = std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    if (nLength > 0) {
        g_strLibbpfLast.assign(szLine);
        while (!g_strLibbpfLast.empty() && g_strLibbpfLast.back() == '\n') {
            g_strLibbpfLast.pop_back();
        }
    }
    return 0;
}

std::string Refusal(const char* pszStep, int nError) {
    std::string strWhy = std::string(pszStep) + ": " + std::strerror(nError < 0 ? -nError : nError);
    if (!g_strLibbpfLast.empty()) {
        strWhy += " (" + g_strLibbpfLast + ")";
    }
    return strWhy;
}
#endif

}  // namespace

CEbpfProcessSource::CEbpfProcessSource() {
#ifdef TRELLOW_HAVE_EBPF
    libbpf_set_print(KeepLibbpfMessage);
    g_strLibbpfLast.clear();
    m_pProgram = process_events__open();
    if (m_pProgram == nullptr) {
        m_strFailure = Refusal("open", errno);
        return;
    }
    int nError = process_events__load(m_pProgram);
    if (nError != 0) {
        m_strFailure = Refusal("load", nError);
        return;
    }
    nError = process_events__attach(m_pProgram);
    if (nError != 0) {
        m_strFailure = Refusal("attach", nError);
        return;
    }
    m_nRingFd = bpf_map__fd(m_pProgram->maps.records);
    m_pRing = ring_buffer__new(m_nRingFd, &CEbpfProcessSource::OnRecord, this, nullptr);
    if (m_pRing == nullptr) {
        m_strFailure = Refusal("ring buffer", errno);
        m_nRingFd = -1;
    }
#else
    m_strFailure = "built without eBPF";
#endif
}

CEbpfProcessSource::~CEbpfProcessSource() {
#ifdef TRELLOW_HAVE_EBPF
    ring_buffer__free(m_pRing);
    process_events__destroy(m_pProgram);
#endif
}

int CEbpfProcessSource::OnRecord(void* pContext, void* pData, size_t nSize) {
    static_cast<CEbpfProcessSource*>(pContext)->ReadRecord(pData, nSize);
    return 0;
}

void CEbpfProcessSource::ReadReady(std::vector<SProcessEvent>& vecEvents) {
    ClearBatch();
#ifdef TRELLOW_HAVE_EBPF
    if (m_pRing != nullptr) {
        ring_buffer__consume(m_pRing);
    }
#endif
    TakeBatch(vecEvents);
}

void CEbpfProcessSource::ClearBatch() {
    m_deqExecs.clear();
    m_vecTimed.clear();
}

void CEbpfProcessSource::TakeBatch(std::vector<SProcessEvent>& vecEvents) {
    // One ring buffer for every CPU: records come in the order they were
    // reserved, which two CPUs may swap by a little.
    std::stable_sort(m_vecTimed.begin(), m_vecTimed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& timed : m_vecTimed) {
        vecEvents.push_back(timed.second);
    }
    m_vecTimed.clear();
}

uint64_t CEbpfProcessSource::TakeLost() {
#ifdef TRELLOW_HAVE_EBPF
    if (m_pProgram != nullptr && m_pProgram->bss != nullptr) {
        const uint64_t nLost = __atomic_load_n(&m_pProgram->bss->lost_records, __ATOMIC_RELAXED);
        const uint64_t nNew = nLost - m_nLostSeen;
        m_nLostSeen = nLost;
        return nNew;
    }
#endif
    return 0;
}

void CEbpfProcessSource::SetDraining(bool bDraining) {
#ifdef TRELLOW_HAVE_EBPF
    if (m_pProgram != nullptr && m_pProgram->bss != nullptr) {
        __atomic_store_n(&m_pProgram->bss->reader_draining, bDraining ? 1U : 0U, __ATOMIC_SEQ_CST);
    }
#endif
}

void CEbpfProcessSource::ReadRecord(const void* pData, size_t nSize) {
    trellow_record_head head;
    if (nSize < sizeof(head)) {
        return;
    }
    std::memcpy(&head, pData, sizeof(head));
    const char* pBytes = static_cast<const char*>(pData);
    switch (head.kind) {
        case TRELLOW_RECORD_ARGS: {
            if (nSize < offsetof(trellow_args_record, args)) {
                return;
            }
            trellow_args_record chunk;
            std::memcpy(&chunk, pData, offsetof(trellow_args_record, args));
            if (chunk.bytes > TRELLOW_ARGS_CHUNK ||
                offsetof(trellow_args_record, args) + chunk.bytes > nSize) {
                return;
            }
            if (m_mapPendingArgs.size() >= kMostPending && m_mapPendingArgs.count(head.pid) == 0) {
                m_mapPendingArgs.clear();
            }
            std::string& strPending = m_mapPendingArgs[head.pid];
            if (chunk.offset == TRELLOW_ARGS_INLINE) {
                strPending.clear();  // what a lost exec left
            }
            // Only bytes that follow on those held count; a gap ends them.
            if (chunk.offset == TRELLOW_ARGS_INLINE + strPending.size()) {
                strPending.append(pBytes + offsetof(trellow_args_record, args), chunk.bytes);
            }
            return;
        }
        case TRELLOW_RECORD_EXEC: {
            if (nSize < sizeof(trellow_exec_record)) {
                return;
            }
            const auto* pExec = static_cast<const trellow_exec_record*>(pData);
            SProcessEvent event{SProcessEvent::kStarted, head.pid};
            const auto itPending = m_mapPendingArgs.find(head.pid);
            std::string strMore;
            if (itPending != m_mapPendingArgs.end()) {
                strMore.swap(itPending->second);
                m_mapPendingArgs.erase(itPending);
            }
            // A path cut short names no file: the process is looked up as
            // without this source.
            if ((pExec->flags & TRELLOW_EXEC_PATH_CUT) == 0) {
                m_deqExecs.emplace_back();
                SExecFacts& exec = m_deqExecs.back();
                exec.strPath = PathOfComponents(
                    pExec->path, std::min<size_t>(pExec->path_bytes, sizeof(pExec->path)));
                SProcessDetails& details = exec.details;
                details.eNameSource = ENameSource::kExe;
                details.bHasParent = true;
                details.dwParentId = pExec->parent_pid;
                details.bHasUser = true;
                details.dwUserId = pExec->uid;
                details.strUserName = m_userNames.Name(pExec->uid);
                details.bHasArgs = true;
                const size_t nInline = std::min<size_t>(pExec->inline_bytes, TRELLOW_ARGS_INLINE);
                details.strArgs.assign(pExec->args, nInline);
                if (nInline == TRELLOW_ARGS_INLINE) {
                    details.strArgs += strMore;
                }
                details.bArgsCut = details.strArgs.size() < pExec->args_bytes;
                event.pExec = &exec;
            }
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        case TRELLOW_RECORD_EXIT: {
            if (nSize < sizeof(trellow_exit_record)) {
                return;
            }
            trellow_exit_record exitRecord;
            std::memcpy(&exitRecord, pData, sizeof(exitRecord));
            m_mapPendingArgs.erase(head.pid);
            SProcessEvent event{SProcessEvent::kExited, head.pid};
            event.bHasWaitStatus = true;
            event.nWaitStatus = static_cast<int>(exitRecord.wait_status);
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        case TRELLOW_RECORD_FORK: {
            if (nSize < sizeof(trellow_fork_record)) {
                return;
            }
            trellow_fork_record fork;
            std::memcpy(&fork, pData, sizeof(fork));
            SProcessEvent event{SProcessEvent::kForked, head.pid};
            event.dwParentId = fork.parent_pid;
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        default:
            return;
    }
}
