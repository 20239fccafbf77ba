#pragma once

#include <cstdint>
#include <string>

#include "app/cli/CliOptions.h"
#include "app/cli/EventFormat.h"
#include "app/cli/JournalSocket.h"

// The journal fields of one event (see SendJournalEvent), in the order they
// are sent. The fields are views of texts held here (not copied or moved)
// and of the event's, which must outlive them.
class CJournalEventFields {
public:
    CJournalEventFields(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails);
    CJournalEventFields(const CJournalEventFields&) = delete;
    CJournalEventFields& operator=(const CJournalEventFields&) = delete;

    const CJournalSocket::Fields& Fields() const { return m_fields; }

private:
    std::string m_strMessage;
    std::string m_strTime;
    std::string m_strNameSource;
    std::string m_strParent;
    std::string m_strUserId;
    std::string m_strCommandLine;
    std::string m_strExit;
    std::string m_strDuration;
    CJournalSocket::Fields m_fields;
};

// Sends one event to the systemd journal (CJournalSocket, one socket for
// the program), under the identifier "trellow", with a readable MESSAGE
// ("START 4242 /usr/bin/sleep", the name escaped for the terminal) and the
// fields TRELLOW_EVENT, TRELLOW_PID, TRELLOW_EXE (the name's bytes as they
// are), TRELLOW_TIME (in the chosen style) and the known details:
// TRELLOW_NAME_SOURCE, TRELLOW_PPID, TRELLOW_UID, TRELLOW_USER on START,
// TRELLOW_EXIT_STATUS ("exit 3", "signal 9") and TRELLOW_DURATION_MS on
// END, and with bDetails TRELLOW_CMDLINE (shell-quoted; command lines may
// hold secrets, which the journal should not get unasked). Never waits long
// for a journal that does not read: an event it has no room for is dropped
// and counted (JournalDroppedEvents). False with the reason when the
// journal refused it.
bool SendJournalEvent(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                      std::string& strReason);

// The events dropped because the journal did not take them fast enough.
uint64_t JournalDroppedEvents();

// Whether the journal's socket is there to take events; false with the
// one-line reason otherwise.
bool JournalReachable(std::string& strReason);
