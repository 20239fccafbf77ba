/*
 * Declares the windowed program's options on the shared command line and turns a parsed line into
 * SDesktopOptions. The constructor registers the program's own options and the Qt names to leave
 * alone; ParseInto lets the base class parse, copies the values out and then refuses combinations
 * that contradict each other. A caller may rely on the options only after kRun.
 */
#include "app/qt/DesktopCommandLine.h"

namespace {

constexpr const char* kSummary =
    "Records which processes start and end while it runs, in a window: one row\n"
    "per process with its PID, its executable and the times it was first seen\n"
    "and first missed. Stop/Start pauses and resumes the polling; Save writes\n"
    "the whole history to a CSV file. Without a display, use trellow-cli.\n"
    "\n"
    "With FILE (a CSV file Trellow saved, trellow-cli's JSON lines, or a systemd\n"
    "journal file or folder), or --last, shows that history read only instead\n"
    "of recording.\n";

constexpr const char* kEpilogue =
    "Qt's own options (-platform NAME, -style NAME, -reverse...) are accepted too.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no display could be\n"
    "reached or the CSV file failed, 2 for bad arguments.\n";

}  // namespace

CDesktopCommandLine::CDesktopCommandLine() : CCommandLine("trellow", kSummary, kEpilogue) {
    AddOption({"csv"}, "FILE",
              "keep FILE up to date with the whole history while the\n"
              "window is open, as trellow-cli --csv does");
    AddOption({"last"}, "",
              "show the newest history kept when a window closed,\n"
              "instead of recording");
    AllowOneArgument("FILE");
    AddMaxRowsOption();
    AddMaxArgsBytesOption();
    AddPollOnlyOption();
    AddNoEbpfOption();
    // The options QGuiApplication and QApplication take out of argv.
    for (const char* pszName :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
          "name", "title", "icon", "qmljsdebugger"}) {
        // Here true marks names followed by a value, as in -platform NAME; false in the next loop
        // marks names that stand alone, such as -reverse.
        SkipForeignOption(pszName, true);
    }
    for (const char* pszName : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        SkipForeignOption(pszName, false);
    }
}

CCommandLine::EOutcome CDesktopCommandLine::ParseInto(const std::vector<std::string>& vecArgs,
                                                      SDesktopOptions& options) {
    // Start from the defaults, so a struct used before carries nothing over when parsing stops
    // early.
    options = SDesktopOptions();
    const EOutcome eOutcome = Parse(vecArgs);
    if (eOutcome != kRun) {
        return eOutcome;
    }
    // The first value that cannot be taken stops the rest, so on kBadArgument the struct may be
    // partly filled.
    if (!TakeCsvPath(options.strCsvPath) || !TakeMaxRows(options.nMaxRows) ||
        !TakeMaxArgsBytes(options.nMaxArgsBytes)) {
        return kBadArgument;
    }
    options.strOpenPath = Argument();
    options.bLast = IsSet("last");
    if (options.bLast && !options.strOpenPath.empty()) {
        return Reject("--last shows the newest kept history: give no FILE with it");
    }
    // Either way of opening a history excludes --csv: "--last --csv a.csv" passes the check above,
    // as no FILE is given, and is refused here.
    if ((options.bLast || !options.strOpenPath.empty()) && !options.strCsvPath.empty()) {
        return Reject("--csv follows a recording: a history opened is only read");
    }
    options.bPollOnly = IsSet("poll-only");
    options.bNoEbpf = IsSet("no-ebpf");
    return kRun;
}
