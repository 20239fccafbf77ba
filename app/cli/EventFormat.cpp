#include "app/cli/EventFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/DetailsText.h"
#include "util/TerminalText.h"
#include "util/TimeStamp.h"

namespace {

// An event this close to the clock is live: its offset is the one in force
// now, which also settles the hour that repeats when summer time ends.
constexpr int64_t kLiveWindowSeconds = 120;

std::tm ToTm(const CTimeStamp& local) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(local.m_nYear) - 1900;
    tm.tm_mon = static_cast<int>(local.m_nMonth) - 1;
    tm.tm_mday = static_cast<int>(local.m_nDay);
    tm.tm_hour = static_cast<int>(local.m_nHour);
    tm.tm_min = static_cast<int>(local.m_nMinute);
    tm.tm_sec = static_cast<int>(local.m_nSecond);
    tm.tm_isdst = -1;
    return tm;
}

// Seconds east of UTC at that local time.
long UtcOffsetAt(const CTimeStamp& local) {
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    std::tm tmAsUtc = ToTm(local);
    const int64_t nLocalAsUtc = timegm(&tmAsUtc);
    const int64_t nNowAsUtc = static_cast<int64_t>(now) + tmNow.tm_gmtoff;
    if (std::llabs(nLocalAsUtc - nNowAsUtc) <= kLiveWindowSeconds) {
        return tmNow.tm_gmtoff;
    }
    std::tm tmLocal = ToTm(local);
    const std::time_t when = std::mktime(&tmLocal);
    if (when == static_cast<std::time_t>(-1)) {
        return tmNow.tm_gmtoff;
    }
    std::tm tmWhen{};
    localtime_r(&when, &tmWhen);
    return tmWhen.tm_gmtoff;
}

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

// Writes the ISO form into aText and returns its view, or returns the text
// as it is.
std::string_view TimeInStyle(std::string_view time, SCliOptions::ETime eTime, int nMillisecond,
                             char (&aText)[40]) {
    CTimeStamp local(0, 0, 0, 0, 0, 0, 0);
    if (eTime != SCliOptions::kTimeIso || !ParseHistoryTime(time, local)) {
        return time;
    }
    const long nOffset = UtcOffsetAt(local);
    const long nOffsetMinutes = (nOffset < 0 ? -nOffset : nOffset) / 60;
    char szFraction[8] = "";
    if (nMillisecond >= 0 && nMillisecond < 1000) {
        std::snprintf(szFraction, sizeof szFraction, ".%03d", nMillisecond);
    }
    const int nLength = std::snprintf(
        aText, sizeof aText, "%04u-%02u-%02uT%02u:%02u:%02u%s%c%02ld:%02ld", local.m_nYear,
        local.m_nMonth, local.m_nDay, local.m_nHour, local.m_nMinute, local.m_nSecond, szFraction,
        nOffset < 0 ? '-' : '+', nOffsetMinutes / 60, nOffsetMinutes % 60);
    return std::string_view(aText, static_cast<size_t>(nLength));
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
            if (!details.userName.empty()) {
                strLine += ",\"user\":";
                AppendJsonString(strLine, details.userName);
            }
        }
        // Command lines may hold secrets: only when asked for.
        if (bDetails && details.bHasArgs) {
            strLine += ",\"args\":[";
            bool bFirst = true;
            for (const std::string_view arg : SplitArgs(details.args)) {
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

void AppendTextDetails(std::string& strLine, const SCliEvent& event) {
    SRowDetails none;
    const SRowDetails& details = event.pDetails != nullptr ? *event.pDetails : none;
    const auto field = [&strLine](std::string_view text) {
        strLine += '\t';
        AppendEscaped(strLine, text, EEscapeStyle::kTerminal);
    };
    if (event.pszWhat[0] == 'S') {
        field(details.bHasParent ? std::to_string(details.dwParentId) : std::string());
        field(details.bHasUser ? std::to_string(details.dwUserId) : std::string());
        field(details.userName);
        field(ShellQuotedArgs(details));
    } else {
        field(ExitText(details.exit));
        field(details.bEnded ? std::to_string(details.DurationMs()) : std::string());
    }
}

}  // namespace

std::string EventTimeText(std::string_view strTime, SCliOptions::ETime eTime, int nMillisecond) {
    char aText[40];
    return std::string(TimeInStyle(strTime, eTime, nMillisecond, aText));
}

bool IsUnverifiedEvent(const SCliEvent& event) {
    return event.pDetails != nullptr && IsUnverifiedName(event.pDetails->eNameSource);
}

std::string FormatEventLine(const SCliEvent& event, SCliOptions::EFormat eFormat,
                            SCliOptions::ETime eTime, bool bDetails) {
    char aTimeText[40];
    const std::string_view strTime =
        TimeInStyle(event.strTime, eTime, event.nMillisecond, aTimeText);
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
