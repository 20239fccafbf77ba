/*
 * Loads and attaches the eBPF program through libbpf and passes its ring buffer records to
 * m_reader, which turns them into events. The constructor does all the setup and stops at the
 * first step that fails, leaving m_pRing null and the reason in m_strFailure. Built without
 * TRELLOW_HAVE_EBPF, the source is never ready and its reads add no events.
 */
#include "util/linux/EbpfProcessSource.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef TRELLOW_HAVE_EBPF
#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include "ProcessEvents.skel.h"
#endif

namespace {

#ifdef TRELLOW_HAVE_EBPF
// libbpf's own words on the last failure, kept for Failure() instead of
// printed: a refused load falls back silently.
std::string g_strLibbpfLast;

int KeepLibbpfMessage(enum libbpf_print_level eLevel, const char* pszFormat, va_list args) {
    // Debug lines are dropped so that they do not overwrite the message that explains a failure.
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
    // Takes both forms of error in use here: the negative codes returned by load and attach, and
    // the positive errno.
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
        // The descriptor is reset so that ReadyFd does not offer one that nothing would drain.
        m_nRingFd = -1;
    }
#else
    m_strFailure = "built without eBPF";
#endif
}

CEbpfProcessSource::~CEbpfProcessSource() {
#ifdef TRELLOW_HAVE_EBPF
    // The ring goes first, because the map it reads belongs to the program. Both calls accept
    // null, which covers a constructor that returned early.
    ring_buffer__free(m_pRing);
    process_events__destroy(m_pProgram);
#endif
}

int CEbpfProcessSource::OnRecord(void* pContext, void* pData, size_t nSize) {
    static_cast<CEbpfProcessSource*>(pContext)->m_reader.ReadRecord(pData, nSize);
    return 0;
}

void CEbpfProcessSource::ReadReady(std::vector<SProcessEvent>& vecEvents) {
    // Frees the exec facts that the previous batch's events point to, so those events must be used
    // up before the next read.
    m_reader.ClearBatch();
#ifdef TRELLOW_HAVE_EBPF
    if (m_pRing != nullptr) {
        // Calls OnRecord for each waiting record before it returns, so the batch is complete when
        // TakeBatch runs.
        ring_buffer__consume(m_pRing);
    }
#endif
    m_reader.TakeBatch(vecEvents);
}

uint64_t CEbpfProcessSource::TakeLost() {
#ifdef TRELLOW_HAVE_EBPF
    if (m_pProgram != nullptr && m_pProgram->bss != nullptr) {
        const uint64_t nLost = __atomic_load_n(&m_pProgram->bss->lost_records, __ATOMIC_RELAXED);
        // The program's counter is a running total: if it read 5 at the last call and reads 8 now,
        // 3 are new.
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
