/*
 * Checks the bytes that the history's CSV exports write and how an earlier save moves to numbered
 * names, then the rules of the in-memory list. An export test typically fills a CHistory, exports
 * it to a path inside a new CScratchDir and compares the whole file with a literal, so that a
 * changed separator, quote or line end shows. Two formats are compared: four columns, and the same
 * four followed by five of details. A row must be added before it is ended, because EndRow takes
 * its index. The access-list helpers are built on Windows only, the tests of numbered files only
 * elsewhere.
 */
#include "app/CsvExport.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/HistoryRows.h"
#include "support/MemoryHistoryList.h"
#include "support/ScratchDir.h"

namespace {

// Each row needs a different part of the quoting: a comma puts the field in quotes, a quote inside
// it is doubled, and a line break stays as it is within the quotes.
TEST(CsvExport, WritesTheHeaderAndEveryRowInListOrder) {
    CHistory list;
    AddTextRow(list, 1234, "C:\\Apps\\Tools, old\\viewer.exe", "2008/11/19 10:15:02",
               "2008/11/19 10:17:45");
    AddTextRow(list, 2040, "/usr/bin/say \"hi\"", "2008/11/19 10:16:30", "");
    // The text after the line break looks like a row of its own. Quoted, it remains part of the
    // name of process 7, so a CSV reader still finds three rows.
    AddTextRow(list, 7, "/tmp/evil\n99,forged.exe,2000/01/01 00:00:00,", "2008/11/19 10:16:31", "");
    CScratchDir dir;
    const std::string strPath = dir.Path("history.csv");
    // A value set beforehand shows that a successful export leaves the caller's error text alone.
    std::string strError = "untouched";
    ASSERT_TRUE(ExportHistoryCsv(list, strPath.c_str(), &strError));
    EXPECT_EQ(strError, "untouched");
    EXPECT_EQ(ReadFileBytes(strPath),
              "PID,Filename,Start,End\r\n"
              "1234,\"C:\\Apps\\Tools, old\\viewer.exe\",2008/11/19 10:15:02,2008/11/19 "
              "10:17:45\r\n"
              "2040,\"/usr/bin/say \"\"hi\"\"\",2008/11/19 10:16:30,\r\n"
              "7,\"/tmp/evil\n99,forged.exe,2000/01/01 00:00:00,\",2008/11/19 10:16:31,\r\n");
}

// Without rows not even the header is written: the result is a file of zero bytes.
TEST(CsvExport, EmptyListGivesAnEmptyFile) {
    CHistory list;
    CScratchDir dir;
    const std::string strNew = dir.Path("new.csv");
    ASSERT_TRUE(ExportHistoryCsv(list, strNew.c_str()));
    EXPECT_EQ(ReadFileBytes(strNew), "");

    // The same holds over an existing file: its old header and row must be gone, not left because
    // there was nothing to write.
    const std::string strOld = dir.Path("old.csv");
    WriteFileBytes(strOld, "PID,Filename,Start,End\r\n1,a,b,c\r\n");
    ASSERT_TRUE(ExportHistoryCsv(list, strOld.c_str()));
    EXPECT_EQ(ReadFileBytes(strOld), "");
}

TEST(CsvExport, FailureGivesAReasonAndWritesNothing) {
    CHistory list;
    AddTextRow(list, 1, "a", "2008/11/19 10:15:02", "");
    CScratchDir dir;
    // The folder in this path does not exist. The empty listing below shows that the export
    // neither creates it nor leaves a partly written file beside it.
    const std::string strPath = dir.Path("missing folder/history.csv");
    std::string strError;
    EXPECT_FALSE(ExportHistoryCsv(list, strPath.c_str(), &strError));
    EXPECT_FALSE(strError.empty());
    EXPECT_EQ(dir.Listing(), "");
    EXPECT_FALSE(ExportHistoryCsv(list, strPath.c_str()));  // no reason wanted
}

#ifdef _WIN32
// Wine's ntdll.dll exports wine_get_version and the one of Windows does not, so finding the name
// tells them apart. GetModuleHandleA takes no reference, hence nothing is released.
bool IsWine() {
    HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// Whether the file's access list is protected and grants the current user
// alone.
::testing::AssertionResult IsKeptToCurrentUser(const std::string& strPath) {
    // The first call has no buffer and is expected to fail; it is made only for the size it leaves
    // in cbNeeded. Zero afterwards means that the descriptor could not be read at all.
    DWORD cbNeeded = 0;
    ::GetFileSecurityA(strPath.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &cbNeeded);
    std::vector<BYTE> vecDescriptor(cbNeeded != 0 ? cbNeeded : 1);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pAcl = nullptr;
    // The order matters: the size is checked before the buffer is filled, and the control bits and
    // the list are read only from a filled buffer. pAcl then points into vecDescriptor, which must
    // outlive it.
    if (cbNeeded == 0 ||
        !::GetFileSecurityA(strPath.c_str(), DACL_SECURITY_INFORMATION, vecDescriptor.data(),
                            cbNeeded, &cbNeeded) ||
        !::GetSecurityDescriptorControl(vecDescriptor.data(), &control, &dwRevision) ||
        !::GetSecurityDescriptorDacl(vecDescriptor.data(), &bPresent, &pAcl, &bDefaulted)) {
        return ::testing::AssertionFailure() << "no security descriptor";
    }
    // An absent or null list grants everyone full access, unlike a list with no entries, which
    // grants nobody any. It is told apart here, before pAcl is dereferenced.
    if (!bPresent || pAcl == nullptr) {
        return ::testing::AssertionFailure() << "no access list: open to everyone";
    }
    // Without the protected bit, entries that the parent folder passes on could be added to this
    // list later, even if it holds a single entry now.
    if ((control & SE_DACL_PROTECTED) == 0) {
        return ::testing::AssertionFailure() << "the access list takes what the folder hands down";
    }
    if (pAcl->AceCount != 1) {
        return ::testing::AssertionFailure() << pAcl->AceCount << " entries";
    }
    void* pAce = nullptr;
    // The entry's type is read through the common header first, because only an access-allowed
    // entry has the layout that the cast to ACCESS_ALLOWED_ACE below relies on.
    if (!::GetAce(pAcl, 0, &pAce) ||
        static_cast<const ACE_HEADER*>(pAce)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        return ::testing::AssertionFailure() << "an entry that does not allow";
    }
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        return ::testing::AssertionFailure() << "no token";
    }
    DWORD cbUser = 0;
    ::GetTokenInformation(hToken, TokenUser, nullptr, 0, &cbUser);
    std::vector<BYTE> vecUser(cbUser != 0 ? cbUser : 1);
    // The outcome is kept in bUser rather than returned at once, so that the token handle is
    // closed on success and on failure alike.
    const bool bUser =
        cbUser != 0 && ::GetTokenInformation(hToken, TokenUser, vecUser.data(), cbUser, &cbUser);
    ::CloseHandle(hToken);
    auto* pAllowed = static_cast<ACCESS_ALLOWED_ACE*>(pAce);
    // bUser is tested first: after a failed query vecUser holds no valid TOKEN_USER to look into.
    // SidStart is the first word of a SID stored inside the entry itself, so its address serves as
    // the SID pointer.
    if (!bUser ||
        !::EqualSid(reinterpret_cast<TOKEN_USER*>(vecUser.data())->User.Sid, &pAllowed->SidStart)) {
        return ::testing::AssertionFailure() << "the entry is another user's";
    }
    return ::testing::AssertionSuccess();
}
#endif

// The rows cover the ways a detail can be known or not: an ended process with everything known, a
// running one with a nameless user and a cut command line, and one with only its times. Unknown
// details become empty fields, not zeros.
TEST(CsvExport, DetailsFollowTheFourColumnsInAnOwnerOnlyFileAndLeaveThePlainFileAsItWas) {
    CHistory list;
    SProcessDetails sh;
    sh.bHasParent = true;
    sh.dwParentId = 1;
    sh.bHasUser = true;
    sh.dwUserId = 1000;
    sh.strUserName = "ann";
    sh.bHasArgs = true;
    // Arguments are separated by NUL bytes, so the length is given: a plain literal would stop
    // after "sh". The 19 bytes hold four arguments, the last one empty, which the file shows as
    // ''.
    sh.strArgs = std::string("sh\0-c\0echo 'a,b'\n\0\0", 19);
    list.AddRow(1234, "/usr/bin/sh", sh, ClockOfText("2008/11/19 10:15:02"), false);
    // The 250 ms show only in the duration: from 10:15:02.000 to 10:15:03.250 is 1250 ms, while
    // the End column reads 10:15:03.
    list.EndRow(0, ClockOfText("2008/11/19 10:15:03", 250), SExitStatus{SExitStatus::kSignal, 15});
    SProcessDetails sleep;
    sleep.bHasUser = true;
    sleep.dwUserId = 4000000;  // no name
    sleep.bHasArgs = true;
    sleep.bArgsCut = true;
    sleep.strArgs = "sleep";
    list.AddRow(1240, "/usr/bin/sleep", sleep, ClockOfText("2008/11/19 10:15:02"), true);
    // Row 2 has no details but its times.
    AddTextRow(list, 1250, "/usr/bin/gone", "2008/11/19 10:15:04", "2008/11/19 10:15:04");

    CScratchDir dir;
    const std::string strPlain = dir.Path("plain.csv");
    ASSERT_TRUE(ExportHistoryCsv(list, strPlain.c_str()));
    EXPECT_EQ(ReadFileBytes(strPlain),
              "PID,Filename,Start,End\r\n"
              "1234,/usr/bin/sh,2008/11/19 10:15:02,2008/11/19 10:15:03\r\n"
              "1240,/usr/bin/sleep,2008/11/19 10:15:02,\r\n"
              "1250,/usr/bin/gone,2008/11/19 10:15:04,2008/11/19 10:15:04\r\n");

    const std::string strDetails = dir.Path("details.csv");
    WriteFileBytes(strDetails, "old");
#ifndef _WIN32
    // Starts with a mode that others can read, so that the check for 0600 below fails if the
    // export merely keeps the mode of the file it replaces.
    ASSERT_EQ(chmod(strDetails.c_str(), 0644), 0);
#endif
    ASSERT_TRUE(ExportHistoryDetailsCsv(list, strDetails.c_str()));
    EXPECT_EQ(ReadFileBytes(strDetails),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "1234,/usr/bin/sh,2008/11/19 10:15:02,2008/11/19 10:15:03,1,ann,"
              "\"sh -c 'echo '\\''a,b'\\''\n' ''\",signal 15,1250\r\n"
              "1240,/usr/bin/sleep,2008/11/19 10:15:02,,,4000000,sleep [cut],,\r\n"
              "1250,/usr/bin/gone,2008/11/19 10:15:04,2008/11/19 10:15:04,,,,,0\r\n");
#ifndef _WIN32
    // Readable by its owner only, though the file it replaced was not.
    struct stat info {};
    ASSERT_EQ(stat(strDetails.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#else
    // Open to its owner alone: one entry, nothing handed down by the folder.
    if (IsWine()) {
        GTEST_SKIP() << "Wine takes access lists of files but keeps none: checked on Windows";
    }
    EXPECT_TRUE(IsKeptToCurrentUser(strDetails));
    // The counterpart to the check above: it shows that the helper can also say no, and that the
    // restriction applies to the details file alone.
    EXPECT_FALSE(IsKeptToCurrentUser(strPlain)) << "the plain file keeps the folder's access";
#endif
}

// A process running before the recording: its Start is when it was first
// seen, in both files as before; its duration counts from when the system
// started it.
TEST(CsvExport, ThePreexistingRowsDurationCountsFromItsRealStart) {
    CHistory list;
    SProcessDetails sleep;
    sleep.bHasStartedAt = true;
    // The end at 10:15:04.000 less this start at 10:15:00.444 gives the 3556 ms expected below;
    // counted from the Start column, 10:15:02, it would be 2000.
    sleep.nStartedAtMs = ClockOfText("2008/11/19 10:15:00", 444).UtcMs();
    list.AddRow(1240, "/usr/bin/sleep", sleep, ClockOfText("2008/11/19 10:15:02"), true);
    list.EndRow(0, ClockOfText("2008/11/19 10:15:04"), SExitStatus{SExitStatus::kCode, 0});

    CScratchDir dir;
    const std::string strPlain = dir.Path("plain.csv");
    ASSERT_TRUE(ExportHistoryCsv(list, strPlain.c_str()));
    EXPECT_EQ(ReadFileBytes(strPlain),
              "PID,Filename,Start,End\r\n"
              "1240,/usr/bin/sleep,2008/11/19 10:15:02,2008/11/19 10:15:04\r\n");
    const std::string strDetails = dir.Path("details.csv");
    ASSERT_TRUE(ExportHistoryDetailsCsv(list, strDetails.c_str()));
    EXPECT_EQ(ReadFileBytes(strDetails),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "1240,/usr/bin/sleep,2008/11/19 10:15:02,2008/11/19 10:15:04,,,,exit 0,3556\r\n");
}

// Texts that a spreadsheet would evaluate are written as plain text in the
// details file; the four-column file keeps every byte.
TEST(CsvExport, TheDetailsFileKeepsSpreadsheetsFromEvaluatingTexts) {
    // One row's texts and the fields expected for them. strArgs is a std::string because it holds
    // NUL bytes; the others are plain C strings.
    struct SCase {
        const char* pszName;
        const char* pszUser;
        std::string strArgs;
        // The fields written for them.
        const char* pszNameField;
        const char* pszUserField;
        const char* pszArgsField;
    };
    // A name or user that begins with =, +, -, @ or a tab gets one apostrophe in front. A command
    // line has its first argument quoted instead, so the field begins with an apostrophe too. Only
    // the start of the field counts: the =a after sh stays bare.
    const SCase aCases[] = {
        {"=cmd", "@ann", std::string("=HYPERLINK(1)\0-x\0", 17), "'=cmd", "'@ann",
         "'=HYPERLINK(1)' -x"},
        {"+1", "-bob", std::string("-bash\0", 6), "'+1", "'-bob", "'-bash'"},
        {"\tname", "ann", std::string("@x", 2), "'\tname", "ann", "'@x'"},
        {"/usr/bin/sh", "ann", std::string("sh\0=a\0", 5), "/usr/bin/sh", "ann", "sh =a"},
        {"/usr/bin/sh", "ann", std::string("\tx\0", 3), "/usr/bin/sh", "ann", "'\tx'"},
    };
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.pszNameField);
        CHistory list;
        SProcessDetails process;
        process.bHasUser = true;
        process.strUserName = c.pszUser;
        process.bHasArgs = true;
        process.strArgs = c.strArgs;
        list.AddRow(7, c.pszName, process, ClockOfText("2008/11/19 10:15:02"), false);

        CScratchDir dir;
        const std::string strDetails = dir.Path("details.csv");
        ASSERT_TRUE(ExportHistoryDetailsCsv(list, strDetails.c_str()));
        // The process has no parent and has not ended, so End and Parent PID are empty before the
        // user, and Exit and Duration after the command line.
        EXPECT_EQ(ReadFileBytes(strDetails),
                  "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
                  "7," +
                      std::string(c.pszNameField) + ",2008/11/19 10:15:02,,," + c.pszUserField +
                      "," + c.pszArgsField + ",,\r\n");

        const std::string strPlain = dir.Path("plain.csv");
        ASSERT_TRUE(ExportHistoryCsv(list, strPlain.c_str()));
        EXPECT_EQ(ReadFileBytes(strPlain), "PID,Filename,Start,End\r\n7," + std::string(c.pszName) +
                                               ",2008/11/19 10:15:02,\r\n");
    }
}

#if !defined(_WIN32)

// What an earlier run left is kept beside the file before the first save:
// FILE.1 the newest, up to FILE.5, the oldest dropped.
TEST(CsvExport, AnEarlierHistoryIsKeptAsTheNumberedFiles) {
    // The position in each vector is the file's number, 0 being FILE itself. An empty file is not
    // worth a number and stays. A gap moves along with the rest instead of being closed: runs at 0
    // and 2 end up at 1 and 3.
    const struct {
        const char* pszCase;
        std::vector<std::string> vecBefore;  // FILE, FILE.1 ...; "-" for none
        std::vector<std::string> vecAfter;
    } cases[] = {
        {"no file", {"-"}, {"-", "-"}},
        {"an empty file", {""}, {"", "-"}},
        {"a first history", {"run 1"}, {"-", "run 1", "-"}},
        {"a gap", {"run 3", "-", "run 1"}, {"-", "run 3", "-", "run 1", "-"}},
        {"the oldest dropped",
         {"run 6", "run 5", "run 4", "run 3", "run 2", "run 1"},
         {"-", "run 6", "run 5", "run 4", "run 3", "run 2", "-"}},
    };
    // Index 0 gives the path itself, index 2 gives "history.csv.2".
    const auto name = [](const std::string& strBase, size_t nIndex) {
        return nIndex == 0 ? strBase : strBase + "." + std::to_string(nIndex);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CScratchDir dir;
        const std::string strPath = dir.Path("history.csv");
        for (size_t i = 0; i < c.vecBefore.size(); ++i) {
            if (c.vecBefore[i] != "-") {
                WriteFileBytes(name(strPath, i), c.vecBefore[i]);
            }
        }
        std::string strError;
        std::string strCarried;
        ASSERT_TRUE(
            TakePreviousHistoryCsv(strPath.c_str(), HistoryCsvHeader(false), strCarried, &strError))
            << strError;
        EXPECT_EQ(strCarried, "");
        // vecAfter reaches one number past the last file expected, so a copy left at the old place
        // or a sixth numbered file would be noticed.
        for (size_t i = 0; i < c.vecAfter.size(); ++i) {
            EXPECT_EQ(ReadFileBytes(name(strPath, i)),
                      c.vecAfter[i] == "-" ? "<missing>" : c.vecAfter[i])
                << name(strPath, i);
        }
    }
}

// A followed link keeps the earlier history beside the file it leads to,
// and a path that cannot be judged keeps nothing and says why.
TEST(CsvExport, AnEarlierHistoryIsKeptWhereTheSaveGoes) {
    CScratchDir dir;
    std::filesystem::create_directory(dir.Path("data"));
    WriteFileBytes(dir.Path("data/real.csv"), "run 1");
    std::filesystem::create_symlink(dir.Path("data/real.csv"), dir.Path("history.csv"));
    std::string strCarried;
    ASSERT_TRUE(TakePreviousHistoryCsv(dir.Path("history.csv").c_str(), "PID", strCarried));
    EXPECT_EQ(ReadFileBytes(dir.Path("data/real.csv.1")), "run 1");
    // The listing covers the top folder only: the link is still there, and no history.csv.1 was
    // made beside it.
    EXPECT_EQ(dir.Listing(), "data\nhistory.csv\n");

    std::string strError;
    // A missing file is no error, as the "no file" case shows, but a missing folder is.
    EXPECT_FALSE(TakePreviousHistoryCsv(dir.Path("missing/history.csv").c_str(), "PID", strCarried,
                                        &strError));
    // rfind with position 0 matches only at the start, so the system's own wording after the
    // prefix is left open.
    EXPECT_EQ(strError.rfind("the earlier history could not be read: ", 0), 0u) << strError;
}

#endif  // !_WIN32

// The exports are not involved here: these are the limits of the list itself. Positions out of
// range are refused or ignored without adding rows, and reading them gives an empty text.
TEST(MemoryHistoryList, BehavesAsTheListContractSays) {
    CMemoryHistoryList list;
    EXPECT_EQ(list.InsertItem(1, "x"), -1);  // past the end
    EXPECT_EQ(list.InsertItem(-1, "x"), -1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.InsertItem(0, "10"), 0);
    EXPECT_EQ(list.InsertItem(1, "20"), 1);
    // A null text becomes an empty one, and inserting at 0 moves "10" and "20" down to rows 1 and
    // 2, which the reads below rely on.
    EXPECT_EQ(list.InsertItem(0, nullptr), 0);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetItemText(1, 0), "10");
    list.SetItemText(1, 3, "end");
    // Column 3 is the last one, so this write must vanish.
    list.SetItemText(1, 4, "nowhere");
    list.SetItemText(3, 0, "nowhere");
    list.SetItemText(-1, 0, "nowhere");
    EXPECT_EQ(list.GetItemText(1, 3), "end");
    EXPECT_EQ(list.GetItemText(1, 4), "");
    EXPECT_EQ(list.GetItemText(3, 0), "");
    EXPECT_EQ(list.GetItemText(-1, 0), "");
    EXPECT_EQ(list.GetItemText(2, 0), "20");
    EXPECT_EQ(list.GetItemCount(), 3);
}

}  // namespace
