/*
 * Checks the readers of saved histories from the file up to the rows. Most tests write a small
 * file, pass it through Read and compare the two views ReadSavedHistory offers: starts and ends
 * delivered one by one in time order, and whole rows in a vector. The CSV and JSON lines suites
 * share SBadCase, whose cases demand that a bad line stops the reading, is named by number and
 * leaves the earlier rows delivered. Further tests call the parts directly: the line reader, the
 * time and shell-quoting parsers, and the detection of the kind of file.
 */
#include "app/saved/SavedHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/CsvExport.h"
#include "app/DetailsText.h"
#include "app/History.h"
#include "app/HistoryDetails.h"
#include "app/saved/SavedLineReader.h"
#include "app/saved/SavedReaders.h"
#include "support/ScratchDir.h"

namespace {

constexpr const char* kPlainHeader = "PID,Filename,Start,End\r\n";
// The first four columns are those of the plain header, so one reader can serve both forms and
// tell them apart by this line.
constexpr const char* kDetailsHeader =
    "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n";

std::string WriteFile(const CScratchDir& dir, const std::string& strName,
                      const std::string& strContent) {
    const std::string strPath = dir.Path(strName);
    // The stream is a temporary, so the file is flushed and closed before the path is returned. An
    // existing file of that name is replaced.
    std::ofstream(strPath, std::ios::binary) << strContent;
    return strPath;
}

// The changes a reader delivers, one text each: "S 42 name" or "E 42 name".
struct SReadResult {
    bool bOk = false;
    SSavedError error;
    std::vector<std::string> vecEvents;
    // Filled by the second reading in Read, not from the events.
    std::vector<SSavedRow> vecRows;
};

// Reads the file twice, once through the receiver and once into a vector, and expects both to
// succeed or fail alike. A bad file is thus checked through both overloads, and a failed reading
// still returns what was delivered before it.
SReadResult Read(const std::string& strPath) {
    SReadResult result;
    result.bOk = ReadSavedHistory(
        strPath,
        [&result](const SSavedRow& row, ESavedEvent eEvent) {
            result.vecEvents.push_back((eEvent == ESavedEvent::kStarted ? "S " : "E ") +
                                       std::to_string(row.dwPid) + " " + row.strName);
            // Returning false would end the reading early, see StopsWhenTheReceiverSaysSo.
            return true;
        },
        result.error);
    // The second reading gets an error of its own, so result.error stays that of the first.
    SSavedError error;
    EXPECT_EQ(ReadSavedHistory(strPath, result.vecRows, error), result.bOk);
    return result;
}

// Counts the given clock time as it stands, with no offset applied. For a time with a known
// offset, the tests pass the UTC clock and get the UTC milliseconds.
int64_t LocalMs(uint32_t nYear, uint32_t nMonth, uint32_t nDay, uint32_t nHour, uint32_t nMinute,
                uint32_t nSecond) {
    return LocalTimeMs(CTimeStamp(nYear, nMonth, nDay, nHour, nMinute, nSecond, 0));
}

TEST(SavedHistoryTest, ReadsThePlainCsvWithItsEndsInTimeOrder) {
    CScratchDir dir;
    // The records cover a field with a comma and doubled quotes, an empty line that yields no row,
    // a name that contains a line break, and a row with an empty End.
    const std::string strPath =
        WriteFile(dir, "h.csv",
                  std::string(kPlainHeader) +
                      "10,/usr/bin/a,2026/12/16 04:30:10,2026/12/16 04:30:20\r\n"
                      "11,\"/tmp/with, comma and \"\"quote\"\"\",2026/12/16 04:30:11,2026/12/16 "
                      "04:30:12\r\n"
                      "\r\n"
                      "12,\"/tmp/two\r\nlines\",2026/12/16 04:30:12,\r\n"
                      "13,/usr/bin/d,2026/12/16 04:30:15,2026/12/16 04:30:16\r\n");
    const SReadResult result = Read(strPath);
    ASSERT_TRUE(result.bOk) << result.error.Message();
    // Rows are stored by start, so an end has to wait until the starts before it are out. PID 10
    // starts first but ends at :20, after the end of PID 13 at :16, and so its end comes last.
    const std::vector<std::string> vecExpected = {
        "S 10 /usr/bin/a",
        "S 11 /tmp/with, comma and \"quote\"",
        "E 11 /tmp/with, comma and \"quote\"",  // ends at :12, before the start at :12
        "S 12 /tmp/two\r\nlines",
        "S 13 /usr/bin/d",
        "E 13 /usr/bin/d",
        "E 10 /usr/bin/a"};
    EXPECT_EQ(result.vecEvents, vecExpected);
    ASSERT_EQ(result.vecRows.size(), 4u);
    const SSavedRow& row = result.vecRows[0];
    EXPECT_TRUE(row.start.bKnown);
    // The plain CSV gives neither an offset nor milliseconds, so nMs below is the clock time
    // itself and not UTC.
    EXPECT_FALSE(row.start.bHasOffset);
    EXPECT_FALSE(row.start.bHasMillisecond);
    EXPECT_EQ(row.start.nMs, LocalMs(2026, 12, 16, 4, 30, 10));
    EXPECT_EQ(row.end.nMs, LocalMs(2026, 12, 16, 4, 30, 20));
    EXPECT_FALSE(result.vecRows[2].end.bKnown);
    EXPECT_FALSE(row.bHasParent || row.bHasUser || row.bHasArgs || row.bHasDuration);
}

// What ExportHistoryDetailsCsv writes reads back as the same facts, the
// spreadsheet's quotes and the shell's quoting undone.
TEST(SavedHistoryTest, ReadsBackWhatTheDetailsExportWrites) {
    struct SCase {
        const char* pszName;
        std::string strArgs;
        bool bArgsCut;
        const char* pszUser;
        uint32_t dwUserId;
        SExitStatus exit;
    };
    // The leading =, @, - and + are characters a spreadsheet may take for the start of a formula.
    // The arguments include an empty one, a quote, a dollar sign and one spelled "[cut]", which
    // must stay an argument even where the command line is itself marked as cut.
    const SCase aCases[] = {
        {"/usr/bin/plain", std::string("ls\0-l\0", 6), false, "ann", 1000, {SExitStatus::kCode, 3}},
        {"=cmd|' /C calc'!A0",
         std::string("-x\0it's\0\0", 9),
         false,
         "+bob",
         1001,
         {SExitStatus::kSignal, 9}},
        {"@name,with \"quotes\"", std::string("a b\0$HOME\0[cut]\0", 16), true, "", 1002, {}},
        {"-dash\nnewline",
         std::string("=SUM(A1)\0", 9),
         false,
         "@user",
         0,
         {SExitStatus::kCode, 0}},
    };
    CHistory history;
    // The 250 ms and the offset of one hour are there to be lost: the CSV holds whole seconds of
    // local time.
    const SClockMs start{LocalMs(2026, 12, 16, 4, 30, 10) + 250, 3600000};
    for (const SCase& c : aCases) {
        SProcessDetails process;
        process.bHasParent = true;
        process.dwParentId = 7;
        process.bHasUser = true;
        process.dwUserId = c.dwUserId;
        process.strUserName = c.pszUser;
        process.bHasArgs = true;
        process.bArgsCut = c.bArgsCut;
        process.strArgs = c.strArgs;
        // The four rows share one PID and one start. They must stay four, since a CSV record is a
        // complete row and isn't paired by PID.
        const int nRow = history.AddRow(4242, c.pszName, process, start, false);
        // From 10.250 to 11.484 is 1234 ms, but the saved seconds :10 and :11 differ by 1000. The
        // 1234 expected below can therefore come only from the Duration column.
        history.EndRow(nRow, SClockMs{start.nLocalMs + 1234, start.nUtcOffsetMs}, c.exit);
    }
    CScratchDir dir;
    const std::string strPath = dir.Path("d.csv");
    ASSERT_TRUE(ExportHistoryDetailsCsv(history, strPath.c_str()));
    const SReadResult result = Read(strPath);
    ASSERT_TRUE(result.bOk) << result.error.Message();
    // Must stop the test on a mismatch, because the loop indexes vecRows by the number of cases.
    ASSERT_EQ(result.vecRows.size(), std::size(aCases));
    for (size_t i = 0; i < std::size(aCases); ++i) {
        const SCase& c = aCases[i];
        const SSavedRow& row = result.vecRows[i];
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(row.strName, c.pszName);
        EXPECT_EQ(row.strArgs, c.strArgs);
        EXPECT_EQ(row.bArgsCut, c.bArgsCut);
        EXPECT_TRUE(row.bHasParent);
        EXPECT_EQ(row.dwParentId, 7u);
        EXPECT_TRUE(row.bHasUser);
        // A user without a name is saved as its id.
        EXPECT_EQ(row.strUserName, c.pszUser);
        // A named user is saved by name alone, so ann comes back with the id 0 and not 1000. The
        // third case has no name and brings back 1002.
        EXPECT_EQ(row.dwUserId, *c.pszUser == '\0' ? c.dwUserId : 0u);
        EXPECT_EQ(row.exit, c.exit);
        EXPECT_TRUE(row.bHasDuration);
        EXPECT_EQ(row.nDurationMs, 1234);
    }
}

// The fields of a record never carry over into the next: a row of empty
// details after a full one, quoted fields across lines, shorter and longer
// records in turn.
TEST(SavedHistoryTest, EachCsvRecordHasItsOwnFields) {
    CScratchDir dir;
    const std::string strPath =
        WriteFile(dir, "d.csv",
                  "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
                  "10,/bin/full,2026/12/16 04:30:10,2026/12/16 04:30:11,7,ann,ls -l,exit 3,1000\r\n"
                  "11,/bin/empty,2026/12/16 04:30:12,,,,,,\r\n"
                  "12,\"/bin/\"\"q\"\",\nx\",2026/12/16 04:30:13,,,\"bob\",\"a 'b c'\",,\r\n"
                  "13,/bin/last,2026/12/16 04:30:14,,1,,,,\r\n");
    const SReadResult result = Read(strPath);
    ASSERT_TRUE(result.bOk) << result.error.Message();
    ASSERT_EQ(result.vecRows.size(), 4u);
    // This row fills each optional column, so a value left behind in the reader would show in the
    // empty row after it.
    const SSavedRow& full = result.vecRows[0];
    EXPECT_EQ(full.strUserName, "ann");
    EXPECT_EQ(full.strArgs, std::string("ls\0-l\0", 6));
    EXPECT_EQ(full.nDurationMs, 1000);
    const SSavedRow& empty = result.vecRows[1];
    EXPECT_EQ(empty.strName, "/bin/empty");
    EXPECT_FALSE(empty.end.bKnown);
    EXPECT_FALSE(empty.bHasParent);
    EXPECT_FALSE(empty.bHasUser);
    EXPECT_FALSE(empty.bHasArgs);
    // An empty Exit means an unknown exit and not the exit code 0.
    EXPECT_EQ(empty.exit.eKind, SExitStatus::kUnknown);
    EXPECT_FALSE(empty.bHasDuration);
    const SSavedRow& quoted = result.vecRows[2];
    // The doubled quotes became single ones, and the comma and line feed inside the quotes ended
    // neither the field nor the record.
    EXPECT_EQ(quoted.strName, "/bin/\"q\",\nx");
    EXPECT_EQ(quoted.strUserName, "bob");
    // Two layers are undone in turn: the CSV quotes around the field, then the shell quotes, which
    // keep "b c" as one argument.
    EXPECT_EQ(quoted.strArgs, std::string("a\0b c\0", 6));
    const SSavedRow& last = result.vecRows[3];
    EXPECT_EQ(last.strName, "/bin/last");
    // The parent is set here after two rows without one, while user and command line are empty
    // again after a row that had them.
    EXPECT_EQ(last.dwParentId, 1u);
    EXPECT_FALSE(last.bHasUser);
    EXPECT_FALSE(last.bHasArgs);
}

// One broken input and what is expected of it, for the CSV suite and the JSON lines suite alike.
struct SBadCase {
    const char* pszWhat;
    std::string strContent;
    uint64_t nLine;         // where the reader stops
    const char* pszReason;  // a part of its reason
    size_t nRowsKept;       // the rows delivered before
};

// Adds nothing to the base class; it gives the CSV cases a suite name of their own, apart from the
// JSON lines cases.
class SavedBadCsvTest : public testing::TestWithParam<SBadCase> {};

TEST_P(SavedBadCsvTest, StopsWithTheLineAndKeepsTheRowsBefore) {
    const SBadCase& c = GetParam();
    CScratchDir dir;
    const std::string strPath = WriteFile(dir, "bad.csv", c.strContent);
    struct stat before {};
    // Must come after the file is written and before it is read, as the comparison at the end
    // relies on it.
    ASSERT_EQ(stat(strPath.c_str(), &before), 0);
    const SReadResult result = Read(strPath);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.error.nLine, c.nLine);
    // Only a part of the reason is compared, so its wording may change around that part.
    EXPECT_NE(result.error.strReason.find(c.pszReason), std::string::npos)
        << result.error.strReason;
    EXPECT_EQ(result.vecRows.size(), c.nRowsKept);
    // The message names the file and the line.
    EXPECT_EQ(result.error.Message().find(strPath + ": line " + std::to_string(c.nLine) + ": "), 0u)
        << result.error.Message();
    // The source is left as it was.
    struct stat after {};
    ASSERT_EQ(stat(strPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Test names may hold only letters, digits and underscores, so "a cut last line" becomes
// "a_cut_last_line". A new case needs a text free of other punctuation and unique in its suite.
std::string CaseName(const testing::TestParamInfo<SBadCase>& param) {
    std::string strName;
    for (const char c : std::string(param.param.pszWhat)) {
        strName += (c == ' ') ? '_' : c;
    }
    return strName;
}

// A START without an END, which is already a row of its own. Written twice it gives two rows,
// although the PID is the same.
const std::string kStartLine =
    "{\"event\":\"START\",\"pid\":10,\"name\":\"/a\",\"time\":\"2026/12/16 04:30:10\"}\n";

// Has the four fields of kPlainHeader and would be too short under kDetailsHeader, so the cases
// with the details header don't use it.
const std::string kGoodRow = "10,/usr/bin/a,2026/12/16 04:30:10,2026/12/16 04:30:20\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedBadCsvTest,
    testing::Values(
        SBadCase{"other columns", "PID,Name,When\r\n" + kGoodRow, 1, "not a Trellow history", 0},
        SBadCase{"a quote in an unquoted field",
                 kPlainHeader + kGoodRow + "11,/usr/b\"in,2026/12/16 04:30:10,\r\n", 3,
                 "broken quoting", 1},
        SBadCase{"text after a closing quote",
                 kPlainHeader + kGoodRow + "11,\"/usr/bin\"x,2026/12/16 04:30:10,\r\n", 3,
                 "broken quoting", 1},
        SBadCase{"a quote that never closes",
                 kPlainHeader + kGoodRow + "11,\"/usr/bin,2026/12/16 04:30:10,\r\n\r\n", 3,
                 "inside a quoted field", 1},
        SBadCase{"a cut last line", kPlainHeader + kGoodRow + kGoodRow + "12,/usr/bin/c,2026/12", 4,
                 "cut", 2},
        SBadCase{"a missing field",
                 kPlainHeader + kGoodRow + "11,/usr/bin/b,2026/12/16 04:30:10\r\n", 3,
                 "3 fields where the header has 4", 1},
        SBadCase{"a PID that is no number",
                 kPlainHeader + kGoodRow + "x1,/usr/bin/b,2026/12/16 04:30:10,\r\n", 3, "PID", 1},
        SBadCase{"a Start that is no time",
                 kPlainHeader + kGoodRow + "11,/usr/bin/b,2026-12-16 04:30:10,\r\n", 3, "Start", 1},
        SBadCase{"an Exit of another form",
                 kDetailsHeader + std::string("11,/b,2026/12/16 04:30:10,,1,ann,b,died,\r\n"), 2,
                 "Exit", 0},
        SBadCase{"a command line whose quote does not close",
                 kDetailsHeader + std::string("11,/b,2026/12/16 04:30:10,,1,ann,'b,,\r\n"), 2,
                 "command line", 0}),
    CaseName);

// A file too big to hold is read as a stream: a 2 GiB file (sparse) whose
// third line never ends stops at that line after reading a bounded part.
TEST(SavedHistoryTest, StopsAtALineTooLongInAHugeFile) {
    CScratchDir dir;
    const std::string strPath = WriteFile(dir, "huge.csv", kPlainHeader + kGoodRow);
    ASSERT_EQ(truncate(strPath.c_str(), off_t{2} << 30), 0);
    const SReadResult result = Read(strPath);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.error.nLine, 3u);
    EXPECT_NE(result.error.strReason.find("longer than 16 MiB"), std::string::npos);
    EXPECT_EQ(result.vecRows.size(), 1u);
}

TEST(SavedHistoryTest, ReadsLinesAcrossItsBufferAndAtTheEnd) {
    CScratchDir dir;
    // Lines that straddle the reader's 1 MiB chunks, and a last one
    // without its line feed.
    std::string strContent;
    std::vector<std::string> vecLines;
    // The third line starts at byte 700002 and ends past 1400000, so it crosses the first chunk
    // border at 1048576. The line of 2500000 bytes is longer than two whole chunks, and the empty
    // and short lines check the way back to small ones.
    for (size_t nLength :
         {size_t{0}, size_t{700000}, size_t{700000}, size_t{3}, size_t{2500000}, size_t{10}}) {
        // Each line is filled with a letter of its own, taken from the number of lines so far, so
        // bytes of a neighbouring line would show.
        vecLines.push_back(std::string(nLength, 'a' + static_cast<char>(vecLines.size())));
        strContent += vecLines.back() + "\n";
    }
    strContent += "last";
    const std::string strPath = WriteFile(dir, "lines.txt", strContent);
    CSavedLineReader reader;
    std::string strReason;
    ASSERT_TRUE(reader.Open(strPath, strReason));
    std::string_view strLine;
    bool bEnded = false;
    for (const std::string& strExpected : vecLines) {
        ASSERT_EQ(reader.Next(strLine, bEnded, strReason), CSavedLineReader::kLine);
        // strLine is a view that owns no bytes, so each line is compared before the next call.
        EXPECT_EQ(strLine, strExpected);
        EXPECT_TRUE(bEnded);
    }
    ASSERT_EQ(reader.Next(strLine, bEnded, strReason), CSavedLineReader::kLine);
    EXPECT_EQ(strLine, "last");
    // The line is still delivered, but bEnded tells that its line feed is missing. That is the
    // sign of a file cut short.
    EXPECT_FALSE(bEnded);
    // Six lines in vecLines and the unfinished one make 7.
    EXPECT_EQ(reader.LineNumber(), vecLines.size() + 1);
    EXPECT_EQ(reader.Next(strLine, bEnded, strReason), CSavedLineReader::kEnd);
}

TEST(SavedHistoryTest, PairsJsonLinesByPidTheirDetailsKept) {
    CScratchDir dir;
    // The END of PID 5 has no START. PID 10 starts, ends and starts again, so the second START
    // must open a new row and leave the finished one alone. The unknown key "later_key" has to be
    // skipped without an error.
    const std::string strPath = WriteFile(
        dir, "e.jsonl",
        "{\"event\":\"END\",\"pid\":5,\"name\":\"/early\",\"time\":\"2026/12/16 04:30:09\"}\n"
        "{\"event\":\"START\",\"pid\":10,\"name\":\"/a\\u202e\\n\\\"q\\\"\\ud83d\\ude00\","
        "\"time\":\"2026-12-16T04:30:10.250+01:00\",\"ppid\":1,\"uid\":1000,\"user\":\"ann\","
        "\"args\":[\"a\",\"\",\"x y\"],\"args_cut\":true,\"preexisting\":true,"
        "\"name_source\":\"argv0\",\"later_key\":7}\n"
        "{\"event\":\"START\",\"pid\":11,\"name\":\"/b\",\"time\":\"2026/12/16 04:30:11\"}\n"
        "{\"event\":\"END\",\"pid\":10,\"name\":\"/a\",\"time\":"
        "\"2026-12-16T04:30:12.500+01:00\",\"signal\":9,\"duration_ms\":2250,"
        "\"name_source\":\"argv0\"}\n"
        "{\"event\":\"START\",\"pid\":10,\"name\":\"/c\",\"time\":\"2026/12/16 04:30:13\"}\n");
    const SReadResult result = Read(strPath);
    ASSERT_TRUE(result.bOk) << result.error.Message();
    const std::string strName = "/a\xE2\x80\xAE\n\"q\"\xF0\x9F\x98\x80";
    // The END line of PID 10 says "/a", yet its event carries the name from the START, because the
    // end is added to the row already open.
    const std::vector<std::string> vecExpected = {"E 5 /early", "S 10 " + strName, "S 11 /b",
                                                  "E 10 " + strName, "S 10 /c"};
    EXPECT_EQ(result.vecEvents, vecExpected);
    ASSERT_EQ(result.vecRows.size(), 4u);
    // An END alone still makes a row, with its start unknown.
    EXPECT_FALSE(result.vecRows[0].start.bKnown);
    EXPECT_TRUE(result.vecRows[0].end.bKnown);
    const SSavedRow& row = result.vecRows[1];
    EXPECT_TRUE(row.start.bHasOffset);
    EXPECT_EQ(row.start.nOffsetMs, 3600000);
    // With an offset given, nMs is UTC: 04:30:10.250 at +01:00 is 03:30:10.250.
    EXPECT_EQ(row.start.nMs, LocalMs(2026, 12, 16, 3, 30, 10) + 250);
    EXPECT_EQ(row.end.nMs - row.start.nMs, 2250);
    EXPECT_EQ(row.dwParentId, 1u);
    EXPECT_EQ(row.dwUserId, 1000u);
    EXPECT_EQ(row.strUserName, "ann");
    // Each argument ends with a NUL, so the empty one is a single NUL between "a" and "x y": 2 + 1
    // + 4 bytes.
    EXPECT_EQ(row.strArgs, std::string("a\0\0x y\0", 7));
    EXPECT_TRUE(row.bArgsCut);
    EXPECT_TRUE(row.bPreexisting);
    EXPECT_EQ(row.eNameSource, ENameSource::kArgv0);
    EXPECT_EQ(row.exit, (SExitStatus{SExitStatus::kSignal, 9}));
    EXPECT_EQ(row.nDurationMs, 2250);
    EXPECT_FALSE(result.vecRows[2].end.bKnown);
    // The second START of PID 10 must not take over the end of the first.
    EXPECT_FALSE(result.vecRows[3].end.bKnown);
}

// Keeps the JSON lines cases in a suite of their own; the struct and CaseName are shared with the
// CSV suite.
class SavedBadJsonLinesTest : public testing::TestWithParam<SBadCase> {};

TEST_P(SavedBadJsonLinesTest, StopsWithTheLineAndKeepsTheRowsBefore) {
    const SBadCase& c = GetParam();
    CScratchDir dir;
    const std::string strPath = WriteFile(dir, "bad.jsonl", c.strContent);
    const SReadResult result = Read(strPath);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.error.nLine, c.nLine);
    EXPECT_NE(result.error.strReason.find(c.pszReason), std::string::npos)
        << result.error.strReason;
    // Counts rows and not finished processes: the good lines are STARTs without an END.
    EXPECT_EQ(result.vecRows.size(), c.nRowsKept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedBadJsonLinesTest,
    testing::Values(
        SBadCase{"not json", kStartLine + "START 11 /b\n", 2, "not a JSON object", 1},
        SBadCase{"no time", kStartLine + "{\"event\":\"START\",\"pid\":11,\"name\":\"/b\"}\n", 2,
                 "missing", 1},
        SBadCase{"an unknown event",
                 kStartLine + "{\"event\":\"BEGIN\",\"pid\":11,\"name\":\"/b\",\"time\":"
                              "\"2026/12/16 04:30:10\"}\n",
                 2, "\"event\"", 1},
        SBadCase{"a broken escape",
                 kStartLine + "{\"event\":\"START\",\"pid\":11,\"name\":\"/\\x\",\"time\":"
                              "\"2026/12/16 04:30:10\"}\n",
                 2, "\"name\" is broken", 1},
        SBadCase{"a lone surrogate",
                 kStartLine + "{\"event\":\"START\",\"pid\":11,\"name\":\"\\udc00\",\"time\":"
                              "\"2026/12/16 04:30:10\"}\n",
                 2, "\"name\" is broken", 1},
        SBadCase{"a cut last line", kStartLine + kStartLine + "{\"event\":\"START\",\"pi", 3, "cut",
                 2},
        SBadCase{"text after the object", kStartLine + "{\"event\":\"END\"} x\n", 2,
                 "after the object", 1}),
    CaseName);

// The receiver ends the reading when it wants no more (a reader of the
// output went away), whatever the source.
TEST(SavedHistoryTest, StopsWhenTheReceiverSaysSo) {
    CScratchDir dir;
    // Both contents end in a line that can't be read, so a reader that went on after being told to
    // stop would fail instead of returning true.
    const std::string aContents[] = {
        kPlainHeader + kGoodRow + kGoodRow + "11,/x,2026/12/16 04:30:30,bad\r\n",
        kStartLine + kStartLine + "bad\n"};
    for (const std::string& strContent : aContents) {
        // Both sources deliver two starts before their bad line.
        for (const size_t nWanted : {size_t{1}, size_t{2}}) {
            size_t nDelivered = 0;
            SSavedError error;
            // A stop by the receiver counts as success. With nWanted 2 the first call returns 1 <
            // 2, so reading goes on, and the second returns 2 < 2, which ends it.
            EXPECT_TRUE(ReadSavedHistory(
                WriteFile(dir, "h", strContent),
                [&](const SSavedRow&, ESavedEvent) { return ++nDelivered < nWanted; }, error))
                << error.Message();
            // An exact count shows that the receiver isn't called again after it returned false.
            EXPECT_EQ(nDelivered, nWanted);
        }
    }
}

TEST(SavedHistoryTest, ParsesTheTimeForms) {
    struct SCase {
        const char* pszText;
        bool bOk;
        int64_t nMs;
        bool bHasOffset;
        bool bHasMillisecond;
    };
    const int64_t nLocal = LocalMs(2026, 12, 16, 4, 30, 12);
    // An offset is taken away to reach UTC: +01:00 subtracts 3600000 ms, and -0530 adds 5.5 hours,
    // 19800000 ms. The fraction .3 means 300 ms, not 3. A date alone is midnight. The form with
    // slashes takes neither a T nor a fraction, and February 29 passes in 2028 but not in 2026.
    const SCase aCases[] = {
        {"2026/12/16 04:30:12", true, nLocal, false, false},
        {"2026-12-16T04:30:12", true, nLocal, false, false},
        {"2026-12-16 04:30:12", true, nLocal, false, false},
        {"2026-12-16T04:30:12.345+01:00", true, nLocal + 345 - 3600000, true, true},
        {"2026-12-16T04:30:12.3-0530", true, nLocal + 300 + 19800000, true, true},
        {"2026-12-16T04:30:12Z", true, nLocal, true, false},
        {"2026-12-16", true, LocalMs(2026, 12, 16, 0, 0, 0), false, false},
        {"2028-02-29T00:00:00Z", true, LocalMs(2028, 2, 29, 0, 0, 0), true, false},
        {"2026-02-29T00:00:00Z", false, 0, false, false},
        {"2026/12/16T04:30:12", false, 0, false, false},
        {"2026/12/16 04:30:12.5", false, 0, false, false},
        {"2026-12-16T24:00:00", false, 0, false, false},
        {"2026-12-16T04:30:12+1", false, 0, false, false},
        {"2026-12-16T04:30:12.+01:00", false, 0, false, false},
        {"2026-13-01", false, 0, false, false},
        {"yesterday", false, 0, false, false},
    };
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.pszText);
        SSavedTime time;
        // Must stop the test on a mismatch, so the fields below are compared only for a time that
        // was really parsed.
        ASSERT_EQ(ParseSavedTime(c.pszText, time), c.bOk);
        if (c.bOk) {
            EXPECT_EQ(time.nMs, c.nMs);
            EXPECT_EQ(time.bHasOffset, c.bHasOffset);
            EXPECT_EQ(time.bHasMillisecond, c.bHasMillisecond);
        }
    }
}

