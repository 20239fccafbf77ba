/*
 * Registers the terminal program's options with their help text and turns the parsed arguments
 * into an SCliOptions. The constructor adds the options; ParseInto lets the base class parse and
 * then asks for each option by the same name, so a renamed option has to change in both places.
 * Checks run in a fixed order, whatever order the user typed, and some rely on fields filled by
 * earlier ones. The first bad value ends the parse and leaves options partly filled, so options is
 * complete only when the result is kRun.
 */
#include "app/cli/CliOptions.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/RowFilter.h"
#include "util/TerminalText.h"

namespace {

// Works for any byte: std::isdigit is undefined for the negative values that bytes above 127
// become where char is signed.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only: no sign, no blanks, no exponent, so that what is accepted is
// exactly what the help describes.
bool ParseInterval(const std::string& strValue, uint32_t& nIntervalMs) {
    // At most ten characters keep the sum below 10^10, far from overflowing 64 bits. Leading zeros
    // count towards the ten, but do not change the value.
    if (strValue.empty() || strValue.size() > 10) {
        return false;
    }
    uint64_t nValue = 0;
    for (char c : strValue) {
        if (!IsDigit(c)) {
            return false;
        }
        // Shifts the digits read so far one place left and adds the next: "250" gives 2, then 25,
        // then 250.
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
    }
    // The range is tested on the 64-bit value, before the cast: 4294967297 would wrap to 1 in 32
    // bits.
    if (nValue < SCliOptions::kMinIntervalMs || nValue > SCliOptions::kMaxIntervalMs) {
        return false;
    }
    // Written only on success, so a rejected value leaves the caller's number as it was.
    nIntervalMs = static_cast<uint32_t>(nValue);
    return true;
}

// A positive decimal number of seconds: digits with at most one point
// ("2", "0.5", ".5", "3."), rounded up to whole milliseconds.
bool ParseDuration(const std::string& strValue, int64_t& nDurationMs) {
    size_t nDigits = 0;
    size_t nPoints = 0;
    for (char c : strValue) {
        if (IsDigit(c)) {
            ++nDigits;
        } else if (c == '.') {
            ++nPoints;
        } else {
            return false;
        }
    }
    // Needing a digit refuses "" and "."; the limit on points refuses "1.2.3", of which strtod
    // would read just a part without complaint. As only digits and points get this far, strtod
    // never meets a sign, an exponent, "inf" or "nan".
    if (nDigits == 0 || nPoints > 1 || nDigits > 30) {
        return false;
    }
    const double dSeconds = std::strtod(strValue.c_str(), nullptr);
    // Zero passes the digit check above ("0", "0.00") and is refused here. The upper bound is
    // applied before the value is multiplied and cast to an integer.
    if (!(dSeconds > 0) || dSeconds > SCliOptions::kMaxDurationSeconds) {
        return false;
    }
    // Rounding up keeps a tiny duration from becoming 0 ms: 0.0004 seconds is 0.4 ms and gives 1.
    nDurationMs = static_cast<int64_t>(std::ceil(dSeconds * 1000.0));
    return true;
}

constexpr const char* kSummary =
    "Records which processes start and end while it runs. Prints one line per\n"
    "change, as it happens: the time, START or END, the PID and the process\n"
    "name (its full path where it can be read), separated by tabs.\n";

// The format names listed here are the words ParseInto accepts for --format, so a new format needs
// both. A doubled backslash in the source prints as one.
constexpr const char* kEpilogue =
    "Formats:\n"
    "  text     2026/12/16 04:30:12<TAB>START<TAB>4242<TAB>/usr/bin/sleep\n"
    "           control characters escaped (\\n, \\r, \\t, \\x1b...), a backslash\n"
    "           doubled, so one process is always one line; characters that\n"
    "           reorder or hide text (U+202E...) shown as \\u202e...\n"
    "           a name not read from the executable's link (another user's\n"
    "           process names itself) ends with \" [unverified]\"; with\n"
    "           --details, START adds the parent PID, user id, user name and\n"
    "           command line (shell-quoted), END the exit (\"exit 3\",\n"
    "           \"signal 9\") and the duration in ms; empty where unknown\n"
    "  jsonl    {\"event\":\"START\",\"pid\":4242,\"name\":\"/usr/bin/sleep\",\n"
    "           \"time\":\"2026/12/16 04:30:12\",\"ppid\":4200,\"uid\":1000,\n"
    "           \"user\":\"ann\",\"args\":[\"sleep\",\"9\"],\"name_source\":\"exe\"}\n"
    "           \"args\" (the command line) only with --details;\n"
    "           END carries \"exit_code\" or \"signal\" and \"duration_ms\"; a key\n"
    "           is left out while unknown (one object a line; bytes that are\n"
    "           not UTF-8 become U+FFFD)\n"
    "  journal  each event to the systemd journal under the identifier trellow,\n"
    "           with the fields TRELLOW_EVENT, TRELLOW_PID, TRELLOW_EXE,\n"
    "           TRELLOW_TIME, TRELLOW_NAME_SOURCE, TRELLOW_PPID, TRELLOW_UID,\n"
    "           TRELLOW_USER, TRELLOW_EXIT_STATUS and TRELLOW_DURATION_MS\n"
    "           (TRELLOW_CMDLINE only with --details, as command lines may\n"
    "           hold secrets): journalctl -t trellow TRELLOW_EVENT=START\n"
    "  export   the journal's fields in the journal export format on standard\n"
    "           output, with the machine's _HOSTNAME, _MACHINE_ID and _BOOT_ID\n"
    "           and the event's __REALTIME_TIMESTAMP; one entry per event, a\n"
    "           blank line after each, for systemd-journal-remote on standard\n"
    "           input or at its /upload address:\n"
    "           trellow-cli --format export | curl -T - -X POST\n"
    "             -H 'Content-Type: application/vnd.fdo.journal' URL/upload\n"
    "\n"
    "\n"
    "A slow reader of the output never holds the recording back: lines wait for\n"
    "it (up to 1 MiB of them), further ones are dropped, and how many is said on\n"
    "standard error at the end. Ctrl+C, SIGTERM and SIGHUP stop the program at\n"
    "once, whatever the reader does, after saving the CSV file.\n"
    "\n"
    "Exit status: 0 when stopped normally (or when the reader of the output went\n"
    "away), 1 when the CSV file, the output or the timer failed, 2 for bad\n"
    "arguments.\n";

}  // namespace

