#include "app/CsvExport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/MemoryHistoryList.h"
#include "support/ScratchDir.h"

namespace {

TEST(CsvExport, WritesTheHeaderAndEveryRowInListOrder) {
    CMemoryHistoryList list;
    list.AddRow("1234", "C:\\Apps\\Tools, old\\viewer.exe", "2008/11/19 10:15:02",
                "2008/11/19 10:17:45");
    list.AddRow("2040", "/usr/bin/say \"hi\"", "2008/11/19 10:16:30", "");
    list.AddRow("7", "/tmp/evil\n99,forged.exe,2000/01/01 00:00:00,", "2008/11/19 10:16:31", "");
    CScratchDir dir;
    const std::string strPath = dir.Path("history.csv");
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

TEST(CsvExport, EmptyListGivesAnEmptyFile) {
    CMemoryHistoryList list;
    CScratchDir dir;
    const std::string strNew = dir.Path("new.csv");
    ASSERT_TRUE(ExportHistoryCsv(list, strNew.c_str()));
    EXPECT_EQ(ReadFileBytes(strNew), "");

    const std::string strOld = dir.Path("old.csv");
    WriteFileBytes(strOld, "PID,Filename,Start,End\r\n1,a,b,c\r\n");
    ASSERT_TRUE(ExportHistoryCsv(list, strOld.c_str()));
    EXPECT_EQ(ReadFileBytes(strOld), "");
}

TEST(CsvExport, FailureGivesAReasonAndWritesNothing) {
    CMemoryHistoryList list;
    list.AddRow("1", "a", "b", "");
    CScratchDir dir;
    const std::string strPath = dir.Path("missing folder/history.csv");
    std::string strError;
    EXPECT_FALSE(ExportHistoryCsv(list, strPath.c_str(), &strError));
    EXPECT_FALSE(strError.empty());
    EXPECT_EQ(dir.Listing(), "");
    EXPECT_FALSE(ExportHistoryCsv(list, strPath.c_str()));  // no reason wanted
}

TEST(CsvExport, DetailsFollowTheFourColumnsInAnOwnerOnlyFileAndLeaveThePlainFileAsItWas) {
    CMemoryHistoryList list;
    list.AddRow("1234", "/usr/bin/sh", "2008/11/19 10:15:02", "2008/11/19 10:15:03");
    list.AddRow("1240", "/usr/bin/sleep", "2008/11/19 10:15:02", "");
    list.AddRow("1250", "/usr/bin/gone", "2008/11/19 10:15:04", "2008/11/19 10:15:04");
    CHistoryDetails details;
    SProcessDetails sh;
    sh.bHasParent = true;
    sh.dwParentId = 1;
    sh.bHasUser = true;
    sh.dwUserId = 1000;
    sh.strUserName = "ann";
    sh.bHasArgs = true;
    sh.strArgs = std::string("sh\0-c\0echo 'a,b'\n\0\0", 19);
    details.RowStarted(0, sh, 1000, false);
    details.RowEnded(0, 2250, SExitStatus{SExitStatus::kSignal, 15});
    SProcessDetails sleep;
    sleep.bHasUser = true;
    sleep.dwUserId = 4000000;  // no name
    sleep.bHasArgs = true;
    sleep.bArgsCut = true;
    sleep.strArgs = "sleep";
    details.RowStarted(1, sleep, 1000, true);
    // Row 2 has no details at all.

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
    ASSERT_EQ(chmod(strDetails.c_str(), 0644), 0);
#endif
    ASSERT_TRUE(ExportHistoryDetailsCsv(list, details, strDetails.c_str()));
    EXPECT_EQ(ReadFileBytes(strDetails),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "1234,/usr/bin/sh,2008/11/19 10:15:02,2008/11/19 10:15:03,1,ann,"
              "\"sh -c 'echo '\\''a,b'\\''\n' ''\",signal 15,1250\r\n"
              "1240,/usr/bin/sleep,2008/11/19 10:15:02,,,4000000,sleep [cut],,\r\n"
              "1250,/usr/bin/gone,2008/11/19 10:15:04,2008/11/19 10:15:04,,,,,\r\n");
#ifndef _WIN32
    // Readable by its owner only, though the file it replaced was not.
    struct stat info {};
    ASSERT_EQ(stat(strDetails.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(MemoryHistoryList, BehavesAsTheListContractSays) {
    CMemoryHistoryList list;
    EXPECT_EQ(list.InsertItem(1, "x"), -1);  // past the end
    EXPECT_EQ(list.InsertItem(-1, "x"), -1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.InsertItem(0, "10"), 0);
    EXPECT_EQ(list.InsertItem(1, "20"), 1);
    EXPECT_EQ(list.InsertItem(0, nullptr), 0);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetItemText(1, 0), "10");
    list.SetItemText(1, 3, "end");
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
