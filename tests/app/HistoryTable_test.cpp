/*
 * Checks a four-column table of text rows whose cells may hold a number or a time in packed form,
 * and otherwise refer to a shared store of texts. Rows go in through InsertItem, which fills
 * column 0 and returns the row's real index; SetItemText then fills columns 1 to 3 at that index.
 * GetItemText must give back the same bytes however a cell is coded, so packing shows only through
 * CellNumber, the row size and DistinctTextCount. That count follows the texts still held by rows,
 * which is how sharing and release are tested.
 */
#include "app/HistoryTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A text may be packed only if unpacking rebuilds it exactly. For example, "007" read as a number
// would come back as "7", and 2008/02/31 would come back as another day if the date were
// normalised. The bytes above 0x7F are not valid UTF-8, so the table must not convert or check the
// encoding.
TEST(HistoryTableTest, EveryTextReadsBackByteForByteInEveryColumn) {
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
        // Paths of any length, and two that differ in their last byte only.
        "/" + std::string(4000, 'p') + "/a",
        "/" + std::string(4000, 'p') + "/b",
    };
    CHistoryTable table;
    for (const std::string& strText : kTexts) {
        const int nRow = table.InsertItem(table.GetItemCount(), strText.c_str());
        // The row is used as an index below, so a failed insert has to end the test here.
        ASSERT_GE(nRow, 0);
        for (int nColumn = 1; nColumn < 4; ++nColumn) {
            table.SetItemText(nRow, nColumn, strText.c_str());
        }
    }
    ASSERT_EQ(table.GetItemCount(), static_cast<int>(kTexts.size()));
    // Reading starts after the last insert, so a text that a later one displaced or was wrongly
    // merged with is noticed. The two 4000-character paths would expose a comparison that stops
    // early.
    for (int nRow = 0; nRow < table.GetItemCount(); ++nRow) {
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            EXPECT_EQ(table.GetItemText(nRow, nColumn), kTexts[static_cast<size_t>(nRow)])
                << "row " << nRow << " column " << nColumn;
        }
    }
}

// Canonical means the decimal form that std::to_string prints for a 32-bit unsigned value: no
// sign, no leading zero, and at most 4294967295.
TEST(HistoryTableTest, ACellNumberIsTheNumberOfACanonicalDecimalText) {
    const std::pair<const char*, bool> kCases[] = {
        {"0", true},           {"4294967295", true},
        {"4294967296", false}, {"007", false},
        {"-1", false},         {"12a", false},
        {"", false},           {"2008/11/19 14:05:09", false},
        {"/bin", false},
    };
    CHistoryTable table;
    for (const auto& [pszText, bNumber] : kCases) {
        const int nRow = table.InsertItem(table.GetItemCount(), pszText);
        uint32_t nNumber = 0;
        EXPECT_EQ(table.CellNumber(nRow, 0, nNumber), bNumber) << pszText;
        if (bNumber) {
            // Printing the number again must give the original text, which proves the value as
            // well as the flag.
            EXPECT_EQ(std::to_string(nNumber), pszText);
        }
    }
    uint32_t nNumber = 0;
    // Column 1 was never set in this test. The calls after it step just outside the valid ranges:
    // rows run from 0 to GetItemCount() - 1 and columns from 0 to 3.
    EXPECT_FALSE(table.CellNumber(0, 1, nNumber));  // empty
    EXPECT_FALSE(table.CellNumber(-1, 0, nNumber));
    EXPECT_FALSE(table.CellNumber(table.GetItemCount(), 0, nNumber));
    EXPECT_FALSE(table.CellNumber(0, 4, nNumber));
}

TEST(HistoryTableTest, NewRowHasItsTextInColumnZeroOnly) {
    CHistoryTable table;
    EXPECT_EQ(table.InsertItem(0, "42"), 0);
    EXPECT_EQ(table.GetItemText(0, 0), "42");
    for (int nColumn = 1; nColumn < 4; ++nColumn) {
        EXPECT_EQ(table.GetItemText(0, nColumn), "");
    }
    // Null is the empty text; a cell can be emptied again.
    EXPECT_EQ(table.InsertItem(1, nullptr), 1);
    EXPECT_EQ(table.GetItemText(1, 0), "");
    table.SetItemText(0, 0, "");
    EXPECT_EQ(table.GetItemText(0, 0), "");
    table.SetItemText(0, 1, "name");
    table.SetItemText(0, 1, nullptr);
    EXPECT_EQ(table.GetItemText(0, 1), "");
}

TEST(HistoryTableTest, AnIndexPastTheEndAppends) {
    CHistoryTable table;
    // The returned index is the row's real position, not the one asked for: 5 on an empty table
    // gives 0. Callers must use the result for later SetItemText calls.
    EXPECT_EQ(table.InsertItem(5, "1"), 0);
    EXPECT_EQ(table.InsertItem(99, "2"), 1);
    EXPECT_EQ(table.GetItemText(1, 0), "2");
}

