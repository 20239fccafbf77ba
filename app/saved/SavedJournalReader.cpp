#include <systemd/sd-journal.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/saved/SavedReaders.h"

namespace {

// The field's value in the current entry; false when the entry has none.
bool Field(sd_journal* pJournal, const char* pszName, std::string& strValue) {
    const void* pData = nullptr;
    size_t nLength = 0;
    if (sd_journal_get_data(pJournal, pszName, &pData, &nLength) < 0) {
        return false;
    }
    const std::string_view strData(static_cast<const char*>(pData), nLength);
    const size_t nPrefix = std::strlen(pszName) + 1;
    if (strData.size() < nPrefix) {
        return false;
    }
    strValue.assign(strData.substr(nPrefix));
    return true;
}

// Reads the facts of the current entry into row (its time into start);
// false with the reason.
bool EntryFacts(sd_journal* pJournal, bool& bStart, SSavedRow& row, std::string& strReason) {
    std::string strValue;
    if (!Field(pJournal, "TRELLOW_EVENT", strValue) || (strValue != "START" && strValue != "END")) {
        strReason = "TRELLOW_EVENT is neither START nor END";
        return false;
    }
    bStart = strValue == "START";
    if (!Field(pJournal, "TRELLOW_PID", strValue) || !ParseSavedId(strValue, row.dwPid)) {
        strReason = "TRELLOW_PID is missing or not a number";
        return false;
    }
    Field(pJournal, "TRELLOW_EXE", row.strName);
    if (!Field(pJournal, "TRELLOW_TIME", strValue) || !ParseSavedTime(strValue, row.start)) {
        strReason = "TRELLOW_TIME is missing or not a time";
        return false;
    }
    Field(pJournal, "_HOSTNAME", row.strMachine);
    if (Field(pJournal, "TRELLOW_NAME_SOURCE", strValue)) {
        row.eNameSource = ParseNameSource(strValue);
    }
    if (Field(pJournal, "TRELLOW_PPID", strValue)) {
        row.bHasParent = ParseSavedId(strValue, row.dwParentId);
    }
    if (Field(pJournal, "TRELLOW_UID", strValue)) {
        row.bHasUser = ParseSavedId(strValue, row.dwUserId);
        Field(pJournal, "TRELLOW_USER", row.strUserName);
    }
    if (Field(pJournal, "TRELLOW_CMDLINE", strValue)) {
        row.bHasArgs = ParseShellQuotedArgs(strValue, row.strArgs, row.bArgsCut);
    }
    if (Field(pJournal, "TRELLOW_EXIT_STATUS", strValue) && !ParseExitText(strValue, row.exit)) {
        strReason = "TRELLOW_EXIT_STATUS is neither \"exit N\" nor \"signal N\"";
        return false;
    }
    if (Field(pJournal, "TRELLOW_DURATION_MS", strValue)) {
        uint64_t nValue = 0;
        row.bHasDuration = ParseSavedNumber(strValue, nValue, 15);
        row.nDurationMs = static_cast<int64_t>(nValue);
    }
    return true;
}

bool Fail(SSavedError& error, uint64_t nEntry, std::string strReason) {
    error.nLine = nEntry;
    error.bEntry = nEntry != 0;
    error.strReason = std::move(strReason);
    return false;
}

}  // namespace

bool ReadSavedJournal(const std::string& strPath, bool bFolder, const SavedEventFn& fnEvent,
                      SSavedError& error) {
    error = SSavedError();
    error.strSource = strPath;
    sd_journal* pJournal = nullptr;
    int nResult = 0;
    if (bFolder) {
        nResult = sd_journal_open_directory(&pJournal, strPath.c_str(), 0);
    } else {
        const char* apszFiles[] = {strPath.c_str(), nullptr};
        nResult = sd_journal_open_files(&pJournal, apszFiles, 0);
    }
    if (nResult < 0) {
        return Fail(error, 0, std::string("cannot open the journal: ") + std::strerror(-nResult));
    }
    // Only Trellow's events; a command line may exceed the default 64 KiB
    // that a field is cut at.
    sd_journal_set_data_threshold(pJournal, 0);
    sd_journal_add_match(pJournal, "SYSLOG_IDENTIFIER=trellow", 0);
    // The rows that started and have not ended, by machine and PID.
    std::unordered_map<std::string, SSavedRow> mapRunning;
    uint64_t nRowId = 0;
    uint64_t nEntry = 0;
    bool bOk = true;
    std::string strReason;
    for (;;) {
        nResult = sd_journal_next(pJournal);
        if (nResult == 0) {
            break;
        }
        ++nEntry;
        if (nResult < 0) {
            bOk = Fail(error, nEntry, std::string("cannot be read: ") + std::strerror(-nResult));
            break;
        }
        std::string strEvent;
        if (!Field(pJournal, "TRELLOW_EVENT", strEvent)) {
            continue;  // a message of the program rather than an event
        }
        SSavedRow facts;
        bool bStart = false;
        if (!EntryFacts(pJournal, bStart, facts, strReason)) {
            bOk = Fail(error, nEntry, strReason);
            break;
        }
        std::string strKey = facts.strMachine;
        strKey += '\0';
        strKey += std::to_string(facts.dwPid);
        if (bStart) {
            facts.exit = SExitStatus();
            facts.bHasDuration = false;
            facts.nRowId = nRowId++;
            fnEvent(facts, ESavedEvent::kStarted);
            mapRunning[strKey] = std::move(facts);
            continue;
        }
        const auto it = mapRunning.find(strKey);
        if (it == mapRunning.end()) {
            facts.end = facts.start;
            facts.start = SSavedTime();
            facts.nRowId = nRowId++;
            fnEvent(facts, ESavedEvent::kEnded);
            continue;
        }
        SSavedRow& row = it->second;
        row.end = facts.start;
        row.exit = facts.exit;
        row.bHasDuration = facts.bHasDuration;
        row.nDurationMs = facts.nDurationMs;
        if (facts.eNameSource != ENameSource::kUnknown) {
            row.eNameSource = facts.eNameSource;
        }
        fnEvent(row, ESavedEvent::kEnded);
        mapRunning.erase(it);
    }
    sd_journal_close(pJournal);
    return bOk;
}
