/*
 * Starts the desktop program in stages: the options are read, the display is checked, and only
 * then is the application object built, so either early stage can end the process with its own
 * exit code.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/DesktopCommandLine.h"
#include "app/qt/DisplayStart.h"
#include "app/qt/TrellowApp.h"

namespace {

constexpr int kExitNoDisplay = 1;

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before Qt looks for a display, so that
    // --help and --version work without one.
    const std::vector<std::string> vecArgs(argv + 1, argv + argc);
    SDesktopOptions options;
    CDesktopCommandLine commandLine;
    const CCommandLine::EOutcome eOutcome = commandLine.ParseInto(vecArgs, options);
    if (eOutcome != CCommandLine::kRun) {
        return commandLine.Report(eOutcome);
    }
    const bool bPlatformArgument =
        std::find_if(vecArgs.begin(), vecArgs.end(), [](const std::string& strArg) {
            return strArg == "-platform" || strArg == "--platform";
        }) != vecArgs.end();
    const std::string strNoDisplay = MissingDisplayReason(bPlatformArgument);
    // An empty reason means that nothing stands in the way of the start.
    if (!strNoDisplay.empty()) {
        std::fprintf(stderr, "trellow: %s\n", strNoDisplay.c_str());
        return kExitNoDisplay;
    }

    // Held in an optional so that reset() ends the guard once theApp is constructed; a plain local
    // would last through InitInstance and outlive theApp.
    std::optional<CDisplayStartGuard> displayGuard;
    displayGuard.emplace("trellow");
    CTrellowApp theApp(argc, argv);
    displayGuard.reset();
    theApp.InitInstance(options);
    return theApp.ExitCode();
}
