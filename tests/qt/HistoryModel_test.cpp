#include "app/qt/HistoryModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <vector>

namespace {

TEST(HistoryModelTest, EveryTextReadsBackByteForByteInEveryColumn) {
    // Packed forms (numbers, times) and their near misses, which must be
    // kept as texts.
    const std::vector<std::string> kTexts = {
        "0",
        "7",
        "4294967295",
        "4294967296",
        "007",
        "-1",
        "+1",
        "12a",
        "2008/11/19 14:05:09",
        "1970/01/01 00:00:00",
        "2102/12/31 23:59:59",
        "2103/01/01 00:00:00",
        "1969/12/31 23:59:59",
        "2008/02/31 00:00:00",
        "2008/13/19 14:05:09",
        "2008/00/19 14:05:09",
        "2008/11/00 14:05:09",
        "2008/11/19 24:05:09",
        "2008/11/19 14:60:09",
        "2008/11/19 14:05:60",
        "2008/11/19 14:05:09 ",
        "2008-11-19 14:05:09",
        "2008/11/1a 14:05:09",
        "/usr/bin/bash",
        "C:\\Program Files\\a,b \"c\".exe",
        "\xE9t\xE9 \x80\xFF",
        "x",
    };
    CHistoryModel model;
    for (const std::string& strText : kTexts) {
        const int nRow = model.InsertItem(model.GetItemCount(), strText.c_str());
        ASSERT_GE(nRow, 0);
        for (int nColumn = 1; nColumn < 4; ++nColumn) {
            model.SetItemText(nRow, nColumn, strText.c_str());
        }
    }
    ASSERT_EQ(model.GetItemCount(), static_cast<int>(kTexts.size()));
    for (int nRow = 0; nRow < model.GetItemCount(); ++nRow) {
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            EXPECT_EQ(model.GetItemText(nRow, nColumn), kTexts[static_cast<size_t>(nRow)])
                << "row " << nRow << " column " << nColumn;
        }
    }
}

TEST(HistoryModelTest, NewRowHasItsTextInColumnZeroOnly) {
    CHistoryModel model;
    EXPECT_EQ(model.InsertItem(0, "42"), 0);
    EXPECT_EQ(model.GetItemText(0, 0), "42");
    for (int nColumn = 1; nColumn < 4; ++nColumn) {
        EXPECT_EQ(model.GetItemText(0, nColumn), "");
    }
    // Null is the empty text; a cell can be emptied again.
    EXPECT_EQ(model.InsertItem(1, nullptr), 1);
    EXPECT_EQ(model.GetItemText(1, 0), "");
    model.SetItemText(0, 0, "");
    EXPECT_EQ(model.GetItemText(0, 0), "");
    model.SetItemText(0, 1, "name");
    model.SetItemText(0, 1, nullptr);
    EXPECT_EQ(model.GetItemText(0, 1), "");
}

TEST(HistoryModelTest, IndexesThatDoNotExistChangeNothing) {
    CHistoryModel model;
    model.InsertItem(0, "1");
    model.SetItemText(0, 1, "one");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (const auto& [nRow, nColumn] :
         std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {100, 1}, {0, -1}, {0, 4}, {0, 100}}) {
        model.SetItemText(nRow, nColumn, "x");
        EXPECT_EQ(model.GetItemText(nRow, nColumn), "");
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.GetItemCount(), 1);
    EXPECT_EQ(model.GetItemText(0, 0), "1");
    EXPECT_EQ(model.GetItemText(0, 1), "one");
    EXPECT_EQ(model.InsertItem(-1, "2"), -1);
    EXPECT_EQ(model.GetItemCount(), 1);
}

TEST(HistoryModelTest, AnIndexPastTheEndAppends) {
    CHistoryModel model;
    EXPECT_EQ(model.InsertItem(5, "1"), 0);
    EXPECT_EQ(model.InsertItem(99, "2"), 1);
    EXPECT_EQ(model.GetItemText(1, 0), "2");
}

TEST(HistoryModelTest, TellsViewsOfEachAppendAndEachCellWritten) {
    CHistoryModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.InsertItem(0, "10");
    model.InsertItem(1, "11");
    model.SetItemText(1, 3, "2008/11/19 14:05:09");

    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 1);
    EXPECT_EQ(inserted[1][2].toInt(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 3));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 3));
    EXPECT_EQ(reset.count(), 0);
}

TEST(HistoryModelTest, ShowsFourLeftAlignedColumnsOfText) {
    CHistoryModel model;
    model.InsertItem(0, "1234");
    model.SetItemText(0, 1, "/usr/bin/caf\xC3\xA9");
    model.SetItemText(0, 2, "2008/11/19 14:05:09");

    EXPECT_EQ(model.columnCount(), 4);
    const char* const kHeaders[] = {"PID", "Process", "Start", "End"};
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        EXPECT_EQ(model.headerData(nColumn, Qt::Horizontal).toString(),
                  QString::fromLatin1(kHeaders[nColumn]));
        const auto alignment =
            model.data(model.index(0, nColumn), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_TRUE(alignment & Qt::AlignLeft);
    }
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1234"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("/usr/bin/caf\u00E9"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("2008/11/19 14:05:09"));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString());
    // A flat table: no row has children.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
}

TEST(HistoryModelTest, RowsAreSmallAndRepeatedNamesAreStoredOnce) {
    // Four cells of 32 bits and the byte that says how they are coded.
    EXPECT_LE(sizeof(CHistoryModel::SRow), 20u);

    CHistoryModel model;
    const char* const kNames[] = {"/usr/bin/sleep", "/usr/lib/systemd/systemd-journald",
                                  "kworker/0:1"};
    for (int i = 0; i < 3000; ++i) {
        const int nRow = model.InsertItem(i, std::to_string(1000 + i).c_str());
        model.SetItemText(nRow, 1, kNames[i % 3]);
        model.SetItemText(nRow, 2, "2026/12/15 12:00:00");
        model.SetItemText(nRow, 3, "2026/12/15 12:00:01");
    }
    // Ids and times are packed; each name is kept once.
    EXPECT_EQ(model.DistinctTextCount(), 3u);
    EXPECT_EQ(model.GetItemText(2999, 1), "kworker/0:1");
    EXPECT_EQ(model.GetItemText(2999, 0), "3999");
}

}  // namespace
