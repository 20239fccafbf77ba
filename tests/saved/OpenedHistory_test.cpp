/*
 * Checks that saved histories load back into a CHistory. LoadSavedHistory takes a path and fills a
 * history, a CRowMachines beside it with the machine of each row, and an SSavedError on failure.
 * The tests place their input in a scratch directory, load it and mostly compare rows flattened by
 * RowText, so one string comparison covers the cells and the details together. The table of bad
 * files expects the rows before the bad line to stay loaded and the source to keep its bytes.
 * CRowMachines and the title text are also tested alone, without a file.
 */
#include "app/OpenedHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/CsvExport.h"
#include "app/DetailsText.h"
#include "support/HistoryRows.h"
#include "support/JournalFile.h"
#include "support/ScratchDir.h"

namespace {

constexpr const char* kDetailsHeader =
    "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n";

std::string WriteFile(const CScratchDir& dir, const std::string& strName,
                      const std::string& strContent) {
    const std::string strPath = dir.Path(strName);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the returned path can be read at once.
    std::ofstream(strPath, std::ios::binary) << strContent;
    return strPath;
}

// A row as one text: its four cells, then parent, user, arguments, exit and
// duration as the details give them.
std::string RowText(const CHistory& history, int nRow) {
    std::string strText;
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        // The bar follows an empty cell too, so a missing Start or End keeps its place and shows
        // as two bars in a row.
        strText += CellOf(history, nRow, nColumn) + "|";
    }
    SRowDetails details;
    // A row without details gets a text of its own, so it can't compare equal to a row whose
    // details are merely empty.
    if (!history.Row(nRow, details)) {
        return strText + "no details";
    }
    // An unknown parent becomes "-", which keeps it apart from a known parent with the id 0.
    strText += (details.bHasParent ? std::to_string(details.dwParentId) : "-") + "|";
    strText += std::string(UserText(details)) + "|" + ShellQuotedArgs(details) + "|";
    strText += ExitText(details.exit) + "|" + DurationText(details);
    return strText;
}