TEST(SavedHistoryTest, ShellQuotedArgsReadBack) {
    // The length 9 also takes in the NUL that closes the literal itself, so the second entry has
    // four arguments: "it's", an empty one, a single quote and another empty one at the end.
    const std::string aArgs[] = {
        std::string("ls\0-l\0", 6), std::string("it's\0\0'\0", 9), std::string("a  b\0\\x\0", 8),
        std::string("[cut]\0", 6),  std::string("\n\t\0", 3),
    };
    for (const std::string& strArgs : aArgs) {
        // Each command line is tried with and without the cut flag, so the argument "[cut]" must
        // be told from the mark of a cut line in both cases.
        for (const bool bCut : {false, true}) {
            SRowDetails details;
            details.bHasArgs = true;
            details.bArgsCut = bCut;
            details.strArgs = strArgs;
            const std::string strLine = ShellQuotedArgs(details);
            std::string strBack;
            bool bCutBack = false;
            ASSERT_TRUE(ParseShellQuotedArgs(strLine, strBack, bCutBack)) << strLine;
            EXPECT_EQ(strBack, strArgs) << strLine;
            EXPECT_EQ(bCutBack, bCut) << strLine;
        }
    }
    std::string strArgs;
    bool bCut = false;
    // Text that ends inside a quote, or right after a backslash, is refused and not completed by
    // guessing.
    EXPECT_FALSE(ParseShellQuotedArgs("a 'b", strArgs, bCut));
    EXPECT_FALSE(ParseShellQuotedArgs("a b\\", strArgs, bCut));
}

