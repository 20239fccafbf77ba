#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Journal files made by systemd-journal-remote from the journal's export
// format, so that no journal of this machine is needed.
namespace journalfile {

inline constexpr const char* kJournalRemote = "/lib/systemd/systemd-journal-remote";

using Fields = std::vector<std::pair<std::string, std::string>>;

inline bool CanMake() {
    return access(kJournalRemote, X_OK) == 0;
}

// A Trellow event of one machine, values without line feeds.
inline Fields Event(const std::string& strHost, const char* pszEvent, const std::string& strPid,
                    const std::string& strName, const std::string& strTime) {
    return {{"_HOSTNAME", strHost},      {"SYSLOG_IDENTIFIER", "trellow"}, {"MESSAGE", "event"},
            {"TRELLOW_EVENT", pszEvent}, {"TRELLOW_PID", strPid},          {"TRELLOW_EXE", strName},
            {"TRELLOW_TIME", strTime}};
}

// Writes the entries, a millisecond apart, into a new journal file at
// strPath (a name ending in .journal), through strExport; false when
// systemd-journal-remote failed.
inline bool Make(const std::string& strPath, const std::string& strExport,
                 const std::vector<Fields>& vecEntries) {
    uint64_t nUsec = 1797000000000000;
    std::ofstream file(strExport, std::ios::binary);
    for (const Fields& fields : vecEntries) {
        file << "__REALTIME_TIMESTAMP=" << nUsec << "\n__MONOTONIC_TIMESTAMP=" << nUsec
             << "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n";
        for (const auto& [strName, strValue] : fields) {
            file << strName << "=" << strValue << "\n";
        }
        file << "\n";
        nUsec += 1000;
    }
    file.close();
    const std::string strCommand =
        std::string(kJournalRemote) + " -o '" + strPath + "' '" + strExport + "' >/dev/null 2>&1";
    return std::system(strCommand.c_str()) == 0;
}

}  // namespace journalfile