TEST(HistoryTableTest, RowsAreSmallAndRepeatedNamesAreStoredOnce) {
    // Four cells of 32 bits and the byte that says how they are coded.
    EXPECT_LE(sizeof(CHistoryTable::SRow), 20u);

    CHistoryTable table;
    const char* const kNames[] = {"/usr/bin/sleep", "/usr/lib/systemd/systemd-journald",
                                  "kworker/0:1"};
    for (int i = 0; i < 3000; ++i) {
        // The temporary string is gone when this statement ends, so the table cannot keep the
        // pointer and must hold the value itself.
        const int nRow = table.InsertItem(i, std::to_string(1000 + i).c_str());
        table.SetItemText(nRow, 1, kNames[i % 3]);
        table.SetItemText(nRow, 2, "2026/12/15 12:00:00");
        table.SetItemText(nRow, 3, "2026/12/15 12:00:01");
    }
    // Ids and times are packed; each name is kept once.
    EXPECT_EQ(table.DistinctTextCount(), 3u);
    EXPECT_EQ(table.GetItemText(2999, 1), "kworker/0:1");
    EXPECT_EQ(table.GetItemText(2999, 0), "3999");
}

TEST(HistoryTableTest, CellsThatDoNotExistChangeNothing) {
    CHistoryTable table;
    table.InsertItem(0, "1");
    table.SetItemText(0, 1, "one");
    // With one row, row 1 is the first one past the end, as column 4 is for the columns. SetCell
    // reports the bad position by returning false, while GetItemText answers with an empty text.
    for (const auto& [nRow, nColumn] :
         std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {100, 1}, {0, -1}, {0, 4}, {0, 100}}) {
        EXPECT_FALSE(table.SetCell(nRow, nColumn, "x"));
        EXPECT_EQ(table.GetItemText(nRow, nColumn), "");
    }
    EXPECT_EQ(table.GetItemCount(), 1);
    EXPECT_EQ(table.GetItemText(0, 0), "1");
    EXPECT_EQ(table.GetItemText(0, 1), "one");
    // A negative index is refused with -1 and adds no row, unlike an index past the end, which
    // appends.
    EXPECT_EQ(table.InsertItem(-1, "2"), -1);
    EXPECT_EQ(table.GetItemCount(), 1);
}

}  // namespace

namespace {

// Deleting rows (the oldest, front first) keeps the others byte for byte
// and gives back the texts no row holds any more.
TEST(HistoryTableTest, DeletedRowsGiveTheirTextsBack) {
    CHistoryTable table;
    for (int i = 0; i < 1000; ++i) {
        const int nRow = table.InsertItem(table.GetItemCount(), std::to_string(i).c_str());
        table.SetItemText(nRow, 1, ("/tmp/unique-" + std::to_string(i)).c_str());
        table.SetItemText(nRow, 2, "2026/12/15 12:00:00");
        table.SetItemText(nRow, 3, i % 2 == 0 ? "shared" : "2026/12/15 12:00:01");
    }
    // 1000 unique paths plus one "shared" make 1001; the ids and times add nothing.
    EXPECT_EQ(table.DistinctTextCount(), 1001u);
    table.DeleteItems(0, 900);
    ASSERT_EQ(table.GetItemCount(), 100);
    // Rows 900 to 999 remain and move down to 0 to 99. Their 100 paths and "shared", still held by
    // the even ones, make 101.
    EXPECT_EQ(table.DistinctTextCount(), 101u);
    EXPECT_EQ(table.GetItemText(0, 0), "900");
    EXPECT_EQ(table.GetItemText(0, 1), "/tmp/unique-900");
    EXPECT_EQ(table.GetItemText(99, 1), "/tmp/unique-999");
    EXPECT_EQ(table.GetItemText(0, 3), "shared");

    // An overwritten cell gives its text back too; freed places are reused
    // and every text still reads back.
    table.SetItemText(0, 1, "/usr/bin/new");
    // One text is released and one is added, so the count stays the same.
    EXPECT_EQ(table.DistinctTextCount(), 101u);
    for (int i = 0; i < 10; ++i) {
        const int nRow = table.InsertItem(table.GetItemCount(), "1");
        table.SetItemText(nRow, 1, ("/tmp/again-" + std::to_string(i)).c_str());
    }
    // The ten new paths raise 101 to 111. The "1" in column 0 is packed, and the unset columns 2
    // and 3 do not count as texts.
    EXPECT_EQ(table.DistinctTextCount(), 111u);
    EXPECT_EQ(table.GetItemText(0, 1), "/usr/bin/new");
    EXPECT_EQ(table.GetItemText(109, 1), "/tmp/again-9");
    EXPECT_EQ(table.GetItemText(50, 1), "/tmp/unique-950");

    // Deleting in the middle, past the end, or nothing.
    table.DeleteItems(1, 98);
    EXPECT_EQ(table.GetItemText(1, 1), "/tmp/unique-999");
    // A count that runs past the end is cut there: rows 5 to 11 go and five stay. The next three
    // calls change nothing, and a negative start is ignored as a whole, so row 0 survives
    // DeleteItems(-1, 2).
    table.DeleteItems(5, 1000);
    table.DeleteItems(-1, 2);
    table.DeleteItems(0, 0);
    table.DeleteItems(100, 1);
    ASSERT_EQ(table.GetItemCount(), 5);
    EXPECT_EQ(table.GetItemText(4, 1), "/tmp/again-2");
    table.DeleteItems(0, 5);
    // With no rows left, a count above zero would mean a text was not released.
    EXPECT_EQ(table.DistinctTextCount(), 0u);
}

}  // namespace
