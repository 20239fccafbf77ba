#include "app/cli/JournalEvent.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "app/DetailsText.h"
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

bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                      std::string& strReason) {
    std::string strMessage = std::string(event.pszWhat) + " ";
    AppendEscapedForTerminal(strMessage, event.pid);
    strMessage += ' ';
    AppendEscapedForTerminal(strMessage, event.name);
    if (IsUnverifiedEvent(event)) {
        strMessage += kUnverifiedMark;
    }
    // A name may hold a line feed: sd_journal_sendv then sends that field in
    // the journal's length-prefixed form, so no byte is lost.
    std::vector<std::string> vecFields = {
        Field("MESSAGE", strMessage),
        Field("PRIORITY", kPriorityInfo),
        Field("SYSLOG_IDENTIFIER", kIdentifier),
        Field("TRELLOW_EVENT", event.pszWhat),
        Field("TRELLOW_PID", event.pid),
        Field("TRELLOW_EXE", event.name),
        Field("TRELLOW_TIME", EventTimeText(event.time, eTime, event.nMillisecond)),
    };
    if (event.pDetails != nullptr) {
        const SRowDetails& details = *event.pDetails;
        if (details.eNameSource != ENameSource::kUnknown) {
            vecFields.push_back(Field("TRELLOW_NAME_SOURCE", NameSourceWord(details.eNameSource)));
        }
        if (event.pszWhat[0] == 'S') {
            if (details.bHasParent) {
                vecFields.push_back(Field("TRELLOW_PPID", std::to_string(details.dwParentId)));
            }
            if (details.bHasUser) {
                vecFields.push_back(Field("TRELLOW_UID", std::to_string(details.dwUserId)));
                if (!details.userName.empty()) {
                    vecFields.push_back(Field("TRELLOW_USER", details.userName));
                }
            }
            if (bDetails && details.bHasArgs) {
                vecFields.push_back(Field("TRELLOW_CMDLINE", ShellQuotedArgs(details)));
            }
        } else {
            if (details.exit.eKind != SExitStatus::kUnknown) {
                vecFields.push_back(Field("TRELLOW_EXIT_STATUS", ExitText(details.exit)));
            }
            if (details.bEnded) {
                vecFields.push_back(
                    Field("TRELLOW_DURATION_MS", std::to_string(details.DurationMs())));
            }
        }
    }
    std::vector<iovec> vecVectors(vecFields.size());
    for (size_t i = 0; i < vecFields.size(); ++i) {
        vecVectors[i].iov_base = const_cast<char*>(vecFields[i].data());
        vecVectors[i].iov_len = vecFields[i].size();
    }
    const int nResult = sd_journal_sendv(vecVectors.data(), static_cast<int>(vecVectors.size()));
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
