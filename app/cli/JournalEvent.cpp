#include "app/cli/JournalEvent.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstring>
#include <string_view>

#include "util/TerminalText.h"

namespace {

constexpr const char* kIdentifier = "trellow";
constexpr const char* kPriorityInfo = "6";
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

std::string Field(const char* pszName, std::string_view value) {
    std::string strField(pszName);
    strField += '=';
    strField += value;
    return strField;
}

}  // namespace

bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, std::string& strReason) {
    std::string strMessage = std::string(event.pszWhat) + " ";
    AppendEscapedForTerminal(strMessage, event.pid);
    strMessage += ' ';
    AppendEscapedForTerminal(strMessage, event.name);
    // A name may hold a line feed: sd_journal_sendv then sends that field in
    // the journal's length-prefixed form, so no byte is lost.
    const std::string aFields[] = {
        Field("MESSAGE", strMessage),
        Field("PRIORITY", kPriorityInfo),
        Field("SYSLOG_IDENTIFIER", kIdentifier),
        Field("TRELLOW_EVENT", event.pszWhat),
        Field("TRELLOW_PID", event.pid),
        Field("TRELLOW_EXE", event.name),
        Field("TRELLOW_TIME", EventTimeText(event.time, eTime)),
    };
    iovec aVectors[sizeof aFields / sizeof aFields[0]];
    for (size_t i = 0; i < sizeof aFields / sizeof aFields[0]; ++i) {
        aVectors[i].iov_base = const_cast<char*>(aFields[i].data());
        aVectors[i].iov_len = aFields[i].size();
    }
    const int nResult =
        sd_journal_sendv(aVectors, static_cast<int>(sizeof aVectors / sizeof aVectors[0]));
    if (nResult < 0) {
        strReason = std::strerror(-nResult);
        return false;
    }
    return true;
}

bool JournalReachable(std::string& strReason) {
    struct stat info {};
    if (stat(kJournalSocket, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        strReason = std::string("--format journal: no systemd journal here (") + kJournalSocket +
                    " is missing)";
        return false;
    }
    return true;
}