TEST(OpenedHistoryTest, ADetailsCsvComesBackAsTheHistoryThatSavedIt) {
    CHistory saved;
    SProcessDetails details;
    details.bHasParent = true;
    details.dwParentId = 1;
    details.bHasUser = true;
    details.dwUserId = 1000;
    details.strUserName = "ann";
    details.bHasArgs = true;
    // The literal is in two pieces because "\01" in one piece would be read as a single octal
    // escape. The explicit length of 8 keeps the NUL after each argument: 5 + 1 for sleep, 1 + 1
    // for its argument.
    details.strArgs = std::string(
        "sleep\0"
        "1\0",
        8);
    // Start at .250 and end at .500 make 1250 ms, while the whole seconds alone would give 1000.
    // The comparison of duration texts below therefore notices a duration worked out again from
    // the two time cells.
    const int nFirst =
        saved.AddRow(10, "/bin/sleep", details, ClockOfText("2026/12/16 04:30:10", 250), false);
    saved.EndRow(nFirst, ClockOfText("2026/12/16 04:30:11", 500),
                 SExitStatus{SExitStatus::kCode, 3});
    // The quotes and the comma force the export to quote this field, and the empty end leaves the
    // row running, so HasEnded differs between the rows.
    AddTextRow(saved, 11, "/bin/still \"running\", here", "2026/12/16 04:30:12", "");
    const int nThird = AddTextRow(saved, 12, "/bin/killed", "2026/12/16 04:30:13", "");
    saved.EndRow(nThird, ClockOfText("2026/12/16 04:30:14"), SExitStatus{SExitStatus::kSignal, 9});
    CScratchDir dir;
    const std::string strPath = dir.Path("kept.csv");
    std::string strError;
    ASSERT_TRUE(ExportHistoryDetailsCsv(saved, strPath.c_str(), &strError)) << strError;
    // Taken after the export and before the load, so any later change of size or modification time
    // comes from the loading.
    struct stat before {};
    ASSERT_EQ(stat(strPath.c_str(), &before), 0);

    CHistory opened;
    CRowMachines machines;
    SSavedError error;
    ASSERT_TRUE(LoadSavedHistory(strPath, opened, machines, error)) << error.Message();
    ASSERT_EQ(opened.Count(), saved.Count());
    for (int nRow = 0; nRow < saved.Count(); ++nRow) {
        // Rows are compared by index, so a changed order fails as well as a changed value.
        EXPECT_EQ(RowText(opened, nRow), RowText(saved, nRow));
        EXPECT_EQ(opened.HasEnded(nRow), saved.HasEnded(nRow));
    }
    // The CSV has no column for a machine, so its rows can't come from two of them.
    EXPECT_FALSE(machines.IsMixed());
    // Only read: the file is as it was.
    struct stat after {};
    ASSERT_EQ(stat(strPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(OpenedHistoryTest, JsonLinesRowsTakeTheOrderTheyStarted) {
    CScratchDir dir;
    // PID 5 has an END alone, PID 10 a START and an END with another process between them, and PID
    // 11 a START alone. The last line must complete the row of PID 10 and not add a fourth.
    const std::string strPath = WriteFile(
        dir, "e.jsonl",
        "{\"event\":\"END\",\"pid\":5,\"name\":\"/early\",\"time\":\"2026/12/16 04:30:09\"}\n"
        "{\"event\":\"START\",\"pid\":10,\"name\":\"/a\",\"time\":"
        "\"2026-12-16T04:30:10.250+01:00\",\"ppid\":1,\"uid\":1000,\"user\":\"ann\"}\n"
        "{\"event\":\"START\",\"pid\":11,\"name\":\"/b\",\"time\":\"2026/12/16 04:30:11\"}\n"
        "{\"event\":\"END\",\"pid\":10,\"name\":\"/a\",\"time\":"
        "\"2026-12-16T04:30:12.500+01:00\",\"signal\":9,\"duration_ms\":2250}\n");
    CHistory history;
    CRowMachines machines;
    SSavedError error;
    ASSERT_TRUE(LoadSavedHistory(strPath, history, machines, error)) << error.Message();
    ASSERT_EQ(history.Count(), 3);
    // The row whose start the file does not hold: its End, no Start.
    EXPECT_EQ(RowText(history, 0), "5|/early||2026/12/16 04:30:09|-||||0.000 s");
    // The cells show the clock at the saved offset of +01:00, without milliseconds. The duration
    // keeps them: from 10.250 to 12.500 is 2.250 s.
    EXPECT_EQ(RowText(history, 1),
              "10|/a|2026/12/16 04:30:10|2026/12/16 04:30:12|1|ann||signal 9|2.250 s");
    // A running row has an empty duration, unlike the row above that lacks its start and shows
    // 0.000 s.
    EXPECT_EQ(RowText(history, 2), "11|/b|2026/12/16 04:30:11||-||||");
    EXPECT_FALSE(history.HasEnded(2));
}

struct SBadCase {
    const char* pszName;
    const char* pszFile;
    std::string strContent;
    uint64_t nLine;
    // Rows loaded before the bad line, which must remain in the history although the load fails.
    int nRowsKept;
};

// GoogleTest finds this overload through the namespace of SBadCase. Without it a failing case
// would be printed as the raw bytes of the struct.
void PrintTo(const SBadCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class OpenedHistoryBadTest : public testing::TestWithParam<SBadCase> {};

TEST_P(OpenedHistoryBadTest, KeepsTheRowsBeforeAndNamesTheLine) {
    const SBadCase& c = GetParam();
    CScratchDir dir;
    const std::string strPath = WriteFile(dir, c.pszFile, c.strContent);
    CHistory history;
    CRowMachines machines;
    SSavedError error;
    EXPECT_FALSE(LoadSavedHistory(strPath, history, machines, error));
    // A failed load doesn't empty the history: the rows read so far stay usable.
    EXPECT_EQ(history.Count(), c.nRowsKept);
    EXPECT_EQ(error.nLine, c.nLine);
    const std::string strMessage = error.Message();
    EXPECT_NE(strMessage.find(strPath), std::string::npos) << strMessage;
    EXPECT_NE(strMessage.find("line " + std::to_string(c.nLine) + ": "), std::string::npos)
        << strMessage;
    std::ifstream file(strPath, std::ios::binary);
    // The empty braces become a default-constructed iterator, which marks the end of the stream,
    // so the whole file is compared byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.strContent);
}

// Holds nine fields to match kDetailsHeader. Used twice in one case, it counts as two rows, since
// CSV records aren't merged by PID.
const std::string kRowLine =
    "42,/bin/a,2026/12/16 04:30:10,2026/12/16 04:30:11,1,ann,a,exit 0,1000\r\n";
const std::string kJsonLine =
    "{\"event\":\"START\",\"pid\":10,\"name\":\"/a\",\"time\":\"2026/12/16 04:30:10\"}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedHistoryBadTest,
    testing::Values(
        SBadCase{"other columns", "other.csv", "Name,Size\r\n/a,1\r\n", 1, 0},
        SBadCase{"broken quoting", "quote.csv",
                 kDetailsHeader + kRowLine + "43,\"/bin/b,2026/12/16 04:30:12,,,,,,\r\n", 3, 1},
        SBadCase{"a cut last line", "cut.csv",
                 kDetailsHeader + kRowLine + kRowLine + "44,/bin/c,2026/1", 4, 2},
        SBadCase{"a bad json line", "bad.jsonl", kJsonLine + "START 11 /b\n", 2, 1}),
    [](const testing::TestParamInfo<SBadCase>& caseInfo) {
        std::string strName = caseInfo.param.pszName;
        for (char& ch : strName) {
            // GoogleTest accepts only letters, digits and underscores in these names, so "broken
            // quoting" becomes "broken_quoting". The names must also differ within the suite.
            ch = ch == ' ' ? '_' : ch;
        }
        return strName;
    });

TEST(OpenedHistoryTest, AFileThatCannotBeOpenedLeavesTheHistoryEmpty) {
    CScratchDir dir;
    CHistory history;
    CRowMachines machines;
    SSavedError error;
    EXPECT_FALSE(LoadSavedHistory(dir.Path("none.csv"), history, machines, error));
    EXPECT_EQ(history.Count(), 0);
    EXPECT_EQ(error.nLine, 0u);
    EXPECT_FALSE(error.strReason.empty());
}

TEST(OpenedHistoryTest, TwoMachinesGiveEachRowItsMachine) {
    if (!journalfile::CanMake()) {
        GTEST_SKIP() << journalfile::kJournalRemote
                     << " is missing (package systemd-journal-remote): no journal file can be made";
    }
    CScratchDir dir;
    const std::string strPath = dir.Path("remote.journal");
    // Both machines use PID 42, so the END from beta has to be matched by machine and PID
    // together. Matched by PID alone, it could end the row of alpha.
    ASSERT_TRUE(journalfile::Make(
        strPath, dir.Path("entries.export"),
        {journalfile::Event("alpha", "START", "42", "/bin/a", "2026/12/16 04:30:12"),
         journalfile::Event("beta", "START", "42", "/bin/b", "2026/12/16 04:30:13"),
         journalfile::Event("alpha", "START", "43", "/bin/c", "2026/12/16 04:30:14"),
         journalfile::Event("beta", "END", "42", "/bin/b", "2026/12/16 04:30:15")}));
    CHistory history;
    CRowMachines machines;
    SSavedError error;
    ASSERT_TRUE(LoadSavedHistory(strPath, history, machines, error)) << error.Message();
    ASSERT_EQ(history.Count(), 3);
    ASSERT_TRUE(machines.IsMixed());
    EXPECT_EQ(machines.MachineCount(), 2u);
    // Row order is that of the three STARTs: alpha, beta, alpha. The END adds no row and so no
    // machine.
    EXPECT_EQ(std::string(machines.Name(0)) + std::string(machines.Name(1)) +
                  std::string(machines.Name(2)),
              "alphabetaalpha");
    EXPECT_EQ(CellOf(history, 1, CHistory::kColumnEnd), "2026/12/16 04:30:15");
    EXPECT_FALSE(history.HasEnded(0));
}

TEST(RowMachinesTest, KeepsAnIdPerRowOnlyOnceASecondMachineComes) {
    CRowMachines machines;
    for (int i = 0; i < 1000; ++i) {
        machines.Append("alpha");
    }
    EXPECT_FALSE(machines.IsMixed());
    const size_t nOneMachine = machines.MemoryBytes();
    // An id of four bytes for each of the 1000 rows would take 4000 bytes, so this bound shows
    // that nothing is stored per row yet.
    EXPECT_LT(nOneMachine, 100u);
    EXPECT_EQ(machines.Name(999), "alpha");
    machines.Append("beta");
    machines.Append("alpha");
    machines.Append("");
    EXPECT_TRUE(machines.IsMixed());
    EXPECT_EQ(machines.MachineCount(), 3u);
    EXPECT_EQ(machines.Name(0), "alpha");
    // Rows appended before the second machine came must still give their name after the change to
    // ids.
    EXPECT_EQ(machines.Name(999), "alpha");
    EXPECT_EQ(machines.Name(1000), "beta");
    EXPECT_EQ(machines.Name(1001), "alpha");
    // Row 1002 was appended with an empty name, which counts as the third machine. Rows 1003 and
    // -1 don't exist and give an empty name too.
    EXPECT_EQ(machines.Name(1002), "");
    EXPECT_EQ(machines.Name(1003), "");
    EXPECT_EQ(machines.Name(-1), "");
    // By now 1000 + 3 rows each need an id.
    EXPECT_GE(machines.MemoryBytes(), nOneMachine + 1003 * sizeof(uint32_t));
}

TEST(OpenedWordsTest, TheTitleNamesTheFile) {
    EXPECT_EQ(SOpenedWords::Title("/home/ann/.local/state/trellow/trellow-2026-12-18-031500.csv"),
              "Trellow - trellow-2026-12-18-031500.csv (opened)");
    // A directory may be opened as well: its closing slash is dropped and the last part of the
    // path is the name.
    EXPECT_EQ(SOpenedWords::Title("/var/log/journal/remote/"), "Trellow - remote (opened)");
    EXPECT_EQ(SOpenedWords::Title("plain.jsonl"), "Trellow - plain.jsonl (opened)");
}

}  // namespace