// Options with an empty value name, such as quiet, are plain switches: ParseInto asks only whether
// they are set. The others name their value for the help and are read with Value or one of the
// Take methods.
CCliCommandLine::CCliCommandLine() : CCommandLine("trellow-cli", kSummary, kEpilogue) {
    // The limits in the text come from the constants ParseInterval tests against, so the help
    // follows when they change.
    AddOption({"interval"}, "MS",
              "poll every MS milliseconds (at least " +
                  std::to_string(SCliOptions::kMinIntervalMs) + "; default " +
                  std::to_string(SCliOptions::kDefaultIntervalMs) +
                  ");\n"
                  "the first poll comes one period after the start");
    AddOption({"csv"}, "FILE",
              "keep FILE up to date with the whole history, in the\n"
              "desktop application's CSV format (PID,Filename,Start,End).\n"
              "FILE is replaced at once by an empty table (so a path\n"
              "that cannot be written is reported before polling),\n"
              "then rewritten while rows change and on exit; each\n"
              "rewrite replaces the file whole. After a save that took\n"
              "T, the next waits max(1 s, 50 x T), so saving takes\n"
              "about 2% of the time at most, however long the history\n"
              "grows. A clean stop keeps FILE as FILE.1 too (the\n"
              "earlier ones as FILE.2 ... FILE.5); after a kill the next\n"
              "run continues FILE");
    // These two are read back in ParseInto through TakeMaxRows and TakeMaxArgsBytes.
    AddMaxRowsOption();
    AddMaxArgsBytesOption();
    AddOption({"duration"}, "SECONDS", "stop by itself after SECONDS (decimals allowed)");
    AddOption({"format"}, "FORMAT", "event output: text (default), jsonl, journal or export");
    AddOption({"time"}, "STYLE",
              "event times: local (2026/12/16 04:30:12, default) or\n"
              "iso (2026-12-16T04:30:12.345+01:00); the CSV file keeps\n"
              "the local form");
    AddOption({"new-only"}, "",
              "no events for the processes already running at the\n"
              "first poll (the CSV file still lists them)");
    AddOption({"details"}, "",
              "also the parent, user, command line, exit status and\n"
              "duration: in text lines; the command line in JSON lines\n"
              "and in the journal's command line field; all in the CSV\n"
              "file (then made readable by its owner only: command\n"
              "lines may hold secrets)");
    AddOption({"filter"}, "FILTER",
              "print only the events of the processes FILTER matches:\n"
              "words in the PID, name, user or command line (ignoring\n"
              "case) and terms such as user:ann exe:python pid:4242\n"
              "ppid:1 exit:!0 dur:>2s running, -TERM to exclude, all\n"
              "of them together (see trellow-cli(1)); the CSV file\n"
              "keeps them all");
    AddOption({"quiet"}, "", "print no event lines");
    AddOption({"from"}, "PATH",
              "record nothing: print the history saved in PATH (a CSV\n"
              "file of Trellow, JSON lines of --format jsonl, or a\n"
              "systemd journal file or folder) as a recording prints\n"
              "it, in --format text or jsonl and/or into --csv's file");
    AddOption({"since"}, "TIME",
              "with --from: only the events at or after TIME\n"
              "(2026-12-16T04:30:12+01:00, 2026-12-16 or\n"
              "\"2026/12/16 04:30:12\"; local time without an offset);\n"
              "the CSV file keeps the rows that started then");
    AddOption({"until"}, "TIME", "with --from: only the events at or before TIME");
    AddOption({"machine"}, "NAME",
              "with --from: only the events of machine NAME (the\n"
              "journal's host name)");
    // ParseInto reads these last two back as "poll-only" and "no-ebpf".
    AddPollOnlyOption();
    AddNoEbpfOption();
}

