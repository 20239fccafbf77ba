#include "app/CsvExport.h"

#include <gtest/gtest.h>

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
