// The journal reader over journal files made here by systemd-journal-remote
// from the journal's export format, so no journal of the machine is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/saved/SavedHistory.h"
#include "support/ScratchDir.h"

namespace {

// Runs ReadSavedHistory over real journal files. Each test lists its entries as fields,
// ExportEntry turns them into export text, and the fixture's MakeJournal has the external tool
// convert that text into a journal, which is then read by itself or with others in a folder. The
// tests check the rows the reader fills in and the error text, which names the path and the entry.
// The fixture owns the scratch folder and a clock that runs on from one MakeJournal call to the
// next, so later entries carry later times. Where the tool cannot be executed, the tests are
// skipped.
constexpr const char* kJournalRemote = "/lib/systemd/systemd-journal-remote";

using Fields = std::vector<std::pair<std::string, std::string>>;

// One entry in the export format; a value with a line feed in its binary
// form (the name, a little-endian 64-bit length, the bytes).
std::string ExportEntry(uint64_t nUsec, const Fields& fields) {
    std::string strEntry = "__REALTIME_TIMESTAMP=" + std::to_string(nUsec) +
                           "\n__MONOTONIC_TIMESTAMP=" + std::to_string(nUsec) +
                           "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n";
    for (const auto& [strName, strValue] : fields) {
        if (strValue.find('\n') == std::string::npos) {
            strEntry += strName + "=" + strValue + "\n";
            continue;
        }
        // In the binary form the name stands alone on its line, with no "=". "/bin/a\nb" has 8
        // bytes, so its length is written as 08 followed by seven zero bytes, then come the value
        // and a closing line feed.
        strEntry += strName + "\n";
        uint64_t nLength = strValue.size();
        // Shifting out the low byte first gives little-endian order whatever the byte order of the
        // host.
        for (int i = 0; i < 8; ++i) {
            strEntry += static_cast<char>(nLength & 0xFF);
            nLength >>= 8;
        }
        strEntry += strValue + "\n";
    }
    // The empty line ends the entry; without it the next entry's fields would run into this one.
    return strEntry + "\n";
}

// The pid and the time are taken as text, so that a test can also pass a malformed one such as
// "x2". The extra fields follow the fixed ones.
Fields Event(const std::string& strHost, const char* pszEvent, const std::string& strPid,
             const std::string& strName, const std::string& strTime, Fields more = {}) {
    Fields fields = {{"_HOSTNAME", strHost},   {"SYSLOG_IDENTIFIER", "trellow"},
                     {"MESSAGE", "event"},     {"TRELLOW_EVENT", pszEvent},
                     {"TRELLOW_PID", strPid},  {"TRELLOW_EXE", strName},
                     {"TRELLOW_TIME", strTime}};
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

class SavedJournalTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (access(kJournalRemote, X_OK) != 0) {
            GTEST_SKIP() << kJournalRemote
                         << " is missing (package systemd-journal-remote): no journal file "
                            "can be made";
        }
    }

    // Writes the entries into a new journal file at strPath (a name ending
    // in .journal).
    void MakeJournal(const std::string& strPath, const std::vector<Fields>& vecEntries) {
        const std::string strExport = m_dir.Path("entries.export");
        // Opening truncates the file, so each journal gets the entries of its own call and none of
        // an earlier one.
        std::ofstream file(strExport, std::ios::binary);
        for (const Fields& fields : vecEntries) {
            file << ExportEntry(m_nUsec, fields);
            // The clock counts microseconds, so entries lie 1 ms apart.
            m_nUsec += 1000;
        }
        // Closing flushes the text to disk before the tool reads it.
        file.close();
        // The paths stand in single quotes for the shell, so neither may contain one.
        const std::string strCommand = std::string(kJournalRemote) + " -o '" + strPath + "' '" +
                                       strExport + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    }

    CScratchDir m_dir;
    // The time of the next entry: the journal orders the files' entries
    // by it.
    uint64_t m_nUsec = 1797000000000000;
};