TEST(SavedHistoryTest, DetectsTheKindAndNamesAFileItCannotOpen) {
    CScratchDir dir;
    ESavedKind eKind = ESavedKind::kCsv;
    SSavedError error;
    // The files are named without an extension, so the kind has to come from their content. eKind
    // starts as kCsv, which makes this first check fail if nothing is set.
    ASSERT_TRUE(DetectSavedKind(WriteFile(dir, "a", kStartLine), eKind, error));
    EXPECT_EQ(eKind, ESavedKind::kJsonLines);
    ASSERT_TRUE(DetectSavedKind(WriteFile(dir, "b", kPlainHeader), eKind, error));
    EXPECT_EQ(eKind, ESavedKind::kCsv);
    // A journal file is known by its first bytes; nothing after them needs to be valid here.
    ASSERT_TRUE(DetectSavedKind(WriteFile(dir, "c", "LPKSHHRH\1\2"), eKind, error));
    EXPECT_EQ(eKind, ESavedKind::kJournal);
    // A directory is taken for a journal, whose files may lie in one.
    ASSERT_TRUE(DetectSavedKind(dir.Root().string(), eKind, error));
    EXPECT_EQ(eKind, ESavedKind::kJournal);
    const SReadResult missing = Read(dir.Path("missing.csv"));
    EXPECT_FALSE(missing.bOk);
    // No line was reached, so the message has the path and the system's reason without a line
    // number.
    EXPECT_EQ(missing.error.Message(), dir.Path("missing.csv") + ": No such file or directory");
    // A file without a single byte can be opened, but it has no header to show its columns, so it
    // is an error and not an empty history.
    const SReadResult empty = Read(WriteFile(dir, "empty.csv", ""));
    EXPECT_FALSE(empty.bOk);
    EXPECT_NE(empty.error.Message().find("no header"), std::string::npos);
}

}  // namespace
