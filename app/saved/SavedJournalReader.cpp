#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/saved/SavedReaders.h"

namespace {

// The field's value in the current entry; false when the entry has none or
// it cannot be read (nDamage: the first error other than a missing field).
bool Field(sd_journal* pJournal, const char* pszName, std::string& strValue, int& nDamage) {
    const void* pData = nullptr;
    size_t nLength = 0;
    const int nResult = sd_journal_get_data(pJournal, pszName, &pData, &nLength);
    if (nResult < 0) {
        if (nResult != -ENOENT && nDamage == 0) {
            nDamage = -nResult;
        }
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
    int nDamage = 0;
    const auto fnField = [pJournal, &nDamage](const char* pszName, std::string& strOut) {
        return Field(pJournal, pszName, strOut, nDamage);
    };
    const auto fnFailed = [&nDamage, &strReason](const char* pszWhat) {
        strReason = nDamage != 0 ? std::string("damaged: ") + std::strerror(nDamage) : pszWhat;
        return false;
    };
    if (!fnField("TRELLOW_EVENT", strValue) || (strValue != "START" && strValue != "END")) {
        return fnFailed("TRELLOW_EVENT is neither START nor END");
    }
    bStart = strValue == "START";
    if (!fnField("TRELLOW_PID", strValue) || !ParseSavedId(strValue, row.dwPid)) {
        return fnFailed("TRELLOW_PID is missing or not a number");
    }
    fnField("TRELLOW_EXE", row.strName);
    if (!fnField("TRELLOW_TIME", strValue) || !ParseSavedTime(strValue, row.start)) {
        return fnFailed("TRELLOW_TIME is missing or not a time");
    }
    fnField("_HOSTNAME", row.strMachine);
    if (fnField("TRELLOW_NAME_SOURCE", strValue)) {
        row.eNameSource = ParseNameSource(strValue);
    }
    if (fnField("TRELLOW_PPID", strValue)) {
        row.bHasParent = ParseSavedId(strValue, row.dwParentId);
    }
    if (fnField("TRELLOW_UID", strValue)) {
        row.bHasUser = ParseSavedId(strValue, row.dwUserId);
        fnField("TRELLOW_USER", row.strUserName);
    }
    if (fnField("TRELLOW_CMDLINE", strValue)) {
        row.bHasArgs = ParseShellQuotedArgs(strValue, row.strArgs, row.bArgsCut);
    }
    if (fnField("TRELLOW_EXIT_STATUS", strValue) && !ParseExitText(strValue, row.exit)) {
        return fnFailed("TRELLOW_EXIT_STATUS is neither \"exit N\" nor \"signal N\"");
    }
    if (fnField("TRELLOW_DURATION_MS", strValue)) {
        uint64_t nValue = 0;
        row.bHasDuration = ParseSavedNumber(strValue, nValue, 15);
        row.nDurationMs = static_cast<int64_t>(nValue);
    }
    if (nDamage != 0) {
        return fnFailed("");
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
        int nDamage = 0;
        if (!Field(pJournal, "TRELLOW_EVENT", strEvent, nDamage)) {
            if (nDamage != 0) {
                bOk = Fail(error, nEntry, std::string("damaged: ") + std::strerror(nDamage));
                break;
            }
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
            if (!fnEvent(facts, ESavedEvent::kStarted)) {
                break;
            }
            mapRunning[strKey] = std::move(facts);
            continue;
        }
        const auto it = mapRunning.find(strKey);
        if (it == mapRunning.end()) {
            facts.end = facts.start;
            facts.start = SSavedTime();
            facts.nRowId = nRowId++;
            if (!fnEvent(facts, ESavedEvent::kEnded)) {
                break;
            }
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
        if (!fnEvent(row, ESavedEvent::kEnded)) {
            break;
        }
        mapRunning.erase(it);
    }
    sd_journal_close(pJournal);
    return bOk;
}
