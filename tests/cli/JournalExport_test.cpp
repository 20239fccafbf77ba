/*
 * Checks how events become entries in the journal's export format. AppendExportField picks the
 * text or the binary form by the value's bytes, JournalIdOf normalises IDs, EventRealtimeUs finds
 * the UTC time, and FormatExportEntry joins them into one entry. Binary() builds an expected
 * binary field, and ParseEntry() reads a finished entry back into ordered name and value pairs, so
 * the tests compare fields and their order instead of one long string.
 */
#include "app/cli/JournalExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TimeZone.h"

namespace {

// Builds the binary form by hand, apart from the code under test: the name and a line feed, the
// length as 8 bytes with the lowest first, the value, a line feed. A 3-byte value has the length
// bytes 03 and seven zeros.
std::string Binary(const std::string& strName, const std::string& strValue) {
    std::string strOut = strName + "\n";
    uint64_t nLength = strValue.size();
    for (int i = 0; i < 8; ++i) {
        strOut += static_cast<char>(nLength & 0xFF);
        nLength >>= 8;
    }
    return strOut + strValue + "\n";
}

// Reads one entry back as a reader of the format does: the fields in
// order, each value's bytes; fails the test on anything malformed.
std::vector<std::pair<std::string, std::string>> ParseEntry(const std::string& strEntry) {
    std::vector<std::pair<std::string, std::string>> vecFields;
    size_t nPos = 0;
    // A line feed where a field name should begin is the blank line that ends the entry.
    while (nPos < strEntry.size() && strEntry[nPos] != '\n') {
        const size_t nEnd = strEntry.find('\n', nPos);
        EXPECT_NE(nEnd, std::string::npos);
        // EXPECT_NE does not leave the function, so the break is needed: with npos, nEnd + 1 would
        // wrap to 0 and the loop would start over.
        if (nEnd == std::string::npos) {
            break;
        }
        const std::string strLine = strEntry.substr(nPos, nEnd - nPos);
        // An equals sign in the line means the text form. The split is at the first one, so a
        // value such as a=b keeps its own.
        const size_t nEquals = strLine.find('=');
        if (nEquals != std::string::npos) {
            vecFields.emplace_back(strLine.substr(0, nEquals), strLine.substr(nEquals + 1));
            nPos = nEnd + 1;
            continue;
        }
        uint64_t nLength = 0;
        // The lowest byte comes first in the entry, so reading runs from the eighth byte back and
        // shifts the earlier ones up. at() throws on an entry that is too short, which fails the
        // test.
        for (int i = 7; i >= 0; --i) {
            nLength = (nLength << 8) |
                      static_cast<unsigned char>(strEntry.at(nEnd + 1 + static_cast<size_t>(i)));
        }
        // 9 skips the line feed after the name and the 8 length bytes. For TRELLOW_EXE with a
        // 14-byte value, counted from the field's start, the name ends at 11, the value fills 20
        // to 33, and its closing line feed is at 34. The length alone marks the end, so line feeds
        // inside the value do no harm.
        vecFields.emplace_back(strLine, strEntry.substr(nEnd + 9, nLength));
        nPos = nEnd + 9 + nLength;
        EXPECT_EQ(strEntry.at(nPos), '\n');
        ++nPos;
    }
    EXPECT_EQ(nPos + 1, strEntry.size()) << "one blank line ends the entry, and nothing follows";
    return vecFields;
}

TEST(JournalExport, TextFormWhereReadersAllowItBinaryFormElsewhere) {
    struct SCase {
        const char* pszWhat;
        std::string strValue;
        bool bText;
    };
    // Tab is the one control character allowed in the text form. The text-reordering mark stays as
    // raw bytes here, unlike in the event lines, since a field keeps the exact value. f4 90 80 80
    // would be U+110000, one past the last code point.
    const SCase cases[] = {
        {"plain", "/usr/bin/sleep", true},
        {"empty", "", true},
        {"an equals sign and a tab", "a=b\tc", true},
        {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"a character that reorders text", "\xe2\x80\xae", true},
        {"line feed", "journal\nline", false},
        {"trailing line feed", "x\n", false},
        {"carriage return", "a\rb", false},
        {"escape", "\x1b[31m", false},
        {"NUL", std::string("a\0b", 3), false},
        {"DEL", "a\x7f", false},
        {"C1 control", "next \xc2\x85 line", false},
        {"Latin-1", "caf\xe9", false},
        {"cut sequence", "cut \xe2\x82", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
    };
    for (const SCase& test : cases) {
        // The text already in strOut must survive: the field is appended, not assigned.
        std::string strOut = "before\n";
        AppendExportField(strOut, "TRELLOW_EXE", test.strValue);
        const std::string strExpected = test.bText ? "TRELLOW_EXE=" + test.strValue + "\n"
                                                   : Binary("TRELLOW_EXE", test.strValue);
        EXPECT_EQ(strOut, "before\n" + strExpected) << test.pszWhat;
    }
}

TEST(JournalExport, IdsAsTheJournalWritesThem) {
    // Accepted are 32 hex digits, or 36 characters with dashes in the UUID places, plus at most
    // one line feed; the result is lower case without dashes. The row that ends in a dash has the
    // right length and four dashes, but one is misplaced, so it gives an empty ID like the other
    // malformed rows.
    const std::pair<std::string, std::string> cases[] = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
        {"8edf65bc-75c4-434e-89b4-3856178dc46f\n", "8edf65bc75c4434e89b43856178dc46f"},
        {"8EDF65BC-75C4-434E-89B4-3856178DC46F", "8edf65bc75c4434e89b43856178dc46f"},
        {"", ""},
        {"uninitialized\n", ""},
        {"3d1219c7c4c5404aaa1f6d2a48adfda", ""},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4a", ""},
        {"3d1219c7c4c5404aaa1f6d2a48adfdg4", ""},
        {"8edf65bc-75c4-434e-89b43856178dc46f-", ""},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4\n\n", ""},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(JournalIdOf(test.first), test.second) << test.first;
    }
}

TEST(JournalExport, EntryCarriesTheMachineTheTimeAndTheJournalFields) {
    CTimeZone zone(kParis);
    SRowDetails details;
    details.bHasParent = true;
    details.dwParentId = 1;
    details.bHasUser = true;
    details.dwUserId = 1000;
    details.strUserName = "ann";
    details.eNameSource = ENameSource::kExe;
    // 6 bytes for sleep and its NUL and 10 for the second argument make 16; the length keeps the
    // NULs in the string.
    const std::string strArgs("sleep\0line\nfeed\0", 16);
    details.bHasArgs = true;
    details.strArgs = strArgs;
    // 2024-07-02 03:04:05.007 in Paris, 01:04:05.007 UTC.
    details.nStartOffsetMs = 7200000;
    // nStartMs is local clock time: the UTC milliseconds plus the offset. The entry has to take
    // the 7200000 off again to reach 1719882245007000 microseconds.
    details.nStartMs = 1719882245007 + details.nStartOffsetMs;
    SCliEvent start{"START", SClockMs{details.nStartMs, details.nStartOffsetMs}, "42",
                    "/tmp/two\nlines"};
    start.pDetails = &details;
    const SJournalMachine machine{"m\xc3\xa9tro-1", "3d1219c7c4c5404aaa1f6d2a48adfda4",
                                  "8edf65bc75c4434e89b43856178dc46f"};

    const std::string strEntry =
        FormatExportEntry(start, SCliOptions::kTimeIso, true, machine, 123456789);
    // MESSAGE shows the line feed as \n and so stays one line, while TRELLOW_EXE keeps the real
    // byte. TRELLOW_CMDLINE is quoted for a shell but also holds a real line feed, so it is not
    // escaped as in the text lines.
    const std::vector<std::pair<std::string, std::string>> vecExpected = {
        {"__REALTIME_TIMESTAMP", "1719882245007000"},
        {"__MONOTONIC_TIMESTAMP", "123456789"},
        {"_BOOT_ID", "8edf65bc75c4434e89b43856178dc46f"},
        {"_MACHINE_ID", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
        {"_HOSTNAME", "m\xc3\xa9tro-1"},
        {"MESSAGE", "START 42 /tmp/two\\nlines"},
        {"PRIORITY", "6"},
        {"SYSLOG_IDENTIFIER", "trellow"},
        {"TRELLOW_EVENT", "START"},
        {"TRELLOW_PID", "42"},
        {"TRELLOW_EXE", "/tmp/two\nlines"},
        {"TRELLOW_TIME", "2024-07-02T03:04:05.007+02:00"},
        {"TRELLOW_NAME_SOURCE", "exe"},
        {"TRELLOW_PPID", "1"},
        {"TRELLOW_UID", "1000"},
        {"TRELLOW_USER", "ann"},
        {"TRELLOW_CMDLINE", "sleep 'line\nfeed'"},
    };
    EXPECT_EQ(ParseEntry(strEntry), vecExpected);
    // ParseEntry returns the same pair for either form, so the binary form is looked for in the
    // raw entry.
    EXPECT_NE(strEntry.find(Binary("TRELLOW_EXE", "/tmp/two\nlines")), std::string::npos);

    // The end at the End's UTC time; the machine's unknown fields left out;
    // no command line without --details.
    details.bEnded = true;
    // 1719882245007 + 2500 gives 1719882247507 ms in UTC; the local text drops the 507 and reads
    // 03:04:07.
    details.nEndMs = details.nStartMs + 2500;
    details.exit = SExitStatus{SExitStatus::kCode, 3};
    SCliEvent end{"END", SClockMs{details.nEndMs, details.nStartOffsetMs}, "42", "/bin/x"};
    end.pDetails = &details;
    // The parent and user are still in details, but an END entry has the exit status and duration
    // in their place.
    const std::vector<std::pair<std::string, std::string>> vecEnd = {
        {"__REALTIME_TIMESTAMP", "1719882247507000"},
        {"__MONOTONIC_TIMESTAMP", "5"},
        {"_HOSTNAME", "h"},
        {"MESSAGE", "END 42 /bin/x"},
        {"PRIORITY", "6"},
        {"SYSLOG_IDENTIFIER", "trellow"},
        {"TRELLOW_EVENT", "END"},
        {"TRELLOW_PID", "42"},
        {"TRELLOW_EXE", "/bin/x"},
        {"TRELLOW_TIME", "2024/07/02 03:04:07"},
        {"TRELLOW_NAME_SOURCE", "exe"},
        {"TRELLOW_EXIT_STATUS", "exit 3"},
        {"TRELLOW_DURATION_MS", "2500"},
    };
    EXPECT_EQ(ParseEntry(FormatExportEntry(end, SCliOptions::kTimeLocal, false,
                                           SJournalMachine{"h", "", ""}, 5)),
              vecEnd);
}

// Without details, the event's own time and UTC offset; a saved file's time
// text, read in the local zone.
TEST(JournalExport, WithoutDetailsTheTimeIsTheEventsOrItsTextInTheLocalZone) {
    struct SCase {
        const char* pszZone;
        SClockMs time;
        const char* pszText;
        int64_t nRealtimeUs;
    };
    // A set time has its own offset taken off, so the first two rows agree in both zones. With an
    // unset time the text counts: 04:04:05 in a Paris winter is 03:04:05 UTC, and 03:04:05 in July
    // is 01:04:05 UTC. Text has whole seconds, hence the zeros; unreadable text gives -1.
    const SCase cases[] = {
        {kParis, SClockMs{1704164645250 + 3600000, 3600000}, "", 1704164645250000},
        {"UTC0", SClockMs{1704164645250 + 3600000, 3600000}, "", 1704164645250000},
        {"UTC0", SClockMs(), "2024/01/02 03:04:05", 1704164645000000},
        {kParis, SClockMs(), "2024/01/02 04:04:05", 1704164645000000},
        {kParis, SClockMs(), "2024/07/02 03:04:05", 1719882245000000},
        {kParis, SClockMs(), "not a time", -1},
    };
    for (const SCase& test : cases) {
        CTimeZone zone(test.pszZone);
        const SCliEvent event{"START", test.time, "7", "/bin/true", nullptr, test.pszText};
        EXPECT_EQ(EventRealtimeUs(event), test.nRealtimeUs) << test.pszZone << " " << test.pszText;
    }
    // An unknown time leaves the field out rather than send 1970.
    CTimeZone zone("UTC0");
    const SCliEvent event{"START", SClockMs(), "7", "/bin/true", nullptr, "garbled"};
    // rfind from position 0 can match only at the start, so 0 means the entry begins with this
    // text: no realtime field before it, and no ID or host name from the empty machine in between.
    EXPECT_EQ(FormatExportEntry(event, SCliOptions::kTimeLocal, false, SJournalMachine{}, 9)
                  .rfind("__MONOTONIC_TIMESTAMP=9\nMESSAGE=", 0),
              0u);
}

}  // namespace
