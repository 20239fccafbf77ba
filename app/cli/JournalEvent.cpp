#include "app/cli/JournalEvent.h"

#include <sys/stat.h>

#include <string_view>

#include "app/cli/JournalSocket.h"
#include "util/TerminalText.h"

namespace {

constexpr const char* kIdentifier = "trellow";
constexpr const char* kPriorityInfo = "6";

CJournalSocket& Journal() {
    static CJournalSocket s_journal;
    return s_journal;
}

}  // namespace

bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, std::string& strReason) {
    std::string strMessage = std::string(event.pszWhat) + " ";
    AppendEscapedForTerminal(strMessage, event.pid);
    strMessage += ' ';
    AppendEscapedForTerminal(strMessage, event.name);
    const std::string strTime = EventTimeText(event.time, eTime);
    // A name may hold a line feed: that field then goes in the journal's
    // length-prefixed form, so no byte is lost.
    const CJournalSocket::Fields fields = {
        {"MESSAGE", strMessage},
        {"PRIORITY", kPriorityInfo},
        {"SYSLOG_IDENTIFIER", kIdentifier},
        {"TRELLOW_EVENT", event.pszWhat},
        {"TRELLOW_PID", event.pid},
        {"TRELLOW_EXE", event.name},
        {"TRELLOW_TIME", strTime},
    };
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
