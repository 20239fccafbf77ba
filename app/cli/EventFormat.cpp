#include "app/cli/EventFormat.h"

#include <cstdint>

#include "app/DetailsText.h"
#include "util/HistoryTime.h"
#include "util/TerminalText.h"

namespace {

bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The time as the style wants it, written into buffer.
std::string_view TimeInStyle(const SClockMs& time, SCliOptions::ETime eTime,
                             IsoTimeBuffer& buffer) {
    if (eTime == SCliOptions::kTimeIso) {
        return FormatIsoTime(time.nLocalMs, time.nUtcOffsetMs, true, buffer);
    }
    HistoryTimeBuffer local;
    const std::string_view text = FormatHistoryTime(time.nLocalMs, local);
    return std::string_view(buffer, text.copy(buffer, sizeof buffer));
}

void AppendJsonDetails(std::string& strLine, const SCliEvent& event, bool bDetails) {
    const SRowDetails* pDetails = event.pDetails;
    if (pDetails == nullptr) {
        return;
    }
    const SRowDetails& details = *pDetails;
    const bool bStart = event.pszWhat[0] == 'S';
    if (bStart) {
        if (details.bHasParent) {
            strLine += ",\"ppid\":" + std::to_string(details.dwParentId);
        }
        if (details.bHasUser) {
            strLine += ",\"uid\":" + std::to_string(details.dwUserId);
            if (!details.strUserName.empty()) {
                strLine += ",\"user\":";
                AppendJsonString(strLine, details.strUserName);
            }
        }
        // Command lines may hold secrets: only when asked for.
        if (bDetails && details.bHasArgs) {
            strLine += ",\"args\":[";
            bool bFirst = true;
            for (const std::string_view arg : SplitArgs(details.strArgs)) {
                if (!bFirst) {
                    strLine += ',';
                }
                bFirst = false;
                AppendJsonString(strLine, arg);
            }
            strLine += ']';
            if (details.bArgsCut) {
                strLine += ",\"args_cut\":true";
            }
        }
        if (details.bPreexisting) {
            strLine += ",\"preexisting\":true";
        }
    } else {
        if (details.exit.eKind == SExitStatus::kCode) {
            strLine += ",\"exit_code\":" + std::to_string(details.exit.nValue);
        } else if (details.exit.eKind == SExitStatus::kSignal) {
            strLine += ",\"signal\":" + std::to_string(details.exit.nValue);
        }
        if (details.bEnded) {
            strLine += ",\"duration_ms\":" + std::to_string(details.DurationMs());
        }
    }
    if (details.eNameSource != ENameSource::kUnknown) {
        strLine += ",\"name_source\":";
        AppendJsonString(strLine, NameSourceWord(details.eNameSource));
    }
}

// Each known detail as a labelled field; the command line last, as a
// shell takes it back.
void AppendTextDetails(std::string& strLine, const SCliEvent& event) {
    if (event.pDetails == nullptr) {
        return;
    }
    const SRowDetails& details = *event.pDetails;
    const auto field = [&strLine](std::string_view label, const std::string& strValue) {
        strLine += '\t';
        strLine += label;
        strLine += '=';
        strLine += strValue;
    };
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
    // One allocation for the line unless something needs escaping.
    std::string strLine;
    strLine.reserve(strTime.size() + event.strPid.size() + event.strName.size() + 48);
    if (eFormat == SCliOptions::kFormatJsonl) {
        strLine += "{\"event\":";
        AppendJsonString(strLine, event.pszWhat);
        strLine += ",\"pid\":";
        if (IsDecimal(event.strPid)) {
            strLine += event.strPid;
        } else {
            AppendJsonString(strLine, event.strPid);
        }
        strLine += ",\"name\":";
        AppendJsonString(strLine, event.strName);
        strLine += ",\"time\":";
        AppendJsonString(strLine, strTime);
        AppendJsonDetails(strLine, event, bDetails);
        strLine += "}\n";
        return strLine;
    }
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

void AppendJsonString(std::string& strOut, std::string_view strBytes) {
    strOut += '"';
    AppendEscaped(strOut, strBytes, EEscapeStyle::kJson);
    strOut += '"';
}
