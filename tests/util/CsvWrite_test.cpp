/*
 * Checks the writing side of a CSV table: what bytes a saved file holds, and what is left on disk
 * when saving fails. Rows enter a table as records that commit when they are destroyed, or as
 * values appended by position, and Save writes them after the header. The failure tests look at
 * the folder as well as the result, since a save must either replace the target whole or leave it
 * as it was. Those that need file size limits, permissions or links are built for Linux only.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "util/CsvField.h"
#include "util/CsvFile.h"

#if defined(__linux__)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;

// The record is a local, so returning from here commits it: one call commits one record, even with
// an empty field list. A value may be null, as one of the tests passes it.
void AddRecord(CCsvFile& table, const Fields& fields) {
    CCsvRecord record = table.NextRecord();
    for (const auto& field : fields) {
        record.SetField(field.first, field.second);
    }
}

// Saves the table into a scratch folder and returns the file's bytes.
std::string SavedBytes(const CCsvFile& table, bool bHeader = true) {
    CScratchDir dir;
    const std::string strPath = dir.Path("out.csv");
    EXPECT_TRUE(table.Save(strPath.c_str(), bHeader));
    return ReadFileBytes(strPath);
}

TEST(CsvWrite, WorkedExampleByteForByte) {
    CCsvFile table(false, ",");
    AddRecord(table, {{"PID", "1234"},
                      {"Filename", "C:\\Apps\\Tools, old\\viewer.exe"},
                      {"Start", "2008/11/19 10:15:02"},
                      {"End", "2008/11/19 10:17:45"}});
    AddRecord(table, {{"PID", "2040"},
                      {"Filename", "C:\\Windows\\notepad.exe"},
                      {"Start", "2008/11/19 10:16:30"},
                      {"End", ""}});
    EXPECT_EQ(SavedBytes(table),
              "PID,Filename,Start,End\r\n"
              "1234,\"C:\\Apps\\Tools, old\\viewer.exe\",2008/11/19 10:15:02,2008/11/19 "
              "10:17:45\r\n"
              "2040,C:\\Windows\\notepad.exe,2008/11/19 10:16:30,\r\n");
}

TEST(CsvWrite, QuoteFieldTable) {
    const struct {
        const char* pszValue;
        const char* pszSeparator;
        const char* pszWritten;
    } cases[] = {
        {"plain.exe", ",", "plain.exe"},
        {"C:\\Apps\\Tools, old\\a.exe", ",", "\"C:\\Apps\\Tools, old\\a.exe\""},
        {"say \"hi\"", ",", "\"say \"\"hi\"\"\""},
        {"\"", ",", "\"\"\"\""},
        {"", ",", ""},
        {" leading space", ",", " leading space"},
        {"caf\xE9", ",", "caf\xE9"},
        // Line breaks are quoted so that a value cannot start a new row.
        {"two\nlines", ",", "\"two\nlines\""},
        {"cr\ronly", ",", "\"cr\ronly\""},
        {"crlf\r\n", ",", "\"crlf\r\n\""},
        {"a;b", ",", "a;b"},
        {"a;b", ";", "\"a;b\""},
        {"a,b", ";", "a,b"},
        {"x::y", "::", "\"x::y\""},
        {"x:y", "::", "x:y"},
    };
    for (const auto& c : cases) {
        CPlainStr str(c.pszValue);
        QuoteField(str, c.pszSeparator);
        EXPECT_STREQ(str.m_pszText, c.pszWritten) << c.pszValue << " with " << c.pszSeparator;
        // Quoting adds at least the outer pair, so it changes the text whenever it happens.
        // Comparing the written form with the value therefore tells what NeedsQuoting must answer.
        EXPECT_EQ(NeedsQuoting(c.pszValue, c.pszSeparator),
                  std::string(c.pszValue) != c.pszWritten);
    }
}

TEST(CsvWrite, ValuesAreQuotedInRows) {
    CCsvFile table(false, ",");
    AddRecord(table, {{"a", "x,y"}, {"b", "q\"q"}, {"c", "\""}, {"d", ""}});
    AddRecord(table, {{"a", "line\nbreak"}, {"b", "cr\r\nlf"}, {"c", "plain"}, {"d", ""}});
    EXPECT_EQ(SavedBytes(table),
              "a,b,c,d\r\n"
              "\"x,y\",\"q\"\"q\",\"\"\"\",\r\n"
              "\"line\nbreak\",\"cr\r\nlf\",plain,\r\n");
}

// A row appended by position is the line a record of the same values
// commits, separator and quoting included.
TEST(CsvWrite, AppendedRowIsTheRecordsLine) {
    for (const char* pszSeparator : {",", "::"}) {
        // With a comma as separator x,y needs quotes and a::b does not; with :: it is the other
        // way round. The null must come out the same by either path.
        const std::vector<const char*> vecValues = {"x,y",  "q\"q",        nullptr,
                                                    "a::b", "line\nbreak", "plain"};
        CCsvFile byRecord(false, pszSeparator);
        CCsvFile byPosition(false, pszSeparator);
        Fields fields;
        for (size_t i = 0; i < vecValues.size(); ++i) {
            byPosition.AddColumn(std::string(1, static_cast<char>('a' + i)).c_str());
        }
        size_t nColumn = 0;
        for (const CPlainStr& strColumn : byPosition.m_lstColumns) {
            // The names are borrowed from byPosition's columns, not copied, so that table has to
            // live until the records are added. Both tables thus get the names a to f in the same
            // order.
            fields.emplace_back(strColumn.m_pszText, vecValues[nColumn++]);
        }
        AddRecord(byRecord, fields);
        AddRecord(byRecord, fields);
        byPosition.AppendRow(vecValues.data(), vecValues.size());
        byPosition.AppendRow(vecValues.data(), vecValues.size());
        EXPECT_EQ(SavedBytes(byPosition), SavedBytes(byRecord)) << pszSeparator;
    }
}

// Rows made while the file is written, in pieces, give the bytes of the
// whole table saved at once, the rows it held first included.
TEST(CsvWrite, StreamedSaveIsTheSavedTable) {
    const std::vector<std::vector<const char*>> vecRows = {
        {"1", "a,b"}, {"2", "q\"q"}, {"3", ""}, {"4", "line\nbreak"}, {"5", "e"}};
    CCsvFile whole(false, ",");
    CCsvFile streamed(false, ",");
    for (CCsvFile* pTable : {&whole, &streamed}) {
        pTable->AddColumn("n");
        pTable->AddColumn("text");
        pTable->AppendRow(vecRows[0].data(), 2);
    }
    for (size_t i = 1; i < vecRows.size(); ++i) {
        whole.AppendRow(vecRows[i].data(), 2);
    }
    CScratchDir dir;
    const std::string strPath = dir.Path("streamed.csv");
    size_t nNext = 1;
    int nPieces = 0;
    // Two rows a piece.
    ASSERT_TRUE(streamed.SaveStreamed(strPath.c_str(), true, [&]() {
        ++nPieces;
        for (int i = 0; i < 2 && nNext < vecRows.size(); ++i) {
            streamed.AppendRow(vecRows[nNext++].data(), 2);
        }
        // True asks for another call. Starting at index 1 of five rows, the first call adds two
        // and leaves nNext at 3, so it returns true; the second brings it to 5 and returns false,
        // and the rows it added are still written.
        return nNext < vecRows.size();
    }));
    EXPECT_EQ(nPieces, 2);
    EXPECT_EQ(ReadFileBytes(strPath), SavedBytes(whole));
    // Streaming uses the rows up, unlike Save, which leaves them in the table for a later save.
    EXPECT_EQ(streamed.m_rows.m_nLength, 0u);
}

TEST(CsvWrite, TablesWithoutColumnsWriteNothing) {
    CCsvFile empty(false, ",");
    EXPECT_EQ(SavedBytes(empty), "");

    CCsvFile noFields(false, ",");
    // Two records are committed, yet without a column they must leave no blank lines in the file,
    // with or without the header.
    AddRecord(noFields, {});
    AddRecord(noFields, {});
    EXPECT_EQ(SavedBytes(noFields), "");
    EXPECT_EQ(SavedBytes(noFields, false), "");
}

TEST(CsvWrite, ColumnRules) {
    // Same name twice: the first value wins and the column occurs once.
    CCsvFile twice(false, ",");
    AddRecord(twice, {{"PID", "1"}, {"PID", "2"}});
    EXPECT_EQ(SavedBytes(twice), "PID\r\n1\r\n");

    // Names differ by letter case.
    CCsvFile cased(false, ",");
    AddRecord(cased, {{"PID", "1"}, {"pid", "2"}});
    EXPECT_EQ(SavedBytes(cased), "PID,pid\r\n1,2\r\n");

    // A later record's own order does not matter: the table's order does.
    CCsvFile order(false, ",");
    AddRecord(order, {{"A", "1"}, {"B", "2"}, {"C", "3"}});
    AddRecord(order, {{"C", "6"}, {"A", "4"}, {"B", "5"}});
    EXPECT_EQ(SavedBytes(order), "A,B,C\r\n1,2,3\r\n4,5,6\r\n");

    // A column first named by the third record: earlier lines lack it.
    CCsvFile late(false, ",");
    AddRecord(late, {{"A", "1"}});
    AddRecord(late, {{"A", "2"}});
    AddRecord(late, {{"A", "3"}, {"B", "x"}});
    AddRecord(late, {{"B", "y"}});
    // A row's line is fixed when its record commits. The first two were committed while A was the
    // sole column, so they get no separator for B later; the fourth lacks A, which exists by then,
    // so its line starts with an empty value.
    EXPECT_EQ(SavedBytes(late), "A,B\r\n1\r\n2\r\n3,x\r\n,y\r\n");

    // A name that needs quoting is quoted in the header like a value.
    CCsvFile quotedName(false, ",");
    AddRecord(quotedName, {{"Start, local", "t"}, {"say \"x\"", "v"}});
    EXPECT_EQ(SavedBytes(quotedName), "\"Start, local\",\"say \"\"x\"\"\"\r\nt,v\r\n");
}

TEST(CsvWrite, RecordWithoutFieldsInATableWithColumns) {
    CCsvFile table(false, ";");
    AddRecord(table, {{"A", "1"}, {"B", "2"}, {"C", "3"}});
    // Three columns exist by now, so the empty record becomes three empty values with two
    // separators between them.
    AddRecord(table, {});
    EXPECT_EQ(SavedBytes(table), "A;B;C\r\n1;2;3\r\n;;\r\n");
}

TEST(CsvWrite, MultiByteSeparator) {
    CCsvFile table(false, "::");
    AddRecord(table, {{"A", "1"}, {"B", "x::y"}});
    EXPECT_EQ(SavedBytes(table), "A::B\r\n1::\"x::y\"\r\n");
}

TEST(CsvWrite, EmptySeparatorFallsBackToComma) {
    CCsvFile table(false, "");
    AddRecord(table, {{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(SavedBytes(table), "A,B\r\n1,2\r\n");
}

TEST(CsvWrite, EachRecordCommitsOnceInDestructionOrder) {
    CCsvFile table(false, ",");
    {
        CCsvRecord first = table.NextRecord();
        first.SetField("A", "first");
        {
            CCsvRecord second = table.NextRecord();
            // SetField makes the column at once, while the row waits for the commit. So A already
            // exists although first is not committed yet, and this row starts with an empty value
            // for it; first later gets an empty value for B.
            second.SetField("B", "second");
        }  // committed here, before "first", when only A and B exist
        first.Commit();
        first.Commit();               // already committed: nothing more
        first.SetField("C", "late");  // unbound now: no new column, no new line
    }
    EXPECT_EQ(SavedBytes(table), "A,B\r\n,second\r\nfirst,\r\n");
}

TEST(CsvWrite, SaveWithoutHeaderStartsWithTheFirstRow) {
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(SavedBytes(table, false), "1,2\r\n");
}

TEST(CsvWrite, SavingChangesNothingInTheTable) {
    CScratchDir dir;
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    ASSERT_TRUE(table.Save(dir.Path("one.csv").c_str(), true));
    ASSERT_TRUE(table.Save(dir.Path("two.csv").c_str(), true));
    EXPECT_EQ(ReadFileBytes(dir.Path("one.csv")), "A\r\n1\r\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("two.csv")), ReadFileBytes(dir.Path("one.csv")));

    AddRecord(table, {{"A", "2"}});
    ASSERT_TRUE(table.Save(dir.Path("one.csv").c_str(), true));
    EXPECT_EQ(ReadFileBytes(dir.Path("one.csv")), "A\r\n1\r\n2\r\n");
}

TEST(CsvWrite, SaveReplacesALongerFileWhole) {
    CScratchDir dir;
    const std::string strPath = dir.Path("out.csv");
    // The old file has 5000 bytes and the new content 6, so writing over its start without cutting
    // it would leave a tail of # characters.
    WriteFileBytes(strPath, std::string(5000, '#'));
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    ASSERT_TRUE(table.Save(strPath.c_str(), true));
    EXPECT_EQ(ReadFileBytes(strPath), "A\r\n1\r\n");
    EXPECT_EQ(dir.Listing(), "out.csv\n");  // no temporary file left behind

    CCsvFile empty(false, ",");
    ASSERT_TRUE(empty.Save(strPath.c_str(), true));
    EXPECT_EQ(ReadFileBytes(strPath), "");  // an existing file is emptied
}

TEST(CsvSaveFailure, MissingFolderCreatesNothing) {
    CScratchDir dir;
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    const std::string strMissing = dir.Path("no such folder/out.csv");
    int nError = 0;
    EXPECT_FALSE(table.Save(strMissing.c_str(), true, &nError));
    EXPECT_EQ(nError, ENOENT);
    // An empty listing means that the save neither made the missing folder nor left a temporary
    // file in the one above it.
    EXPECT_EQ(dir.Listing(), "");

    // The table keeps its rows: a good path afterwards gets all of them.
    AddRecord(table, {{"A", "2"}});
    ASSERT_TRUE(table.Save(dir.Path("out.csv").c_str(), true));
    EXPECT_EQ(ReadFileBytes(dir.Path("out.csv")), "A\r\n1\r\n2\r\n");
}

TEST(CsvSaveFailure, EmptyOrNullPath) {
    CCsvFile table(false, ",");
    int nError = 0;
    EXPECT_FALSE(table.Save("", true, &nError));
    EXPECT_NE(nError, 0);
    EXPECT_FALSE(table.Save(nullptr, true));
}

TEST(CsvSaveFailure, FolderAsTargetIsLeftAlone) {
    CScratchDir dir;
    const std::string strTarget = dir.Path("taken");
    std::filesystem::create_directory(strTarget);
    // The file inside shows whether the folder was emptied or replaced. The listing below names
    // the top level alone, so it has taken but not this file.
    WriteFileBytes(dir.Path("taken/inside.txt"), "keep");
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    int nError = 0;
    EXPECT_FALSE(table.Save(strTarget.c_str(), true, &nError));
    EXPECT_EQ(nError, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(strTarget));
    EXPECT_EQ(ReadFileBytes(dir.Path("taken/inside.txt")), "keep");
    EXPECT_EQ(dir.Listing(), "taken\n");
}

#if defined(__linux__)

// Lowers the largest file this process may write, so that writes fail as
// on a full disk (EFBIG instead of ENOSPC); restores everything after.
class CFileSizeLimit {
public:
    // The order matters. The old limit is read first, for the destructor and as the base of the
    // new one. SIGXFSZ is ignored before the limit drops, because its default action ends the
    // process; with the signal ignored the write fails with EFBIG instead.
    explicit CFileSizeLimit(rlim_t nBytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_pfnOldHandler = signal(SIGXFSZ, SIG_IGN);  // report, don't kill
        rlimit limited = m_old;
        // Just the soft limit is lowered. The hard limit stays as it was, so a process without
        // privileges may raise the soft one again in the destructor.
        limited.rlim_cur = nBytes;
        m_bActive = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~CFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_pfnOldHandler);
    }
    // False when the limit could not be set. A test has to check this first, or a save that
    // rightly succeeds would look like a fault in Save.
    bool IsActive() const { return m_bActive; }

private:
    rlimit m_old{};
    void (*m_pfnOldHandler)(int) = nullptr;
    bool m_bActive = false;
};

TEST(CsvSaveFailure, FailedWriteKeepsTheOldFile) {
    CScratchDir dir;
    const std::string strPath = dir.Path("history.csv");
    const std::string strOld = "PID,Filename,Start,End\r\n1,old.exe,2008/11/19 10:15:02,\r\n";
    WriteFileBytes(strPath, strOld);

    CCsvFile table(false, ",");
    for (int i = 0; i < 2000; ++i) {
        AddRecord(table, {{"PID", "4242"},
                          {"Filename", "/usr/lib/some/rather/long/path/to/a/program-binary"},
                          {"Start", "2026/01/02 09:05:03"},
                          {"End", "2026/01/02 09:15:03"}});
    }
    int nError = 0;
    bool bSaved = true;
    {
        // The limit covers every file the process writes, so the scope holds little more than the
        // save. bSaved and nError live outside it and are checked after the limit is lifted.
        CFileSizeLimit limit(16 * 1024);  // far less than the ~180 KB table
        ASSERT_TRUE(limit.IsActive());
        bSaved = table.Save(strPath.c_str(), true, &nError);
    }
    EXPECT_FALSE(bSaved);
    EXPECT_EQ(nError, EFBIG);
    EXPECT_EQ(ReadFileBytes(strPath), strOld);
    EXPECT_EQ(dir.Listing(), "history.csv\n");  // the partial temporary file is gone

    // Without the limit the same table saves in full.
    ASSERT_TRUE(table.Save(strPath.c_str(), true));
    EXPECT_GT(ReadFileBytes(strPath).size(), 16u * 1024);
}

TEST(CsvSaveFailure, FailedWriteOfANewFileLeavesNothing) {
    CScratchDir dir;
    CCsvFile table(false, ",");
    // Each row takes 50 bytes, 48 for the path and 2 for the line end, so the table comes to about
    // 50000 bytes against a limit of 4096.
    for (int i = 0; i < 1000; ++i) {
        AddRecord(table, {{"Filename", "/opt/some/program/with/a/path/of/realistic/width"}});
    }
    bool bSaved = true;
    {
        CFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsActive());
        bSaved = table.Save(dir.Path("new.csv").c_str(), true);
    }
    EXPECT_FALSE(bSaved);
    EXPECT_EQ(dir.Listing(), "");
}

TEST(CsvSaveFailure, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    CScratchDir dir;
    const std::string strPath = dir.Path("locked.csv");
    WriteFileBytes(strPath, "old");
    // The file loses its write permission but its folder keeps its own, and on POSIX systems
    // replacing a file by renaming depends on the folder's. So Save has to respect the mode of the
    // file itself to fail with EACCES.
    chmod(strPath.c_str(), 0444);
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    int nError = 0;
    EXPECT_FALSE(table.Save(strPath.c_str(), true, &nError));
    EXPECT_EQ(nError, EACCES);
    EXPECT_EQ(ReadFileBytes(strPath), "old");
    EXPECT_EQ(dir.Listing(), "locked.csv\n");
}

TEST(CsvSave, KeepsThePermissionsOfTheReplacedFile) {
    CScratchDir dir;
    const std::string strPath = dir.Path("private.csv");
    WriteFileBytes(strPath, "old");
    chmod(strPath.c_str(), 0600);
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    ASSERT_TRUE(table.Save(strPath.c_str(), true));
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    // A newly created file gets its mode from the creating call and the umask, so 0600 has to be
    // carried over from the old file. The mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(strPath), "A\r\n1\r\n");
}

TEST(CsvSave, ThroughASymbolicLinkUpdatesTheLinkedFile) {
    CScratchDir dir;
    std::filesystem::create_directory(dir.Root() / "real");
    const std::string strReal = dir.Path("real/data.csv");
    WriteFileBytes(strReal, "old");
    // Renaming a new file onto the link would replace the link itself and leave data.csv with its
    // old text. The checks after the save rule out both: link.csv is still a link, and the new
    // bytes are in the file it points to.
    std::filesystem::create_symlink(strReal, dir.Root() / "link.csv");
    CCsvFile table(false, ",");
    AddRecord(table, {{"A", "1"}});
    ASSERT_TRUE(table.Save(dir.Path("link.csv").c_str(), true));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Root() / "link.csv"));
    EXPECT_EQ(ReadFileBytes(strReal), "A\r\n1\r\n");
    EXPECT_EQ(dir.Listing(), "link.csv\nreal\n");
}

#endif  // __linux__

}  // namespace
