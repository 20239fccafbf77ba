// The texts of the detail columns that the lists show.
#include <gtest/gtest.h>

#include <string>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"

namespace {

TEST(DetailsText, EachDetailColumnShowsWhatIsKnownAndNothingElse) {
    SRowDetails known;
    known.bHasParent = true;
    known.dwParentId = 0;  // a parent id of 0 is still a parent
    known.bHasUser = true;
    known.dwUserId = 1000;
    known.strUserName = "WORKGROUP\\ann";
    known.bHasArgs = true;
    known.strArgs = std::string_view("sh\0-c\0echo 'a'\0", 15);
    known.exit = SExitStatus{SExitStatus::kCode, -1073741819};  // a Windows NTSTATUS
    known.nStartMs = 1000;
    known.bEnded = true;
    known.nEndMs = 62250;
    SRowDetails running;
    running.bHasUser = true;
    running.dwUserId = 1000;  // no name
    running.nStartMs = 5000;

    const struct {
        const SRowDetails& row;
        int nColumn;
        const char* pszText;
    } kCases[] = {
        {known, kDetailParent, "0"},
        {known, kDetailUser, "WORKGROUP\\ann"},
        {known, kDetailCommandLine, "sh -c 'echo '\\''a'\\'''"},
        {known, kDetailExit, "exit -1073741819"},
        {known, kDetailDuration, "61.250 s"},
        {running, kDetailParent, ""},
        {running, kDetailUser, "1000"},
        {running, kDetailCommandLine, ""},
        {running, kDetailExit, ""},
        {running, kDetailDuration, ""},
        {known, kDetailColumnCount, ""},
        {known, -1, ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(DetailCellText(c.row, c.nColumn), c.pszText) << "column " << c.nColumn;
    }
}

// What the tooltip of a row says: each known fact on its line, the
// process's own texts escaped, nothing for what is unknown.
TEST(DetailsText, RowToolTipListsWhatIsKnown) {
    SRowDetails full;
    full.bHasArgs = true;
    full.strArgs = std::string_view("sh\0-c\0a\nb\0", 10);
    full.eNameSource = ENameSource::kArgv0;
    full.bHasParent = true;
    full.dwParentId = 7;
    full.bHasUser = true;
    full.dwUserId = 1000;
    full.strUserName = "ann\x1b";
    full.nStartMs = 1042;
    full.nStartOffsetMs = 3600000;
    full.bPreexisting = true;
    full.bHasStartedAt = true;
    full.nStartedAtMs = -3600000 + 500;  // UTC: the Start's local time is an hour on
    full.bEnded = true;
    full.nEndMs = 62250;
    full.exit = SExitStatus{SExitStatus::kCode, 3};
    SRowDetails bare;
    bare.nStartMs = 5000;

    const struct {
        const SRowDetails& row;
        const char* pszExpected;
    } kCases[] = {
        {full,
         "sh [unverified]\n"
         "sh -c $'a\\nb'\n"
         "Name chosen by the process itself (argv0), not read from its executable\n"
         "Parent PID: 7\n"
         "User: ann\\x1b\n"
         "Started: 1970/01/01 00:00:01.042 (running before the recording began; started by "
         "the system 1970/01/01 00:00:00.500)\n"
         "Ended: 1970/01/01 00:01:02.250, exit 3"},
        {bare, "sh [unverified]\nStarted: 1970/01/01 00:00:05.000"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(RowToolTipText("sh [unverified]", c.row), c.pszExpected);
    }
    // Kept as they are where the texts are shown unescaped.
    SRowDetails windows;
    windows.bHasUser = true;
    windows.strUserName = "WORKGROUP\\ann";
    windows.nStartMs = 5000;
    EXPECT_EQ(RowToolTipText("C:\\a.exe", windows, false),
              "C:\\a.exe\nUser: WORKGROUP\\ann\nStarted: 1970/01/01 00:00:05.000");
}

}  // namespace