// Both machines use pid 42 and their events interleave, so pairing by pid alone would mix them up.
// The rows are expected in the order of their STARTs: alpha comes first although beta ends first.
TEST_F(SavedJournalTest, PairsTheEventsOfEachMachine) {
    const std::string strPath = m_dir.Path("remote.journal");
    MakeJournal(strPath,
                {Event("alpha", "START", "42", "/bin/a\nb", "2026-12-16T04:30:12.345+01:00",
                       {{"TRELLOW_PPID", "1"},
                        {"TRELLOW_UID", "1000"},
                        {"TRELLOW_USER", "ann"},
                        {"TRELLOW_CMDLINE", "a 'it'\\''s' [cut]"},
                        {"TRELLOW_NAME_SOURCE", "exe"}}),
                 Event("beta", "START", "42", "/bin/b", "2026/12/16 04:30:13"),
                 // Not Trellow's, and Trellow's messages that are no event.
                 {{"SYSLOG_IDENTIFIER", "other"}, {"MESSAGE", "x"}, {"TRELLOW_EVENT", "END"}},
                 {{"SYSLOG_IDENTIFIER", "trellow"}, {"MESSAGE", "notice"}},
                 Event("beta", "END", "42", "/bin/b", "2026/12/16 04:30:14",
                       {{"TRELLOW_EXIT_STATUS", "exit 3"}, {"TRELLOW_DURATION_MS", "1000"}}),
                 Event("alpha", "END", "42", "/bin/a\nb", "2026-12-16T04:30:15.000+01:00",
                       {{"TRELLOW_EXIT_STATUS", "signal 9"}})});
    std::vector<SSavedRow> vecRows;
    SSavedError error;
    ASSERT_TRUE(ReadSavedHistory(strPath, vecRows, error)) << error.Message();
    ASSERT_EQ(vecRows.size(), 2u);
    const SSavedRow& alpha = vecRows[0];
    EXPECT_EQ(alpha.strMachine, "alpha");
    EXPECT_EQ(alpha.strName, "/bin/a\nb");
    EXPECT_TRUE(alpha.start.bHasOffset);
    // 15.000 s less 12.345 s is 2655 ms. The times come from TRELLOW_TIME: the journal's own
    // stamps of these two entries are just 5 ms apart.
    EXPECT_EQ(alpha.end.nMs - alpha.start.nMs, 2655);
    EXPECT_EQ(alpha.dwParentId, 1u);
    EXPECT_EQ(alpha.dwUserId, 1000u);
    EXPECT_EQ(alpha.strUserName, "ann");
    // The shell quoting is undone: 'it'\''s' becomes it's. Each argument ends in a NUL, which
    // makes 7 bytes, and the length is passed because the literal contains a NUL. The trailing
    // [cut] becomes the flag checked next, not an argument.
    EXPECT_EQ(alpha.strArgs, std::string("a\0it's\0", 7));
    EXPECT_TRUE(alpha.bArgsCut);
    EXPECT_EQ(alpha.eNameSource, ENameSource::kExe);
    EXPECT_EQ(alpha.exit, (SExitStatus{SExitStatus::kSignal, 9}));
    const SSavedRow& beta = vecRows[1];
    EXPECT_EQ(beta.strMachine, "beta");
    EXPECT_FALSE(beta.start.bHasOffset);
    EXPECT_EQ(beta.exit, (SExitStatus{SExitStatus::kCode, 3}));
    EXPECT_TRUE(beta.bHasDuration);
    EXPECT_EQ(beta.nDurationMs, 1000);
}

