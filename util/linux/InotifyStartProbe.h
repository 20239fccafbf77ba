#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "util/linux/LastIdWatcher.h"
#include "util/linux/PidWindow.h"
#include "util/linux/ProcessEventSource.h"

// Catches new processes without any privilege. Starting a program opens
// files in a few folders (its executable in a PATH folder, the loader's
// cache in /etc, the libraries), and inotify reports those opens. Each
// report leads to a probe of only the ids the kernel allocated since the
// last probe (the last field of /proc/loadavg), so a probe costs a handful
// of look-ups, not a listing of /proc.
//
// An executable's open comes before its exec completes, and one process may
// exec several programs in a row (env, nice, a shell's exec): so every probe
// also reports again the processes it first found less than kRecentNs ago
// (the tracker compares their names and records a new program as a new
// row), and a probe that found processes is followed by one more about
// kFollowUpNs later, even when nothing else is opened.
//
// A program that opens nothing in those folders (a static one, anywhere)
// still takes an id: between probes the last allocated id is sampled (a
// read of /proc/loadavg, a few microseconds), every kFastSampleNs while ids
// are being handed out, slowing after kQuietNs without a new id to
// kSlowSampleNs, and after kIdleNs without one to kIdleSampleNs: each
// sample is a wake-up, and on a quiet machine those are all it costs, so
// while no process found lately is to be looked at again the samples are
// taken by a CLastIdWatcher on a thread of its own, which wakes the event
// loop only once the id moves. A new id asks for a probe, kSettleNs later, as
// most forks exec at once. The processes found are reported again, at the first sample kRecheckNs
// or more after the last time (no wake-up of their own), for the programs they exec later: for
// kRecentNs those of this user, for kRecentOthersNs the others (whose look-ups cost more), these
// between probes only every kRecheckOthersNs. A program opened in a program folder when no process
// was found recently is an exec under an old id, which only a listing
// names: TakeEveryIdSeen says so.
//
// Timing, on a timerfd in the same epoll set as the inotify descriptor: at
// most one probe runs every kProbeSpacingNs. An open in a folder programs
// are started from may be an exec still under way, so the probe it asks for
// runs kSettleNs later, when the new program has most likely replaced the
// old; an open in a folder a program's loader reads (its cache in /etc, the
// libraries) comes after the exec, and its probe runs at once.
class CInotifyStartProbe : public IProcessEventSource {
public:
    static constexpr int64_t kSettleNs = 500000;
    static constexpr int64_t kProbeSpacingNs = 2000000;
    static constexpr int64_t kFollowUpNs = 1000000;
    static constexpr int64_t kRecentNs = 1000000000;
    static constexpr int64_t kRecentOthersNs = 250000000;
    static constexpr int64_t kRecheckNs = 20000000;
    static constexpr int64_t kRecheckOthersNs = 50000000;
    static constexpr int64_t kFastSampleNs = 3000000;
    static constexpr int64_t kSlowSampleNs = 10000000;
    static constexpr int64_t kQuietNs = 30000000;
    static constexpr int64_t kIdleSampleNs = 20000000;
    static constexpr int64_t kIdleNs = 1000000000;
    // More ids than this since the last probe: only the newest are probed
    // (the poll finds the rest); a probe also stops after 20 ms.
    static constexpr uint32_t kMostIdsPerProbe = 4096;
    // More recent processes than this: the oldest are not reported again.
    static constexpr size_t kMostRecent = 256;

    struct SFolders {
        // Where programs are started from: the PATH folders, /usr/libexec.
        std::vector<std::string> vecPrograms;
        // What a program's loader opens once the exec is done: /etc, the
        // library folders.
        std::vector<std::string> vecLoaded;
    };

    explicit CInotifyStartProbe(const SFolders& folders = DefaultFolders());
    ~CInotifyStartProbe() override;
    CInotifyStartProbe(const CInotifyStartProbe&) = delete;
    CInotifyStartProbe& operator=(const CInotifyStartProbe&) = delete;

    // False when inotify, the timer or /proc/loadavg is not available, or no
    // folder could be watched.
    bool IsReady() const { return m_nEpollFd >= 0; }

    int ReadyFd() const override { return m_nEpollFd; }
    // kStarted for every process (not thread) a probe found or found again.
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;
    // False when a probe since the last call left new ids out (more than
    // kMostIdsPerProbe, or cut short after its time), or when a program
    // folder was opened and no process found recently may have done it.
    bool TakeEveryIdSeen() override;

    // The process ended: it is not reported again.
    void ForgetProcess(uint32_t dwProcessId) override;

    // Of those folders, the ones that exist (multiarch library folders
    // included); PATH folders must be absolute.
    static SFolders DefaultFolders();

private:
    // Reports the recent processes again and, with bNewIds, those the ids
    // allocated since the last probe belong to.
    void Probe(int64_t nNowNs, bool bNewIds, std::vector<SProcessEvent>& vecEvents);
    // Reads the last allocated id; sets the next sample, and a probe when
    // it moved.
    void Sample(int64_t nNowNs);
    // Whether a process found lately is still to be looked at again.
    bool HasRecentToRecheck(int64_t nNowNs) const;
    void ArmTimer();
    // True when one of the opens read was in a program folder.
    bool DrainInotify();

    // No sample due: the idle watcher samples.
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    static constexpr CLastIdWatcher::SSchedule kSchedule{kQuietNs, kSlowSampleNs, kIdleNs,
                                                         kIdleSampleNs};

    int m_nInotifyFd = -1;
    int m_nTimerFd = -1;
    int m_nEpollFd = -1;
    int m_nProcFd = -1;
    int m_nLoadAvgFd = -1;
    size_t m_nWatches = 0;
    std::vector<int> m_vecProgramWatches;
    CPidWindow m_window{0, 0, kMostIdsPerProbe};
    int64_t m_nLastProbeNs = 0;
    int64_t m_nProbeAtNs = 0;     // 0: none pending
    int64_t m_nFollowUpAtNs = 0;  // 0: none pending
    int64_t m_nArmedAtNs = 0;     // what the timer is set to; 0: disarmed
    int64_t m_nSampleAtNs = 0;
    int64_t m_nSamplePeriodNs = kSlowSampleNs;
    int64_t m_nLastMovedNs = 0;
    int64_t m_nLastRecheckNs = 0;
    // Since the last TakeEveryIdSeen, something a listing may find that no
    // probe reported.
    bool m_bUncovered = false;
    // A program folder was opened since the last probe of new ids.
    bool m_bProgramOpened = false;
    uid_t m_uidSelf = 0;
    bool m_bListening = true;  // the inotify descriptor is in the epoll set
    struct SRecent {
        uint32_t dwProcessId;
        int64_t nSeenNs;
        bool bOwn;  // of this user when found
        int64_t nReportedNs;
    };
    std::vector<SRecent> m_vecRecent;  // oldest first
    // Samples on a thread while the machine is idle; null when it cannot.
    std::unique_ptr<CLastIdWatcher> m_pIdleWatch;
};
