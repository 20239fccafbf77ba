#include "app/cli/CliOptions.h"

#include <cmath>
#include <cstdlib>

#include "app/cli/TerminalText.h"
#include "TrellowVersion.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only: no sign, no blanks, no exponent, so that what is accepted is
// exactly what the help describes.
bool ParseInterval(const std::string& strValue, uint32_t& nIntervalMs) {
    if (strValue.empty() || strValue.size() > 10) {
        return false;
    }
    uint64_t nValue = 0;
    for (char c : strValue) {
        if (!IsDigit(c)) {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
    }
    if (nValue < SCliOptions::kMinIntervalMs || nValue > SCliOptions::kMaxIntervalMs) {
        return false;
    }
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
    if (nDigits == 0 || nPoints > 1 || nDigits > 30) {
        return false;
    }
    const double dSeconds = std::strtod(strValue.c_str(), nullptr);
    if (!(dSeconds > 0) || dSeconds > SCliOptions::kMaxDurationSeconds) {
        return false;
    }
    nDurationMs = static_cast<int64_t>(std::ceil(dSeconds * 1000.0));
    return true;
}

std::string Quoted(const std::string& strValue) {
    return "'" + EscapeForTerminal(strValue) + "'";
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& vecArgs, SCliOptions& options,
                     std::string& strError) {
    options = SCliOptions();
    for (size_t i = 0; i < vecArgs.size(); ++i) {
        std::string strName = vecArgs[i];
        std::string strValue;
        bool bHasInlineValue = false;
        const size_t nEquals = strName.find('=');
        if (strName.compare(0, 2, "--") == 0 && nEquals != std::string::npos) {
            strValue = strName.substr(nEquals + 1);
            strName.resize(nEquals);
            bHasInlineValue = true;
        }

        if (strName == "--help" || strName == "--version" || strName == "--quiet" ||
            strName == "--poll-only") {
            if (bHasInlineValue) {
                strError = strName + ": takes no value";
                return false;
            }
            if (strName == "--quiet") {
                options.bQuiet = true;
                continue;
            }
            if (strName == "--poll-only") {
                options.bPollOnly = true;
                continue;
            }
            options.eAction = strName == "--help" ? SCliOptions::kHelp : SCliOptions::kVersion;
            return true;
        }
        if (strName != "--interval" && strName != "--csv" && strName != "--duration") {
            strError =
                (strName.compare(0, 1, "-") == 0 ? "unknown option " : "unexpected argument ") +
                Quoted(vecArgs[i]);
            return false;
        }
        if (!bHasInlineValue) {
            if (i + 1 >= vecArgs.size()) {
                strError = strName + ": missing value";
                return false;
            }
            strValue = vecArgs[++i];
        }

        if (strName == "--interval") {
            if (!ParseInterval(strValue, options.nIntervalMs)) {
                strError = "--interval: expected whole milliseconds from 10 to 2147483647, got " +
                           Quoted(strValue);
                return false;
            }
        } else if (strName == "--duration") {
            if (!ParseDuration(strValue, options.nDurationMs)) {
                strError =
                    "--duration: expected a positive number of seconds, got " + Quoted(strValue);
                return false;
            }
        } else {
            if (strValue.empty()) {
                strError = "--csv: the file name is empty";
                return false;
            }
            options.strCsvPath = strValue;
        }
    }
    return true;
}

std::string CliHelpText() {
    return "Usage: trellow-cli [OPTION]...\n"
           "Records which processes start and end while it runs. Prints one line per\n"
           "change, as it happens: the time, START or END, the PID and the process\n"
           "name (its full path where it can be read), separated by tabs.\n"
           "\n"
           "Options:\n"
           "  --interval MS       poll every MS milliseconds (at least 10; default 250);\n"
           "                      the first poll comes one period after the start\n"
           "  --csv FILE          keep FILE up to date with the whole history, in the\n"
           "                      desktop application's CSV format (PID,Filename,Start,End).\n"
           "                      FILE is replaced at once by an empty table (so a path\n"
           "                      that cannot be written is reported before polling),\n"
           "                      then rewritten while rows change and on exit; each\n"
           "                      rewrite replaces the file whole. After a save that took\n"
           "                      T, the next waits max(1 s, 50 x T), so saving takes\n"
           "                      about 2% of the time at most, however long the history\n"
           "                      grows\n"
           "  --duration SECONDS  stop by itself after SECONDS (decimals allowed)\n"
           "  --quiet             print no event lines\n"
           "  --poll-only         only poll: no kernel process events (which catch\n"
           "                      processes that live less than a period, and ends\n"
           "                      as they happen)\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "In printed names, control characters are escaped (\\n, \\r, \\t, \\x1b...)\n"
           "and a backslash is doubled, so one process is always one line.\n"
           "A slow reader of the output never holds the recording back: lines wait for\n"
           "it (up to 1 MiB of them), further ones are dropped, and how many is said on\n"
           "standard error at the end. Ctrl+C, SIGTERM and SIGHUP stop the program at\n"
           "once, whatever the reader does, after saving the CSV file.\n"
           "\n"
           "Exit status: 0 when stopped normally (or when the reader of the output went\n"
           "away), 1 when the CSV file, the output or the timer failed, 2 for bad\n"
           "arguments.\n";
}

std::string CliVersionText() {
    return std::string("trellow-cli ") + TRELLOW_VERSION + "\n";
}
