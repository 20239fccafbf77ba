/*
 * Writes events as entries in the systemd journal's export format. FormatExportEntry puts the
 * timestamps first, then the machine's ids and host name, then the same fields that the journal
 * itself would get, and ends with an empty line. Each field passes through AppendExportField,
 * which picks the plain or the length-prefixed form by the value's bytes. ReadJournalMachine
 * leaves unreadable parts empty, and those are left out of the entry.
 */
#include "app/cli/JournalExport.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <fstream>

#include "app/cli/JournalEvent.h"
#include "util/HistoryTime.h"
#include "util/TimeStamp.h"
#include "util/Utf8.h"

namespace {

// An id has 128 bits, four to a hexadecimal digit.
constexpr size_t kIdDigits = 32;

// Whether a value may go as NAME=value: well-formed UTF-8 (no overlong
// form, no surrogate, nothing above U+10FFFF) without a control character
// other than the tab, the C1 controls included, which readers of the text
// form would take for line ends or terminal commands.
bool IsExportText(std::string_view value) {
    size_t i = 0;
    while (i < value.size()) {
        // A plain char may be signed, and bytes from 0x80 up would then pass the ASCII test as
        // negative numbers.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        uint32_t dwCode = 0;
        const size_t nLength = Utf8SequenceAt(value, i, dwCode);
        // U+0085 is well-formed as C2 85 but is a C1 control, so it is refused, while U+00E9
        // passes. A length of 0 must end the loop here, or i would never advance.
        if (nLength == 0 || dwCode <= 0x9F) {
            return false;
        }
        i += nLength;
    }
    return true;
}

std::string FirstLineOf(const char* pszPath) {
    // A file that cannot be opened gives an empty line, which JournalIdOf turns into an empty id.
    std::ifstream file(pszPath);
    std::string strLine;
    std::getline(file, strLine);
    return strLine;
}

// Local time read in the local zone; where the hour repeats as summer time
// ends, the C library picks one of the two.
int64_t LocalTextRealtimeUs(std::string_view time) {
    CTimeStamp local(0, 0, 0, 0, 0, 0, 0);
    if (!ParseHistoryTime(time, local)) {
        return -1;
    }
    int64_t nUtcSeconds = 0;
    return ZoneUtcSeconds(local, nUtcSeconds) ? nUtcSeconds * 1000000 : -1;
}

}  // namespace

uint64_t MonotonicClockUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345678; the rest of a microsecond is cut off.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

std::string JournalIdOf(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    // A UUID is the same 32 digits with four hyphens, 36 characters in groups of 8, 4, 4, 4 and
    // 12. Both forms come out as 32 lowercase digits, and one wrong character rejects the whole
    // text.
    const bool bUuid = text.size() == kIdDigits + 4;
    if (text.size() != kIdDigits && !bUuid) {
        return std::string();
    }
    std::string strId;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (bUuid && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') {
                return std::string();
            }
            continue;
        }
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::string();
        }
        strId += c;
    }
    return strId;
}

SJournalMachine ReadJournalMachine() {
    SJournalMachine machine;
    char szHost[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call and stays zero, so a name cut to fit is still
    // terminated.
    if (gethostname(szHost, sizeof szHost - 1) == 0) {
        machine.strHostName = szHost;
    }
    machine.strMachineId = JournalIdOf(FirstLineOf("/etc/machine-id"));
    machine.strBootId = JournalIdOf(FirstLineOf("/proc/sys/kernel/random/boot_id"));
    return machine;
}

void AppendExportField(std::string& strOut, std::string_view name, std::string_view value) {
    strOut += name;
    if (IsExportText(value)) {
        strOut += '=';
    } else {
        // The length follows as eight bytes, lowest first, whatever the host's byte order: 300 is
        // written 2C 01 and six zeros. The closing line feed is not counted in it.
        strOut += '\n';
        uint64_t nLength = value.size();
        for (int i = 0; i < 8; ++i) {
            strOut += static_cast<char>(nLength & 0xFF);
            nLength >>= 8;
        }
    }
    strOut += value;
    strOut += '\n';
}

int64_t EventRealtimeUs(const SCliEvent& event) {
    const SRowDetails* pDetails = event.pDetails;
    // The details' own start or end is preferred to the time of the event. An END whose details
    // hold no end falls through to that time or to the saved local text.
    if (pDetails != nullptr) {
        if (event.pszWhat[0] == 'S') {
            return pDetails->StartUtcMs() * 1000;
        }
        if (pDetails->bEnded) {
            return pDetails->EndUtcMs() * 1000;
        }
    }
    return event.strTimeText.empty() ? event.time.UtcMs() * 1000
                                     : LocalTextRealtimeUs(event.strTimeText);
}

std::string FormatExportEntry(const SCliEvent& event, SCliOptions::ETime eTime, bool bDetails,
                              const SJournalMachine& machine, uint64_t nMonotonicUs) {
    std::string strEntry;
    const int64_t nRealtimeUs = EventRealtimeUs(event);
    // This also drops the -1 of a saved time that could not be read; the entry then goes without
    // this field.
    if (nRealtimeUs > 0) {
        AppendExportField(strEntry, "__REALTIME_TIMESTAMP", std::to_string(nRealtimeUs));
    }
    AppendExportField(strEntry, "__MONOTONIC_TIMESTAMP", std::to_string(nMonotonicUs));
    const std::pair<const char*, const std::string*> aMachine[] = {
        {"_BOOT_ID", &machine.strBootId},
        {"_MACHINE_ID", &machine.strMachineId},
        {"_HOSTNAME", &machine.strHostName},
    };
    for (const auto& field : aMachine) {
        if (!field.second->empty()) {
            AppendExportField(strEntry, field.first, *field.second);
        }
    }
    // Kept in a named object because the pairs view its texts, which must last through the loop.
    const CJournalEventFields fields(event, eTime, bDetails);
    for (const auto& field : fields.Fields()) {
        AppendExportField(strEntry, field.first, field.second);
    }
    strEntry += '\n';
    return strEntry;
}
