#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/options/CommandLine.h"

// What the desktop application is asked to do from its command line.
struct SDesktopOptions {
    // Kept up to date with the whole history while the window is open
    // (--csv FILE), as bytes; empty for none.
    std::string strCsvPath;
    // Polls alone, without the kernel's process events (--poll-only).
    bool bPollOnly = false;
    // The kernel's events without the eBPF source (--no-ebpf).
    bool bNoEbpf = false;
    // The history's row limit (--max-rows N); 0 for none.
    int nMaxRows = 0;
    // The bound of the command lines kept (--max-args-bytes N).
    size_t nMaxArgsBytes = CHistoryDetails::kDefaultMaxArgsBytes;
    // A saved history to show instead of recording (FILE or FOLDER), as
    // bytes; empty for none.
    std::string strOpenPath;
    // Shows the newest kept history instead of recording (--last).
    bool bLast = false;
};

// trellow's options on the shared command line. Qt's own options
// (-platform NAME, -style NAME, -reverse...) are left for QApplication.
class CDesktopCommandLine : public CCommandLine {
public:
    CDesktopCommandLine();

    // Parses the arguments after the program name; on kRun fills options.
    EOutcome ParseInto(const std::vector<std::string>& vecArgs, SDesktopOptions& options);
};