// Parses the arguments, then checks and converts the values one by one. Returns kRun when all of
// them hold; otherwise it passes on the outcome of Parse, of Reject, or kBadArgument.
CCommandLine::EOutcome CCliCommandLine::ParseInto(const std::vector<std::string>& vecArgs,
                                                  SCliOptions& options) {
    // Resetting first means that an option not given has its default, even when the caller reuses
    // an object from an earlier parse.
    options = SCliOptions();
    const EOutcome eOutcome = Parse(vecArgs);
    if (eOutcome != kRun) {
        return eOutcome;
    }
    // The parser runs only when the option is set, so its absence keeps the default instead of
    // failing on an empty value.
    if (IsSet("interval") && !ParseInterval(Value("interval"), options.nIntervalMs)) {
        return Reject("--interval: expected whole milliseconds from " +
                      std::to_string(SCliOptions::kMinIntervalMs) + " to " +
                      std::to_string(SCliOptions::kMaxIntervalMs) + ", got " +
                      Quoted(Value("interval")));
    }
    if (IsSet("duration") && !ParseDuration(Value("duration"), options.nDurationMs)) {
        return Reject("--duration: expected a positive number of seconds, got " +
                      Quoted(Value("duration")));
    }
    // Stops at the first of the three that fails. Unlike the other checks, this one returns
    // without calling Reject, so no message is made here.
    if (!TakeCsvPath(options.strCsvPath) || !TakeMaxRows(options.nMaxRows) ||
        !TakeMaxArgsBytes(options.nMaxArgsBytes)) {
        return kBadArgument;
    }
    // The match is exact: "JSONL" or an empty value is refused. This has to stay above the --from
    // check, which looks at eFormat.
    if (IsSet("format")) {
        const std::string strFormat = Value("format");
        if (strFormat == "text") {
            options.eFormat = SCliOptions::kFormatText;
        } else if (strFormat == "jsonl") {
            options.eFormat = SCliOptions::kFormatJsonl;
        } else if (strFormat == "journal") {
            options.eFormat = SCliOptions::kFormatJournal;
        } else if (strFormat == "export") {
            options.eFormat = SCliOptions::kFormatExport;
        } else {
            return Reject("--format: expected text, jsonl, journal or export, got " +
                          Quoted(strFormat));
        }
    }
    if (IsSet("time")) {
        const std::string strTime = Value("time");
        // Refuses other words first, because the conversion below would take anything but "iso" as
        // local.
        if (strTime != "local" && strTime != "iso") {
            return Reject("--time: expected local or iso, got " + Quoted(strTime));
        }
        options.eTime = strTime == "iso" ? SCliOptions::kTimeIso : SCliOptions::kTimeLocal;
    }
    options.bNewOnly = IsSet("new-only");
    options.bDetails = IsSet("details");
    if (IsSet("filter")) {
        options.strFilter = Value("filter");
        // This filter is parsed only to report a mistake before anything is recorded, and is then
        // discarded; the options carry the text itself.
        CRowFilter filter;
        SFilterError error;
        if (!CRowFilter::Parse(options.strFilter, filter, error)) {
            // The message quotes the text, which may hold anything.
            return Reject(EscapeForTerminal("--filter: " + error.Describe(options.strFilter)));
        }
    }
    options.bQuiet = IsSet("quiet");
    if (IsSet("from")) {
        options.strFromPath = Value("from");
        // An empty path has to be refused, as the loop below takes an empty strFromPath to mean
        // that --from was not given.
        if (options.strFromPath.empty()) {
            return Reject("--from: expected a file or folder");
        }
        if (options.eFormat == SCliOptions::kFormatJournal) {
            return Reject("--from: prints text or jsonl, not journal");
        }
    }
    // These options only narrow what --from prints, so "--since 2026-12-16" alone ends with
    // "--since: only with --from". With several of them misplaced, the first in this list is the
    // one reported.
    for (const char* pszOption : {"since", "until", "machine"}) {
        if (IsSet(pszOption) && options.strFromPath.empty()) {
            return Reject(std::string("--") + pszOption + ": only with --from");
        }
    }
    // Read after the loop above, so a --since without --from is reported as misplaced even when
    // its time is malformed too.
    if (IsSet("since") && !ParseSavedTime(Value("since"), options.since)) {
        return Reject("--since: expected an ISO 8601 time or yyyy/MM/dd HH:mm:ss, got " +
                      Quoted(Value("since")));
    }
    if (IsSet("until") && !ParseSavedTime(Value("until"), options.until)) {
        return Reject("--until: expected an ISO 8601 time or yyyy/MM/dd HH:mm:ss, got " +
                      Quoted(Value("until")));
    }
    if (IsSet("machine")) {
        // The separate flag tells an empty machine name that was given from no --machine at all.
        options.bHasMachine = true;
        options.strMachine = Value("machine");
    }
    options.bPollOnly = IsSet("poll-only");
    options.bNoEbpf = IsSet("no-ebpf");
    return kRun;
}
