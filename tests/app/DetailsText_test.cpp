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

}  // namespace
