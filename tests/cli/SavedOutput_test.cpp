/*
 * Checks how saved history is turned into text: single times, event lines, and whole runs that
 * read a source file and print lines or write a CSV file. The first tests build SSavedTime and
 * SSavedRow values by hand and compare the exact text made from them. The later ones write a JSONL
 * or journal source into a scratch folder, run PrintSavedHistory on it with callbacks for lines
 * and errors, then compare the CSV bytes or the names printed. Tests whose expected text depends
 * on a zone set Paris first, because a time saved without an offset borrows the zone's.
 */
#include "app/cli/SavedOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/JournalFile.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TimeZone.h"
#include "util/HistoryTime.h"

namespace {

// A local time as written, without its offset.
SSavedTime Local(uint32_t nYear, uint32_t nMonth, uint32_t nDay, uint32_t nMillisecond,
                 bool bHasMillisecond) {
    SSavedTime time;
    time.bKnown = true;
    // The clock time is fixed at 04:30:12, so cases differ only in date, millisecond and offset.
    time.nMs = LocalTimeMs(CTimeStamp(nYear, nMonth, nDay, 4, 30, 12, nMillisecond));
    time.bHasMillisecond = bHasMillisecond;
    return time;
}

// The same with the offset the source wrote.
SSavedTime WithOffset(SSavedTime time, int32_t nOffsetMs) {
    time.bHasOffset = true;
    time.nOffsetMs = nOffsetMs;
    // Without an offset nMs counts the wall clock's own reading; with one it counts UTC, hence the
    // subtraction. For -5 h, 04:30:12 minus -18000000 ms becomes 09:30:12, and printing adds the
    // offset back to show 04:30:12 again.
    time.nMs -= nOffsetMs;
    return time;
}

// ISO times take the source's offset, else the one the zone had then.
TEST(SavedOutput, TimesTakeTheSourcesOffsetElseTheZonesThen) {
    const CTimeZone zone(kParis);
    struct SCase {
        SSavedTime time;
        SCliOptions::ETime eTime;
        const char* pszText;
    };
    // Paris gives +01:00 in December and +02:00 in July, so the offset must come from the saved
    // date, not from today's. The local format drops the milliseconds, and ISO shows them only
    // when bHasMillisecond is set. The last case prints 04:30:12 rather than 06:30:12: a source's
    // offset does not shift its clock time into Paris time.
    const SCase kCases[] = {
        {Local(2026, 12, 16, 345, true), SCliOptions::kTimeLocal, "2026/12/16 04:30:12"},
        {Local(2026, 12, 16, 345, true), SCliOptions::kTimeIso, "2026-12-16T04:30:12.345+01:00"},
        {Local(2026, 7, 2, 0, false), SCliOptions::kTimeIso, "2026-07-02T04:30:12+02:00"},
        {WithOffset(Local(2026, 7, 2, 7, true), -5 * 3600000), SCliOptions::kTimeIso,
         "2026-07-02T04:30:12.007-05:00"},
        {WithOffset(Local(2026, 7, 2, 0, false), 0), SCliOptions::kTimeLocal,
         "2026/07/02 04:30:12"},
    };
    for (const SCase& c : kCases) {
        EXPECT_EQ(SavedTimeText(c.time, c.eTime), c.pszText);
    }
}

// A line prints the saved time as it was made, in either format.
TEST(SavedOutput, EventLinesCarryTheSavedTimeText) {
    const CTimeZone zone(kParis);
    SSavedRow row;
    row.dwPid = 7;
    row.strName = "/bin/sh";
    // The start brings its own offset of 3600000 ms while the end has none and takes the zone's;
    // both must come out as +01:00.
    row.start = WithOffset(Local(2026, 12, 16, 0, false), 3600000);
    row.end = Local(2026, 12, 16, 500, true);
    SCliOptions options;
    options.eTime = SCliOptions::kTimeIso;
    EXPECT_EQ(SavedEventLine(row, ESavedEvent::kStarted, options),
              "2026-12-16T04:30:12+01:00\tSTART\t7\t/bin/sh\n");
    options.eFormat = SCliOptions::kFormatJsonl;
    const std::string strEnd = SavedEventLine(row, ESavedEvent::kEnded, options);
    EXPECT_NE(strEnd.find("\"time\":\"2026-12-16T04:30:12.500+01:00\""), std::string::npos)
        << strEnd;
}

// A row whose start the source does not hold keeps an empty Start in the
// CSV file, and a Duration only where the source gave one.
TEST(SavedOutput, CsvLeavesAnUnknownStartEmpty) {
    const CTimeZone zone(kParis);
    const CScratchDir dir;
    const std::string strSource = dir.Path("ends.jsonl");
    // Each JSON object needs its own line. Pid 3 has an end and a duration, pid 4 an end alone,
    // pid 5 a start alone.
    WriteFileBytes(strSource,
                   R"({"event":"END","pid":3,"name":"/a","time":"2026-12-16T04:30:10.250+01:00",)"
                   R"("duration_ms":1500})"
                   "\n"
                   R"({"event":"END","pid":4,"name":"/b","time":"2026-12-16T04:30:20.000+01:00"})"
                   "\n"
                   R"({"event":"START","pid":5,"name":"/c","time":"2026-12-16T04:30:30.000+01:00"})"
                   "\n");
    struct SCase {
        bool bDetails;
        const char* pszCsv;
    };
    // Pid 3 ended at 10.250 after 1500 ms, yet its Start stays empty instead of being worked out
    // as 08.750. The details add five columns, so a row without any of them ends in five more
    // commas.
    const SCase kCases[] = {
        {false,
         "PID,Filename,Start,End\r\n"
         "3,/a,,2026/12/16 04:30:10\r\n"
         "4,/b,,2026/12/16 04:30:20\r\n"
         "5,/c,2026/12/16 04:30:30,\r\n"},
        {true,
         "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
         "3,/a,,2026/12/16 04:30:10,,,,,1500\r\n"
         "4,/b,,2026/12/16 04:30:20,,,,,\r\n"
         "5,/c,2026/12/16 04:30:30,,,,,,\r\n"},
    };
    // Both cases write the same out.csv, so the second also shows that a run replaces the file
    // left by the one before.
    for (const SCase& c : kCases) {
        SCliOptions options;
        options.strFromPath = strSource;
        options.strCsvPath = dir.Path("out.csv");
        options.bQuiet = true;
        options.bDetails = c.bDetails;
        std::string strErrors;
        // The printed lines are ignored here; error texts are gathered only to explain a failed
        // run.
        EXPECT_EQ(PrintSavedHistory(
                      options, [](const std::string&) { return true; },
                      [&](const std::string& strError) { strErrors += strError; }),
                  0)
            << strErrors;
        EXPECT_EQ(ReadFileBytes(options.strCsvPath), c.pszCsv) << "details " << c.bDetails;
    }
}

// A process that was running before the recording keeps its saved End
// and its duration, which counts from before its Start.
TEST(SavedOutput, CsvKeepsThePreexistingRowsEndAndDuration) {
    const CTimeZone zone(kParis);
    const CScratchDir dir;
    const std::string strSource = dir.Path("sleep.jsonl");
    // Start and End lie 556 ms apart but the source says 4000, so a duration recomputed from the
    // two times would show up as a wrong last column. The two events share pid and name and must
    // merge into one row.
    WriteFileBytes(
        strSource,
        R"({"event":"START","pid":3,"name":"/bin/sleep","time":"2026-12-16T04:30:10.444+01:00",)"
        R"("preexisting":true})"
        "\n"
        R"({"event":"END","pid":3,"name":"/bin/sleep","time":"2026-12-16T04:30:11.000+01:00",)"
        R"("exit_code":0,"duration_ms":4000})"
        "\n");
    SCliOptions options;
    options.strFromPath = strSource;
    options.strCsvPath = dir.Path("out.csv");
    options.bQuiet = true;
    options.bDetails = true;
    std::string strErrors;
    EXPECT_EQ(PrintSavedHistory(
                  options, [](const std::string&) { return true; },
                  [&](const std::string& strError) { strErrors += strError; }),
              0)
        << strErrors;
    EXPECT_EQ(ReadFileBytes(options.strCsvPath),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "3,/bin/sleep,2026/12/16 04:30:10,2026/12/16 04:30:11,,,,exit 0,4000\r\n");
}

// No zone is set here because only names are compared, never times.
TEST(SavedOutput, TheFilterPicksTheMachinesOfAJournal) {
    if (!journalfile::CanMake()) {
        GTEST_SKIP() << journalfile::kJournalRemote
                     << " is missing (package systemd-journal-remote): no journal file can be made";
    }
    const CScratchDir dir;
    const std::string strSource = dir.Path("remote.journal");
    ASSERT_TRUE(journalfile::Make(
        strSource, dir.Path("entries.export"),
        {journalfile::Event("web-1", "START", "42", "/bin/a", "2026/12/16 04:30:12"),
         journalfile::Event("db", "START", "43", "/bin/b", "2026/12/16 04:30:13"),
         journalfile::Event("web-2", "START", "44", "/bin/c", "2026/12/16 04:30:14")}));
    struct SCase {
        const char* pszFilter;
        const char* pszNames;
    };
    // The plain term matches part of a machine name, so "web" picks web-1 and web-2; the leading
    // minus leaves out web-1 and keeps the other two.
    for (const SCase& c : {SCase{"machine:web", "/bin/a /bin/c "}, SCase{"machine:=db", "/bin/b "},
                           SCase{"-machine:web-1", "/bin/b /bin/c "}}) {
        // bQuiet stays unset, unlike in the CSV tests, since the printed lines are what is
        // checked.
        SCliOptions options;
        options.strFromPath = strSource;
        options.strFilter = c.pszFilter;
        std::string strNames;
        std::string strErrors;
        EXPECT_EQ(PrintSavedHistory(
                      options,
                      [&](const std::string& strLine) {
                          // Names are appended in the order their lines arrive, each followed by a
                          // space, so the final comparison catches a wrong order or a repeated row
                          // as well as a wrong choice.
                          for (const char* pszName : {"/bin/a", "/bin/b", "/bin/c"}) {
                              if (strLine.find(pszName) != std::string::npos) {
                                  strNames += std::string(pszName) + " ";
                              }
                          }
                          return true;
                      },
                      [&](const std::string& strError) { strErrors += strError; }),
                  0)
            << strErrors;
        EXPECT_EQ(strNames, c.pszNames) << c.pszFilter;
    }
}

}  // namespace
