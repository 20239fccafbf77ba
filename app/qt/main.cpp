#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/options/CommandLine.h"
#include "app/qt/DisplayStart.h"
#include "app/qt/TrellowApp.h"

namespace {

constexpr int kExitNoDisplay = 1;

constexpr const char* kSummary =
    "Records which processes start and end while it runs, in a window: one row\n"
    "per process with its PID, its executable and the times it was first seen\n"
    "and first missed. Stop/Start pauses and resumes the polling; Save writes\n"
    "the whole history to a CSV file. Without a display, use trellow-cli.\n";

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before Qt looks for a display, so that
    // --help and --version work without one.
    CCommandLine commandLine("trellow", kSummary, "");
    const CCommandLine::EOutcome eOutcome =
        commandLine.Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (eOutcome != CCommandLine::kRun) {
        return commandLine.Report(eOutcome);
    }
    const std::string strNoDisplay = MissingDisplayReason();
    if (!strNoDisplay.empty()) {
        std::fprintf(stderr, "trellow: %s\n", strNoDisplay.c_str());
        return kExitNoDisplay;
    }

    std::optional<CDisplayStartGuard> displayGuard;
    displayGuard.emplace("trellow");
    CTrellowApp theApp(argc, argv);
    displayGuard.reset();
    theApp.InitInstance();
    return theApp.ExitCode();
}
