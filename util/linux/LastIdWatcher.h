#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Samples the id the kernel allocated last on a thread of its own, for a
// caller whose own wake-ups cost more (an event loop's, with its
// bookkeeping): on a quiet machine those samples are all the caller would
// wake for. Watch starts the sampling; the period grows as SSchedule says
// while the id stays; once the id differs from the one given, ReadyFd
// becomes readable and the thread waits for the next Watch (as after
// Park). The thread is made at the first Watch, so that it has only the
// rights the caller still has then. Watch, Park, TakeMoved and the
// destructor are called from one thread.
class CLastIdWatcher {
public:
    // How the period of the samples grows while the id stays.
    struct SSchedule {
        int64_t nQuietNs;       // after this long without a move, by half a period
        int64_t nSlowNs;        //   up to this,
        int64_t nIdleNs;        // and after this long without a move
        int64_t nIdleSampleNs;  //   up to this
    };

    // nLoadAvgFd: /proc/loadavg, open for the caller's life (read with
    // pread, from either thread).
    CLastIdWatcher(int nLoadAvgFd, const SSchedule& schedule);
    ~CLastIdWatcher();
    CLastIdWatcher(const CLastIdWatcher&) = delete;
    CLastIdWatcher& operator=(const CLastIdWatcher&) = delete;

    // Readable once the id moved; -1 when the watcher could not be made.
    int ReadyFd() const { return m_nMovedFd; }
    // Samples from a period of nPeriodNs, the id last moved at nMovedAtNs
    // (CLOCK_MONOTONIC), until the last id is not dwFromId. False when no
    // thread could be made (the caller samples itself).
    bool Watch(uint32_t dwFromId, int64_t nPeriodNs, int64_t nMovedAtNs);
    // Stops the sampling until the next Watch.
    void Park();
    // Takes what ReadyFd told: true when the id moved since Watch.
    bool TakeMoved();

    // The last allocated id, the last field of /proc/loadavg.
    static bool ReadLastId(int nLoadAvgFd, uint32_t& dwId);
    // The period after a sample that found the id where it was, nQuietNs
    // after it last moved.
    static int64_t NextPeriod(const SSchedule& schedule, int64_t nPeriodNs, int64_t nQuietNs);

private:
    void Run();
    // Waits up to nTimeoutNs (-1: for ever) for a word from the caller;
    // true when one came.
    bool WaitForWord(int64_t nTimeoutNs) const;

    const int m_nLoadAvgFd;
    const SSchedule m_schedule;
    int m_nMovedFd = -1;  // eventfd: the thread to the caller
    int m_nWordFd = -1;   // eventfd: the caller to the thread
    std::atomic<uint32_t> m_dwFromId{0};
    std::atomic<int64_t> m_nPeriodNs{0};
    std::atomic<int64_t> m_nMovedAtNs{0};
    std::atomic<bool> m_bWatching{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