// The entries' export text lies beside the folder, not in it, so the folder holds nothing but the
// two journals. Their STARTs have no END and still give rows.
TEST_F(SavedJournalTest, ReadsAFolderOfJournals) {
    std::filesystem::create_directory(m_dir.Path("logs"));
    MakeJournal(m_dir.Path("logs/one.journal"),
                {Event("alpha", "START", "1", "/bin/one", "2026/12/16 04:30:12")});
    MakeJournal(m_dir.Path("logs/two.journal"),
                {Event("beta", "START", "2", "/bin/two", "2026/12/16 04:30:13")});
    std::vector<SSavedRow> vecRows;
    SSavedError error;
    ASSERT_TRUE(ReadSavedHistory(m_dir.Path("logs"), vecRows, error)) << error.Message();
    ASSERT_EQ(vecRows.size(), 2u);
    // Joining the names checks both rows and their order at once.
    EXPECT_EQ(vecRows[0].strName + vecRows[1].strName, "/bin/one/bin/two");
}

// A bad entry stops the reading there, the rows before kept; a file cut
// short (one still being copied) is refused with its name.
TEST_F(SavedJournalTest, NamesTheEntryOrTheFileItCannotRead) {
    const std::string strPath = m_dir.Path("bad.journal");
    MakeJournal(strPath, {Event("alpha", "START", "1", "/bin/one", "2026/12/16 04:30:12"),
                          Event("alpha", "START", "x2", "/bin/two", "2026/12/16 04:30:13"),
                          Event("alpha", "START", "3", "/bin/three", "2026/12/16 04:30:14")});
    std::vector<SSavedRow> vecRows;
    SSavedError error;
    EXPECT_FALSE(ReadSavedHistory(strPath, vecRows, error));
    EXPECT_EQ(error.Message(), strPath + ": entry 2: TRELLOW_PID is missing or not a number");
    // Entries count from 1, so "entry 2" is the one with pid "x2". The row of entry 1 stays, and
    // the valid entry 3 is not reached.
    ASSERT_EQ(vecRows.size(), 1u);

    // A damaged field of the second entry: the header of its data object
    // (64 bytes before the field's text) overwritten.
    const std::string strDamaged = m_dir.Path("damaged.journal");
    MakeJournal(strDamaged, {Event("alpha", "START", "1", "/bin/one", "2026/12/16 04:30:12"),
                             Event("alpha", "START", "22222", "/bin/two", "2026/12/16 04:30:13"),
                             Event("alpha", "START", "3", "/bin/three", "2026/12/16 04:30:14")});
    {
        // The enclosing block closes the stream, so the damage is on disk before the journal is
        // read.
        std::fstream file(strDamaged, std::ios::in | std::ios::out | std::ios::binary);
        // The iterators work on the stream's buffer and leave its state flags alone, so the seek
        // and the write below still work after reading to the end.
        const std::string strContent((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
        const size_t nField = strContent.find("TRELLOW_PID=22222");
        // Stops here if the text is not found, as the offset computed from it would be
        // meaningless.
        ASSERT_NE(nField, std::string::npos);
        file.seekp(static_cast<std::streamoff>(nField - 64));
        // Overwrites the first 16 bytes in place, so the file keeps its size and everything else
        // its offset.
        file.write(std::string(16, '\xff').data(), 16);
    }
    // Emptied so that the row counted below can only come from this read.
    vecRows.clear();
    EXPECT_FALSE(ReadSavedHistory(strDamaged, vecRows, error));
    // The journal library passes over a damaged object: the field reads as
    // missing, or the entry as damaged.
    EXPECT_EQ(error.Message().find(strDamaged + ": entry 2: "), 0u) << error.Message();
    EXPECT_EQ(vecRows.size(), 1u);

    // Reuses the first journal, cutting it to its first 4096 bytes.
    ASSERT_EQ(truncate(strPath.c_str(), 4096), 0);
    vecRows.clear();
    EXPECT_FALSE(ReadSavedHistory(strPath, vecRows, error));
    EXPECT_EQ(error.Message().find(strPath + ": cannot open the journal: "), 0u) << error.Message();
    // Unlike a bad entry, a file that cannot be opened yields no rows at all.
    EXPECT_TRUE(vecRows.empty());
}

}  // namespace
