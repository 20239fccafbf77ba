#pragma once

#include <cstdint>
#include <string>

// How a recording learns of processes, by the event sources that could start
// (IEventFeed::CaptureMode).
enum class ECaptureMode {
    // No event source: each poll lists the processes.
    kPollOnly,
    // Every start and end from the kernel (eBPF or the process connector,
    // which need root or its capabilities).
    kKernelEvents,
    // Without root: starts found by the inotify probe, ends by a pidfd each.
    kStartProbe,
    // Without root and without the probe: ends by a pidfd each.
    kExitWatch,
    // Windows: ends by a wait on each process.
    kExitWaits,
};

// The mode in a few words, as the window's status line says it.
std::string CaptureModeText(ECaptureMode eMode);

// Which sources record the processes (strEvents: the feed's description,
// empty when polling alone), as the terminal companion says it at the start
// and the window's status line in its tooltip: "capturing with pidfd (exits)
// and a poll every 250 ms".
std::string CaptureSummary(const std::string& strEvents, uint32_t nPollPeriodMs);

// What nLost lost events mean, in a sentence.
std::string LostEventsText(uint64_t nLost);

// What the window's status line shows of a recording.
struct SRecordingStatus {
    ECaptureMode eMode = ECaptureMode::kPollOnly;
    // Programs started a second, over the last CProgramRate::kWindowMs.
    double dProgramsPerSecond = 0;
    int nRows = 0;
};
// "kernel events (root) | 12.5 programs/s | 1,234 rows".
std::string StatusText(const SRecordingStatus& status);
// The warning beside it once events were lost: "12 events lost".
std::string LostWarningText(uint64_t nLost);
// A count with a comma every three digits: "1,234,567".
std::string GroupedCount(uint64_t nCount);
// What the warning says when clicked: what was lost and what that means
// for the history.
std::string LostEventsExplanation(uint64_t nLost);
