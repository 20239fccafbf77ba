#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/linux/EbpfRecordReader.h"
#include "util/linux/ProcessEventSource.h"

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
    // The events lost to a full ring buffer since the last call (2 MiB: an
    // exec takes a few hundred bytes, and 16 KiB more for each further
    // record of arguments).
    uint64_t TakeLost() override;
    // End within a few ms of the exit, at a few events per read under load.
    static constexpr int kDrainPeriodMs = 4;
    int DrainPeriodMs() const override { return kDrainPeriodMs; }
    void SetDraining(bool bDraining) override;

private:
    static int OnRecord(void* pContext, void* pData, size_t nSize);

    process_events* m_pProgram = nullptr;
    ring_buffer* m_pRing = nullptr;
    int m_nRingFd = -1;
    std::string m_strFailure;
    uint64_t m_nLostSeen = 0;
    CEbpfRecordReader m_reader;
};
