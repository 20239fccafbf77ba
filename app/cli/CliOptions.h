#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/HistoryTracker.h"
#include "app/options/CommandLine.h"
#include "app/saved/SavedHistory.h"

// The command line of trellow-cli.
struct SCliOptions {
    enum EFormat { kFormatText, kFormatJsonl, kFormatJournal, kFormatExport };
    enum ETime { kTimeLocal, kTimeIso };

    static constexpr uint32_t kDefaultIntervalMs = CHistoryTracker::kPollPeriodMs;
    static constexpr uint32_t kMinIntervalMs = 10;
    static constexpr uint32_t kMaxIntervalMs = 2147483647;  // what an event-loop timer accepts
    static constexpr double kMaxDurationSeconds = 1e9;

    uint32_t nIntervalMs = kDefaultIntervalMs;
    std::string strCsvPath;  // empty: no CSV file
    int nMaxRows = 0;        // the history's row limit; 0: none
    // The bound of the command lines kept (with --details or --filter).
    size_t nMaxArgsBytes = CHistoryDetails::kDefaultMaxArgsBytes;
    int64_t nDurationMs = 0;  // 0: run until stopped
    bool bQuiet = false;
    bool bPollOnly = false;  // no event sources, the polls alone
    bool bNoEbpf = false;    // the kernel's events without the eBPF source
    EFormat eFormat = kFormatText;
    ETime eTime = kTimeLocal;
    bool bNewOnly = false;  // no events of the processes seen by the first poll
    bool bDetails = false;  // details in text lines, the journal and the CSV file
    std::string strFilter;  // empty: every process
    // --from: the saved history to print instead of recording; empty: none.
    std::string strFromPath;
    SSavedTime since;  // unknown: from the first event
    SSavedTime until;  // unknown: to the last
    bool bHasMachine = false;
    std::string strMachine;

    // Whether an output uses the command lines, which are kept only then.
    bool UsesArgs() const { return bDetails || !strFilter.empty(); }
};

// trellow-cli's options on the shared command line, and their help.
class CCliCommandLine : public CCommandLine {
public:
    CCliCommandLine();

    // Parses the arguments after the program name; on kRun fills options
    // (defaults for what is not given). A later repetition of an option
    // replaces the earlier value.
    EOutcome ParseInto(const std::vector<std::string>& vecArgs, SCliOptions& options);
};
