#include "app/cli/JournalEvent.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "app/cli/JournalSocket.h"
#include "app/DetailsText.h"
#include "util/TerminalText.h"

namespace {

constexpr const char* kIdentifier = "trellow";
constexpr const char* kPriorityInfo = "6";

CJournalSocket& Journal() {
    static CJournalSocket s_journal;
    return s_journal;
}

}  // namespace

bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                      std::string& strReason) {
    std::string strMessage = std::string(event.pszWhat) + " ";
    AppendEscaped(strMessage, event.strPid, EEscapeStyle::kTerminal);
    strMessage += ' ';
    AppendEscaped(strMessage, event.strName, EEscapeStyle::kTerminal);
    if (IsUnverifiedEvent(event)) {
        strMessage += kUnverifiedMark;
    }
    const std::string strTime = EventTimeText(event.time, eTime);
    // A name may hold a line feed: that field then goes in the journal's
    // length-prefixed form, so no byte is lost.
    CJournalSocket::Fields fields = {
        {"MESSAGE", strMessage},
        {"PRIORITY", kPriorityInfo},
        {"SYSLOG_IDENTIFIER", kIdentifier},
        {"TRELLOW_EVENT", event.pszWhat},
        {"TRELLOW_PID", event.strPid},
        {"TRELLOW_EXE", event.strName},
        {"TRELLOW_TIME", strTime},
    };
    // The fields hold views: the texts of the details live here until sent.
    std::string strNameSource, strParent, strUserId, strCommandLine, strExit, strDuration;
    if (event.pDetails != nullptr) {
        const SRowDetails& details = *event.pDetails;
        if (details.eNameSource != ENameSource::kUnknown) {
            strNameSource = NameSourceWord(details.eNameSource);
            fields.emplace_back("TRELLOW_NAME_SOURCE", strNameSource);
        }
        if (event.pszWhat[0] == 'S') {
            if (details.bHasParent) {
                strParent = std::to_string(details.dwParentId);
                fields.emplace_back("TRELLOW_PPID", strParent);
            }
            if (details.bHasUser) {
                strUserId = std::to_string(details.dwUserId);
                fields.emplace_back("TRELLOW_UID", strUserId);
                if (!details.strUserName.empty()) {
                    fields.emplace_back("TRELLOW_USER", details.strUserName);
                }
            }
            if (bDetails && details.bHasArgs) {
                strCommandLine = ShellQuotedArgs(details);
                fields.emplace_back("TRELLOW_CMDLINE", strCommandLine);
            }
        } else {
            if (details.exit.eKind != SExitStatus::kUnknown) {
                strExit = ExitText(details.exit);
                fields.emplace_back("TRELLOW_EXIT_STATUS", strExit);
            }
            if (details.bEnded) {
                strDuration = std::to_string(details.DurationMs());
                fields.emplace_back("TRELLOW_DURATION_MS", strDuration);
            }
        }
    }
    return Journal().Send(fields, strReason) != CJournalSocket::kFailed;
}

uint64_t JournalDroppedEvents() {
    return Journal().DroppedMessages();
}

bool JournalReachable(std::string& strReason) {
    struct stat info {};
    if (stat(CJournalSocket::kDefaultPath, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        strReason = std::string("--format journal: no systemd journal here (") +
                    CJournalSocket::kDefaultPath + " is missing)";
        return false;
    }
    return true;
}
