/*
 * Turns one change of the history into a line of output, as tab-separated text or as JSON.
 * FormatEventLine settles the time text first, a saved one winning over the clock's, then either
 * hands everything to JsonEventLine or builds the text line field by field. TimeInStyle returns a
 * view into its caller's buffer, so that buffer must outlive the view. Nothing is kept between
 * calls.
 */
#include "app/cli/EventFormat.h"

#include <cstdint>

#include "app/DetailsText.h"
#include "app/JsonLines.h"
#include "util/HistoryTime.h"
#include "util/TerminalText.h"

namespace {

// The time as the style wants it, written into buffer.
std::string_view TimeInStyle(const SClockMs& time, SCliOptions::ETime eTime,
                             IsoTimeBuffer& buffer) {
    if (eTime == SCliOptions::kTimeIso) {
        return FormatIsoTime(time.nLocalMs, time.nUtcOffsetMs, true, buffer);
    }
    // The local text is formatted in a buffer that ends with this function, so it is copied to the
    // caller's before a view is returned. The copy is bounded by the size of that array.
    HistoryTimeBuffer local;
    const std::string_view text = FormatHistoryTime(time.nLocalMs, local);
    return std::string_view(buffer, text.copy(buffer, sizeof buffer));
}

// Each known detail as a labelled field; the command line last, as a
// shell takes it back.
void AppendTextDetails(std::string& strLine, const SCliEvent& event) {
    if (event.pDetails == nullptr) {
        return;
    }
    const SRowDetails& details = *event.pDetails;
    // Appends the value as it is: a tab or line feed in it would split the line, so free text such
    // as the user name must be escaped before it comes here.
    const auto field = [&strLine](std::string_view label, const std::string& strValue) {
        strLine += '\t';
        strLine += label;
        strLine += '=';
        strLine += strValue;
    };
    // The first letter is enough to tell the two words apart, START from END.
    if (event.pszWhat[0] == 'S') {
        if (details.bHasParent) {
            field("ppid", std::to_string(details.dwParentId));
        }
        if (details.bHasUser) {
            field("uid", std::to_string(details.dwUserId));
            if (!details.strUserName.empty()) {
                field("user", EscapeForTerminal(details.strUserName));
            }
        }
        if (details.bHasArgs) {
            field("args", ShellCommandLine(details));
        }
    } else {
        // An exit status of neither kind writes no field at all.
        if (details.exit.eKind == SExitStatus::kCode) {
            field("exit", std::to_string(details.exit.nValue));
        } else if (details.exit.eKind == SExitStatus::kSignal) {
            field("signal", std::to_string(details.exit.nValue));
        }
        if (details.bEnded) {
            field("dur_ms", std::to_string(details.DurationMs()));
        }
    }
}

}  // namespace

std::string EventTimeText(const SClockMs& time, SCliOptions::ETime eTime) {
    IsoTimeBuffer buffer;
    return std::string(TimeInStyle(time, eTime, buffer));
}

bool IsUnverifiedEvent(const SCliEvent& event) {
    return event.pDetails != nullptr && IsUnverifiedName(event.pDetails->eNameSource);
}

std::string FormatEventLine(const SCliEvent& event, SCliOptions::EFormat eFormat,
                            SCliOptions::ETime eTime, bool bDetails) {
    IsoTimeBuffer timeBuffer;
    const std::string_view strTime =
        event.strTimeText.empty() ? TimeInStyle(event.time, eTime, timeBuffer) : event.strTimeText;
    if (eFormat == SCliOptions::kFormatJsonl) {
        return JsonEventLine(event.pszWhat, event.strPid, event.strName, strTime, event.pDetails,
                             bDetails);
    }
    // One allocation for the line unless something needs escaping.
    std::string strLine;
    // The fixed part takes at most 22 bytes: three tabs, START, the 13 of the unverified mark and
    // the line feed. The other 26 are room for escapes or the first details.
    strLine.reserve(strTime.size() + event.strPid.size() + event.strName.size() + 48);
    AppendEscaped(strLine, strTime, EEscapeStyle::kTerminal);
    strLine += '\t';
    strLine += event.pszWhat;
    strLine += '\t';
    AppendEscaped(strLine, event.strPid, EEscapeStyle::kTerminal);
    strLine += '\t';
    AppendEscaped(strLine, event.strName, EEscapeStyle::kTerminal);
    if (IsUnverifiedEvent(event)) {
        strLine += kUnverifiedMark;
    }
    if (bDetails) {
        AppendTextDetails(strLine, event);
    }
    strLine += '\n';
    return strLine;
}
