#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/linux/ProcessEventSource.h"
#include "util/linux/UserNames.h"

struct process_events;
struct ring_buffer;

// Every exec, fork and process exit of the machine, taken inside the kernel
// by a small eBPF program on the scheduler's raw tracepoints and read from
// its ring buffer: each exec comes with its program's path (the file the
// exec opened), its real parent, effective user, command name and
// arguments, so a row needs no /proc read, and a process gone at once is
// still named by its own program. Loading needs root, or CAP_BPF and
// CAP_PERFMON (Linux 5.8, ring buffers, and kernel BTF); a kernel that
// refuses leaves the source not ready, with the reason in Failure().
//
// The kernel wakes the reader only when it had read everything; while events
// flow the reader drains on a timer (DrainPeriodMs) and the program then
// wakes nobody. Each batch is handed on in the order the kernel saw the
// events, across CPUs.
class CEbpfProcessSource : public IProcessEventSource {
public:
    CEbpfProcessSource();
    ~CEbpfProcessSource() override;
    CEbpfProcessSource(const CEbpfProcessSource&) = delete;
    CEbpfProcessSource& operator=(const CEbpfProcessSource&) = delete;

    bool IsReady() const { return m_pRing != nullptr; }
    // Why the kernel refused the program, in words ("" when ready).
    const std::string& Failure() const { return m_strFailure; }

    int ReadyFd() const override { return m_nRingFd; }
    // kStarted for an exec (with pExec), kExited for the end of a whole
    // process with its wait status, kForked for a new process with its
    // parent.
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;
    // The records that found the ring buffer full since the last call.
    uint64_t TakeLost() override;
    // End within a few ms of the exit, at a few events per read under load.
    static constexpr int kDrainPeriodMs = 4;
    int DrainPeriodMs() const override { return kDrainPeriodMs; }
    void SetDraining(bool bDraining) override;

    // One record as the program writes it, into the batch (tests feed
    // their own); TakeBatch appends the batch's events in the kernel's time
    // order. The facts of an exec stay until the next ReadReady or
    // ClearBatch.
    void ReadRecord(const void* pData, size_t nSize);
    void TakeBatch(std::vector<SProcessEvent>& vecEvents);
    void ClearBatch();

    // Past this many processes with arguments waiting for their exec
    // record, the waiting ones are dropped (the kernel sends the exec right
    // after its arguments, so only a lost exec leaves any).
    static constexpr size_t kMostPending = 256;

private:
    static int OnRecord(void* pContext, void* pData, size_t nSize);

    process_events* m_pProgram = nullptr;
    ring_buffer* m_pRing = nullptr;
    int m_nRingFd = -1;
    std::string m_strFailure;
    uint64_t m_nLostSeen = 0;
    CUserNames m_userNames;
    // The arguments past an exec's inline ones, by process, until its exec
    // record comes.
    std::unordered_map<uint32_t, std::string> m_mapPendingArgs;
    // The batch being read: its execs' facts (a deque keeps their
    // addresses) and each event's kernel time, for the ordering.
    std::deque<SExecFacts> m_deqExecs;
    std::vector<std::pair<uint64_t, SProcessEvent>> m_vecTimed;
};
