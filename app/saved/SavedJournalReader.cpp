#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/saved/SavedReaders.h"
#include "app/saved/SavedRowPairs.h"

namespace {

// The fields of an entry that the reader takes.
enum EField {
    kEvent,
    kPid,
    kExe,
    kTime,
    kHostName,
    kNameSource,
    kParent,
    kUserId,
    kUserName,
    kCommandLine,
    kExitStatus,
    kDuration,
    kFieldCount
};

constexpr std::string_view kFieldNames[kFieldCount] = {
    "TRELLOW_EVENT", "TRELLOW_PID",         "TRELLOW_EXE",         "TRELLOW_TIME",
    "_HOSTNAME",     "TRELLOW_NAME_SOURCE", "TRELLOW_PPID",        "TRELLOW_UID",
    "TRELLOW_USER",  "TRELLOW_CMDLINE",     "TRELLOW_EXIT_STATUS", "TRELLOW_DURATION_MS"};

// The values of one entry's fields, read in one pass over the entry (a
// look-up by name walks the entry's fields each time). The buffers are
// kept from entry to entry.
class CEntryFields {
public:
    // Reads the current entry; false with errno's value when it cannot be
    // read whole.
    bool Read(sd_journal* pJournal, int& nError) {
        for (bool& bHas : m_aHas) {
            bHas = false;
        }
        sd_journal_restart_data(pJournal);
        const void* pData = nullptr;
        size_t nLength = 0;
        int nResult = 0;
        while ((nResult = sd_journal_enumerate_data(pJournal, &pData, &nLength)) > 0) {
            const std::string_view strData(static_cast<const char*>(pData), nLength);
            const size_t nEquals = strData.find('=');
            if (nEquals == std::string_view::npos) {
                continue;
            }
            const int nField = FieldOf(strData.substr(0, nEquals));
            // The first of a field given twice, as a look-up by name gives.
            if (nField >= 0 && !m_aHas[nField]) {
                m_aHas[nField] = true;
                // The data lives until the next call into the journal.
                m_aValues[nField].assign(strData.substr(nEquals + 1));
            }
        }
        if (nResult < 0) {
            nError = -nResult;
            return false;
        }
        return true;
    }

    bool Has(EField eField) const { return m_aHas[eField]; }
    const std::string& Value(EField eField) const { return m_aValues[eField]; }

    // The value into strOut where the entry has the field.
    bool Take(EField eField, std::string& strOut) const {
        if (!m_aHas[eField]) {
            return false;
        }
        strOut = m_aValues[eField];
        return true;
    }

private:
    static int FieldOf(std::string_view strName) {
        // Only Trellow's own fields and the host name.
        if (strName.substr(0, 8) != "TRELLOW_" && strName != kFieldNames[kHostName]) {
            return -1;
        }
        for (int i = 0; i < kFieldCount; ++i) {
            if (kFieldNames[i] == strName) {
                return i;
            }
        }
        return -1;
    }

    bool m_aHas[kFieldCount] = {};
    std::string m_aValues[kFieldCount];
};

// Reads the facts of the entry into row (its time into start); false with
// the reason.
bool EntryFacts(const CEntryFields& fields, bool& bStart, SSavedRow& row, std::string& strReason) {
    const auto fnFailed = [&strReason](const char* pszWhat) {
        strReason = pszWhat;
        return false;
    };
    const std::string& strEvent = fields.Value(kEvent);
    bStart = strEvent == "START";
    if (!bStart && strEvent != "END") {
        return fnFailed("TRELLOW_EVENT is neither START nor END");
    }
    if (!fields.Has(kPid) || !ParseSavedId(fields.Value(kPid), row.dwPid)) {
        return fnFailed("TRELLOW_PID is missing or not a number");
    }
    fields.Take(kExe, row.strName);
    if (!fields.Has(kTime) || !ParseSavedTime(fields.Value(kTime), row.start)) {
        return fnFailed("TRELLOW_TIME is missing or not a time");
    }
    fields.Take(kHostName, row.strMachine);
    if (fields.Has(kNameSource)) {
        row.eNameSource = ParseNameSource(fields.Value(kNameSource));
    }
    if (fields.Has(kParent)) {
        row.bHasParent = ParseSavedId(fields.Value(kParent), row.dwParentId);
    }
    if (fields.Has(kUserId)) {
        row.bHasUser = ParseSavedId(fields.Value(kUserId), row.dwUserId);
        fields.Take(kUserName, row.strUserName);
    }
    if (fields.Has(kCommandLine)) {
        row.bHasArgs = ParseShellQuotedArgs(fields.Value(kCommandLine), row.strArgs, row.bArgsCut);
    }
    if (fields.Has(kExitStatus) && !ParseExitText(fields.Value(kExitStatus), row.exit)) {
        return fnFailed("TRELLOW_EXIT_STATUS is neither \"exit N\" nor \"signal N\"");
    }
    if (fields.Has(kDuration)) {
        uint64_t nValue = 0;
        row.bHasDuration = ParseSavedNumber(fields.Value(kDuration), nValue, 15);
        row.nDurationMs = static_cast<int64_t>(nValue);
    }
    return true;
}

// The key of a running row: the machine's number (in the order machines
// are first seen) and the PID.
class CMachineNumbers {
public:
    uint64_t KeyOf(const std::string& strMachine, uint32_t dwPid) {
        if (m_nLast == UINT64_MAX || strMachine != m_strLast) {
            m_nLast = m_mapNumbers.emplace(strMachine, m_mapNumbers.size()).first->second;
            m_strLast = strMachine;
        }
        return m_nLast << 32 | dwPid;
    }

private:
    std::unordered_map<std::string, uint64_t> m_mapNumbers;
    std::string m_strLast;
    uint64_t m_nLast = UINT64_MAX;
};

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
    CSavedRowPairs<uint64_t> pairs;
    CMachineNumbers machines;
    CEntryFields fields;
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
        int nDamage = 0;
        if (!fields.Read(pJournal, nDamage)) {
            bOk = Fail(error, nEntry, std::string("damaged: ") + std::strerror(nDamage));
            break;
        }
        if (!fields.Has(kEvent)) {
            continue;  // a message of the program rather than an event
        }
        SSavedRow facts;
        bool bStart = false;
        if (!EntryFacts(fields, bStart, facts, strReason)) {
            bOk = Fail(error, nEntry, strReason);
            break;
        }
        const uint64_t nKey = machines.KeyOf(facts.strMachine, facts.dwPid);
        if (!(bStart ? pairs.Started(nKey, facts, fnEvent) : pairs.Ended(nKey, facts, fnEvent))) {
            break;
        }
    }
    sd_journal_close(pJournal);
    return bOk;
}
