/*
 * Turns an event into journal fields and sends them over one socket shared by the whole program.
 * CJournalEventFields writes numbers and composed texts into its members and lists name and value
 * pairs that view them. SendJournalEvent builds such an object, sends it and lets it go, so the
 * views need to hold only for that call. JournalReachable looks at the socket's path alone and
 * does not touch the shared socket.
 */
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

// Made at the first call and kept until the program ends. Sending and the count of dropped events
// must go through this same object, or the count would miss drops.
CJournalSocket& Journal() {
    static CJournalSocket s_journal;
    return s_journal;
}

}  // namespace

CJournalEventFields::CJournalEventFields(const SCliEvent& event, SCliOptions::ETime eTime,
                                         bool bDetails) {
    // Only this readable text is escaped and marked as unverified; TRELLOW_EXE below carries the
    // name's own bytes.
    m_strMessage = std::string(event.pszWhat) + " ";
    AppendEscaped(m_strMessage, event.strPid, EEscapeStyle::kTerminal);
    m_strMessage += ' ';
    AppendEscaped(m_strMessage, event.strName, EEscapeStyle::kTerminal);
    if (IsUnverifiedEvent(event)) {
        m_strMessage += kUnverifiedMark;
    }
    m_strTime = event.strTimeText.empty() ? EventTimeText(event.time, eTime)
                                          : std::string(event.strTimeText);
    // A name may hold a line feed: that field then goes in the journal's
    // length-prefixed form, so no byte is lost.
    m_fields.assign({
        {"MESSAGE", m_strMessage},
        {"PRIORITY", kPriorityInfo},
        {"SYSLOG_IDENTIFIER", kIdentifier},
        {"TRELLOW_EVENT", event.pszWhat},
        {"TRELLOW_PID", event.strPid},
        {"TRELLOW_EXE", event.strName},
        {"TRELLOW_TIME", m_strTime},
    });
    if (event.pDetails == nullptr) {
        return;
    }
    const SRowDetails& details = *event.pDetails;
    if (details.eNameSource != ENameSource::kUnknown) {
        m_strNameSource = NameSourceWord(details.eNameSource);
        m_fields.emplace_back("TRELLOW_NAME_SOURCE", m_strNameSource);
    }
    if (event.pszWhat[0] == 'S') {
        if (details.bHasParent) {
            // The text goes into its member before the pair is added, and must not change
            // afterwards: the pair is a view, and a new assignment could move the characters.
            m_strParent = std::to_string(details.dwParentId);
            m_fields.emplace_back("TRELLOW_PPID", m_strParent);
        }
        if (details.bHasUser) {
            m_strUserId = std::to_string(details.dwUserId);
            m_fields.emplace_back("TRELLOW_UID", m_strUserId);
            if (!details.strUserName.empty()) {
                // This views the details directly, so they must live until the fields have been
                // sent.
                m_fields.emplace_back("TRELLOW_USER", details.strUserName);
            }
        }
        if (bDetails && details.bHasArgs) {
            m_strCommandLine = ShellQuotedArgs(details);
            m_fields.emplace_back("TRELLOW_CMDLINE", m_strCommandLine);
        }
    } else {
        // One field serves both an exit code and a signal, since ExitText names the kind; an
        // unknown status adds none.
        if (details.exit.eKind != SExitStatus::kUnknown) {
            m_strExit = ExitText(details.exit);
            m_fields.emplace_back("TRELLOW_EXIT_STATUS", m_strExit);
        }
        if (details.bEnded) {
            m_strDuration = std::to_string(details.DurationMs());
            m_fields.emplace_back("TRELLOW_DURATION_MS", m_strDuration);
        }
    }
}

bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                      std::string& strReason) {
    const CJournalEventFields fields(event, eTime, bDetails);
    // A dropped event counts as success here and shows only in JournalDroppedEvents, so a slow
    // journal does not make the sink give up.
    return Journal().Send(fields.Fields(), strReason) != CJournalSocket::kFailed;
}

uint64_t JournalDroppedEvents() {
    return Journal().DroppedMessages();
}

bool JournalReachable(std::string& strReason) {
    struct stat info {};
    // Something at the path that is not a socket is refused like a missing one. No connection is
    // tried, so a later send may still fail.
    if (stat(CJournalSocket::kDefaultPath, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        strReason = std::string("--format journal: no systemd journal here (") +
                    CJournalSocket::kDefaultPath + " is missing)";
        return false;
    }
    return true;
}
