// The whole history saved as JSON lines, read back by the reader of saved
// histories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/History.h"
#include "app/JsonLines.h"
#include "app/saved/SavedHistory.h"
#include "support/ScratchDir.h"

namespace {

SSavedTime TimeOf(int64_t nUtcMs, int32_t nOffsetMs) {
    SSavedTime time;
    time.bKnown = true;
    time.nMs = nUtcMs;
    time.bHasOffset = true;
    time.nOffsetMs = nOffsetMs;
    time.bHasMillisecond = true;
    return time;
}

// Every row comes back with its times to the millisecond and their
// offsets, its details and its duration; the lines are in time order.
TEST(HistoryJsonLines, ASavedHistoryReadsBackRowByRow) {
    constexpr int64_t kBase = 1781577012000;  // UTC
    constexpr int64_t kParis = 3600000;
    constexpr int64_t kSummer = 7200000;
    CHistory history;
    // Running before the recording: its duration counts from its real start.
    SProcessDetails init;
    init.bHasParent = true;
    init.dwParentId = 1;
    init.bHasUser = true;
    init.dwUserId = 0;
    init.strUserName = "root";
    init.bHasArgs = true;
    init.strArgs = std::string(
        "sleep\0"
        "4\0",
        8);
    init.eNameSource = ENameSource::kExe;
    init.bHasStartedAt = true;
    init.nStartedAtMs = kBase - 3556;
    history.AddRow(10, "/usr/bin/sleep", init, SClockMs{kBase + kParis, kParis}, true);
    // Awkward texts, an unverified name, a cut command line, a signal.
    SProcessDetails odd;
    odd.bHasUser = true;
    odd.dwUserId = 4000000;
    odd.bHasArgs = true;
    odd.bArgsCut = true;
    odd.strArgs = std::string(
        "a\nb\0"
        "\"q\" \\ \xc3\xa9\0\0",
        14);
    odd.eNameSource = ENameSource::kArgv0;
    history.AddRow(20, "=odd\tname", odd, SClockMs{kBase + 250 + kParis, kParis}, false);
    // Still running, with nothing more known.
    history.AddRow(30, "/bin/running", SProcessDetails(), SClockMs{kBase + 500 + kParis, kParis},
                   false);
    // Row 1 ends first, across a change of the UTC offset; then row 0.
    history.EndRow(1, SClockMs{kBase + 1000 + kSummer, kSummer},
                   SExitStatus{SExitStatus::kSignal, 9});
    history.EndRow(0, SClockMs{kBase + 2000 + kParis, kParis}, SExitStatus{SExitStatus::kCode, 0});

    const CScratchDir dir;
    const std::string strPath = dir.Path("history.jsonl");
    std::string strError;
    ASSERT_TRUE(ExportHistoryJsonLines(history, strPath.c_str(), &strError)) << strError;
    struct stat info {};
    ASSERT_EQ(stat(strPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // command lines may hold secrets

    std::vector<std::string> vecOrder;
    SSavedError error;
    ASSERT_TRUE(ReadSavedHistory(
        strPath,
        [&](const SSavedRow& row, ESavedEvent eEvent) {
            vecOrder.push_back((eEvent == ESavedEvent::kStarted ? "S" : "E") +
                               std::to_string(row.dwPid));
            return true;
        },
        error))
        << error.Message();
    EXPECT_EQ(vecOrder, (std::vector<std::string>{"S10", "S20", "S30", "E20", "E10"}));

    std::vector<SSavedRow> vecRows;
    ASSERT_TRUE(ReadSavedHistory(strPath, vecRows, error)) << error.Message();
    ASSERT_EQ(vecRows.size(), 3u);
    const SSavedRow& sleep = vecRows[0];
    EXPECT_EQ(sleep.dwPid, 10u);
    EXPECT_EQ(sleep.strName, "/usr/bin/sleep");
    EXPECT_EQ(sleep.start.nMs, TimeOf(kBase, kParis).nMs);
    EXPECT_EQ(sleep.start.nOffsetMs, kParis);
    EXPECT_TRUE(sleep.start.bHasMillisecond);
    EXPECT_EQ(sleep.end.nMs, kBase + 2000);
    EXPECT_TRUE(sleep.bHasParent);
    EXPECT_EQ(sleep.dwParentId, 1u);
    EXPECT_TRUE(sleep.bHasUser);
    EXPECT_EQ(sleep.dwUserId, 0u);
    EXPECT_EQ(sleep.strUserName, "root");
    EXPECT_EQ(sleep.strArgs, init.strArgs);
    EXPECT_FALSE(sleep.bArgsCut);
    EXPECT_EQ(sleep.exit, (SExitStatus{SExitStatus::kCode, 0}));
    EXPECT_EQ(sleep.eNameSource, ENameSource::kExe);
    EXPECT_TRUE(sleep.bPreexisting);
    EXPECT_TRUE(sleep.bHasDuration);
    EXPECT_EQ(sleep.nDurationMs, 5556);

    const SSavedRow& odd2 = vecRows[1];
    EXPECT_EQ(odd2.strName, "=odd\tname");
    EXPECT_EQ(odd2.start.nMs, kBase + 250);
    EXPECT_EQ(odd2.end.nMs, kBase + 1000);
    EXPECT_EQ(odd2.end.nOffsetMs, kSummer);
    EXPECT_FALSE(odd2.bHasParent);
    EXPECT_EQ(odd2.dwUserId, 4000000u);
    EXPECT_TRUE(odd2.strUserName.empty());
    EXPECT_EQ(odd2.strArgs, odd.strArgs);
    EXPECT_TRUE(odd2.bArgsCut);
    EXPECT_EQ(odd2.exit, (SExitStatus{SExitStatus::kSignal, 9}));
    EXPECT_EQ(odd2.eNameSource, ENameSource::kArgv0);
    EXPECT_FALSE(odd2.bPreexisting);
    EXPECT_EQ(odd2.nDurationMs, 750);

    const SSavedRow& running = vecRows[2];
    EXPECT_EQ(running.dwPid, 30u);
    EXPECT_TRUE(running.start.bKnown);
    EXPECT_FALSE(running.end.bKnown);
    EXPECT_FALSE(running.bHasArgs);
}

// A row whose Start is not known (read from a saved history that held only
// its end) has its END line alone; a failed save names its reason.
TEST(HistoryJsonLines, ARowWithoutItsStartHasItsEndAloneAndAFailureSaysWhy) {
    CHistory history;
    SProcessDetails none;
    history.AddRow(3, "/a", none, SClockMs{1000000, 0}, false, false);
    history.EndRow(0, SClockMs{1001500, 0}, SExitStatus());
    const CScratchDir dir;
    const std::string strPath = dir.Path("ends.jsonl");
    ASSERT_TRUE(ExportHistoryJsonLines(history, strPath.c_str()));
    std::vector<SSavedRow> vecRows;
    SSavedError error;
    ASSERT_TRUE(ReadSavedHistory(strPath, vecRows, error)) << error.Message();
    ASSERT_EQ(vecRows.size(), 1u);
    EXPECT_FALSE(vecRows[0].start.bKnown);
    EXPECT_EQ(vecRows[0].end.nMs, 1001500);

    std::string strError;
    EXPECT_FALSE(ExportHistoryJsonLines(history, dir.Path("missing/x.jsonl").c_str(), &strError));
    EXPECT_FALSE(strError.empty());
}

}  // namespace
