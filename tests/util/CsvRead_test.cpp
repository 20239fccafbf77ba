/*
 * Checks how CSV text becomes records, from single fields up to whole files. The first tests hand
 * strings straight to the field helpers; later ones write bytes to a scratch file, open a reading
 * table on it and take records until one has no fields, which marks the end of the input. Column
 * names come from the header line or are generated from the first line, and the table keeps them,
 * so a test can look at them after the records. The last test saves a writing table and reads it
 * back.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "util/CsvField.h"
#include "util/CsvFile.h"

namespace {

using Record = std::map<std::string, std::string>;

// Copies the text into owned strings, so that fields compare by content and outlive the record.
// The map sorts by name, so column order has to be checked through ColumnsOf.
Record FieldsOf(const CCsvRecord& record) {
    Record fields;
    for (const auto& field : record.m_mapFields) {
        fields[field.first.m_pszText] = field.second.m_pszText;
    }
    return fields;
}

std::vector<std::string> ColumnsOf(const CCsvFile& table) {
    std::vector<std::string> columns;
    for (const CPlainStr& strColumn : table.m_lstColumns) {
        columns.push_back(strColumn.m_pszText);
    }
    return columns;
}

// Writes bytes to a file and reads every record of it back, until the
// first record without fields.
class CsvReadTest : public ::testing::Test {
protected:
    // Each call rewrites the same file and puts a new table in m_pTable, so after several calls
    // the member describes the last input alone. It stays set after the return, for checks on its
    // columns.
    std::vector<Record> ReadAll(const std::string& strBytes, bool bHeader,
                                const char* pszSeparator = ",") {
        const std::string strPath = m_dir.Path("in.csv");
        WriteFileBytes(strPath, strBytes);
        m_pTable = std::make_unique<CCsvFile>(true, pszSeparator);
        EXPECT_TRUE(m_pTable->Open(strPath.c_str(), bHeader));
        std::vector<Record> records;
        // The bound turns a reader that never reports its end into a failure instead of a hang:
        // after 100000 records the check on the extra record below finds fields in it.
        for (int nGuard = 0; nGuard < 100000; ++nGuard) {
            CCsvRecord record = m_pTable->NextRecord();
            if (record.GetFieldCount() == 0) {
                break;
            }
            records.push_back(FieldsOf(record));
        }
        // Past the end every further record is empty.
        CCsvRecord after = m_pTable->NextRecord();
        EXPECT_EQ(after.GetFieldCount(), 0u);
        EXPECT_TRUE(m_pTable->AtEnd());
        return records;
    }

    // Members are destroyed in reverse order, so the table goes before the folder that holds its
    // file.
    CScratchDir m_dir;
    std::unique_ptr<CCsvFile> m_pTable;
};

TEST(CsvField, UnquoteTable) {
    // The expected values follow from two steps: one quote is dropped from the front and one from
    // the back, neither needing the other, and then a doubled quote becomes one. Six quotes lose
    // the outer two and the four left give two; a lone quote gives nothing; a single quote in the
    // middle stays.
    const struct {
        const char* pszRaw;
        const char* pszValue;
    } cases[] = {
        {"plain.exe", "plain.exe"},
        {"\"C:\\Apps\\Tools, old\\a.exe\"", "C:\\Apps\\Tools, old\\a.exe"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"\"\"\"", "\""},
        {"\"\"", ""},
        {"\"", ""},
        {"a\"b", "a\"b"},
        {"abc\"", "abc"},
        {"\"abc", "abc"},
        {"a\"\"b", "a\"b"},
        {"\"\"\"\"\"\"", "\"\""},
        {"\"two\nlines\"", "two\nlines"},
        {"\"cr\r\nlf\"", "cr\r\nlf"},
        {"", ""},
    };
    for (const auto& c : cases) {
        CPlainStr str(c.pszRaw);
        UnquoteField(str);
        EXPECT_STREQ(str.m_pszText, c.pszValue) << "raw: " << c.pszRaw;
    }
}

TEST(CsvField, QuoteThenUnquoteGivesTheValueBack) {
    // Values that begin or end with a quote matter here, since UnquoteField would strip a bare
    // one: x" has to be written as "x""" to come back as x".
    const char* const values[] = {"",      "plain", "a,b",        "\"",         "\"\"",
                                  "x\"",   "\"x",   "say \"hi\"", "two\nlines", "\r\n",
                                  " pad ", ",",     "\",\"",      "caf\xE9\xFF"};
    for (const char* pszValue : values) {
        CPlainStr str(pszValue);
        QuoteField(str, ",");
        const char* pszCursor = str.m_pszText;
        CPlainStr strField;
        // SplitField leaves the outer quotes on the field, so unquoting has to come after it; done
        // first, a comma inside the value would look like a separator.
        SplitField(pszCursor, strField, ",");
        EXPECT_EQ(*pszCursor, '\0') << pszValue;  // the whole quoted text is one field
        UnquoteField(strField);
        EXPECT_STREQ(strField.m_pszText, pszValue);
    }
}

// Splits a whole line, field after field, as the record parser does.
std::vector<std::string> SplitAll(const char* pszLine, const char* pszSeparator) {
    std::vector<std::string> fields;
    const char* pszCursor = pszLine;
    // The loop ends at the terminating zero, not at a line end. So a,b, gives two fields, but with
    // a line feed after it three: the cursor still stands on the line feed and one more, empty
    // field is read. The cap of 100 stops a split that never moves the cursor.
    while (*pszCursor != '\0' && fields.size() < 100) {
        CPlainStr strField;
        SplitField(pszCursor, strField, pszSeparator);
        fields.push_back(strField.m_pszText);
    }
    return fields;
}

TEST(CsvField, SplitTable) {
    using V = std::vector<std::string>;
    // Fields are expected raw, with their quotes. In a"b,c"d,e the first quote turns separators
    // into text and the second turns them back, so the comma after b is kept and the one after d
    // splits.
    const struct {
        const char* pszLine;
        const char* pszSeparator;
        V fields;
    } cases[] = {
        {"a,b,c\n", ",", V{"a", "b", "c"}},
        {"\"x,y\",z", ",", V{"\"x,y\"", "z"}},
        {"\"say \"\"hi\"\"\",x", ",", V{"\"say \"\"hi\"\"\"", "x"}},
        {"a\"b,c\"d,e", ",", V{"a\"b,c\"d", "e"}},  // a quote anywhere switches
        {"a,b,\n", ",", V{"a", "b", ""}},           // separator then line end: empty last field
        {"a,b,", ",", V{"a", "b"}},                 // separator then the text's end: none
        {"a,b\r\n", ",", V{"a", "b", ""}},          // CR and LF reaching the parser are two ends
        {"a\rb", ",", V{"a", "b"}},
        {"  ", ",", V{"  "}},
        {"a::b:c::", "::", V{"a", "b:c"}},
        {"a;b,c", ";", V{"a", "b,c"}},
        // A field that begins with a quote keeps its line breaks...
        {"\"two\nlines\",x\n", ",", V{"\"two\nlines\"", "x"}},
        {"\"cr\r\nlf\"\r\n", ",", V{"\"cr\r\nlf\"", ""}},
        // ...any other field ends at the line end, open quote or not.
        {"a\"b\nc", ",", V{"a\"b", "c"}},
        {"\"open,to the end\n", ",", V{"\"open,to the end\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitAll(c.pszLine, c.pszSeparator), c.fields) << "line: " << c.pszLine;
    }
}

TEST(CsvField, EndsInsideQuotedField) {
    const struct {
        const char* pszText;
        bool bOpen;
    } cases[] = {
        {"a,b,c\n", false},
        {"1,\"two\n", true},
        {"1,\"two\nlines\",3\n", false},
        {"1,\"say \"\"hi\n", true},
        {"1,\"say \"\"hi\"\"\"\n", false},
        {"1,a\"b\n", false},  // the field does not begin with a quote
        {"\"", true},
        {"\"\"", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EndsInsideQuotedField(c.pszText, ","), c.bOpen) << c.pszText;
    }
}

TEST_F(CsvReadTest, GeneratedNamesFromTheFirstLine) {
    // The first line fixes the number of columns, so the second line's fourth value, g, has no
    // name to go under and is dropped.
    const std::vector<Record> records = ReadAll("a,b,c\nd,e,f,g\n", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a"}, {"Field2", "b"}, {"Field3", "c"}}));
    EXPECT_EQ(records[1], (Record{{"Field1", "d"}, {"Field2", "e"}, {"Field3", "f"}}));
    EXPECT_EQ(ColumnsOf(*m_pTable), (std::vector<std::string>{"Field1", "Field2", "Field3"}));
}

TEST_F(CsvReadTest, GeneratedNamesPastNine) {
    const std::vector<Record> records = ReadAll("1,2,3,4,5,6,7,8,9,10,11\n", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("Field10"), "10");
    EXPECT_EQ(records[0].at("Field11"), "11");
}

TEST_F(CsvReadTest, WorkedExampleWithEitherLineEnd) {
    // Adjacent literals join into one string, so the array has two elements. Both must give the
    // same records, with End present but empty in the second record because a separator stands
    // before the line end.
    const std::string strLines[] = {
        "PID,Filename,Start,End\r\n"
        "1234,\"C:\\Apps\\Tools, old\\viewer.exe\",2008/11/19 10:15:02,2008/11/19 10:17:45\r\n"
        "2040,C:\\Windows\\notepad.exe,2008/11/19 10:16:30,\r\n",
        // The same file as a text-mode reader would hand it over.
        "PID,Filename,Start,End\n"
        "1234,\"C:\\Apps\\Tools, old\\viewer.exe\",2008/11/19 10:15:02,2008/11/19 10:17:45\n"
        "2040,C:\\Windows\\notepad.exe,2008/11/19 10:16:30,\n",
    };
    for (const std::string& strBytes : strLines) {
        const std::vector<Record> records = ReadAll(strBytes, true);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0], (Record{{"PID", "1234"},
                                      {"Filename", "C:\\Apps\\Tools, old\\viewer.exe"},
                                      {"Start", "2008/11/19 10:15:02"},
                                      {"End", "2008/11/19 10:17:45"}}));
        EXPECT_EQ(records[1], (Record{{"PID", "2040"},
                                      {"Filename", "C:\\Windows\\notepad.exe"},
                                      {"Start", "2008/11/19 10:16:30"},
                                      {"End", ""}}));
        EXPECT_EQ(ColumnsOf(*m_pTable),
                  (std::vector<std::string>{"PID", "Filename", "Start", "End"}));
    }
}

TEST_F(CsvReadTest, BlankLinesAreSkipped) {
    // The text "skipped,too" disappears with its whole line because that line begins with CR.
    // Blank lines also must not serve as the first line that makes the column names, or Field1
    // would not hold a.
    const std::vector<Record> records = ReadAll("\n\r\n\rskipped,too\na\n\n   \n", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a"}}));
    EXPECT_EQ(records[1], (Record{{"Field1", "   "}}));  // spaces are not blank
}

TEST_F(CsvReadTest, LastLineWithoutLineFeed) {
    const std::vector<Record> records = ReadAll("a,b\nc,d", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (Record{{"Field1", "c"}, {"Field2", "d"}}));
}

TEST_F(CsvReadTest, TrailingSeparator) {
    // Before a line end the last field is present and empty; at the very
    // end of the input there is no such field.
    const std::vector<Record> records = ReadAll("a,b,\r\nc,\nd,", false);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a"}, {"Field2", "b"}, {"Field3", ""}}));
    EXPECT_EQ(records[1], (Record{{"Field1", "c"}, {"Field2", ""}}));
    EXPECT_EQ(records[2], (Record{{"Field1", "d"}}));
}

TEST_F(CsvReadTest, CrLfIsOneLineEnd) {
    const std::vector<Record> records = ReadAll("a,b\r\nc,d\r\n", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (Record{{"Field1", "c"}, {"Field2", "d"}}));
    // If the CR counted as an end of its own, the first line would have made a third column, as
    // happens when the parser gets the pair directly.
    EXPECT_EQ(ColumnsOf(*m_pTable), (std::vector<std::string>{"Field1", "Field2"}));
}

TEST(CsvRecordParse, ParserSeesCrAndLfAsTwoEnds) {
    // Handed to the parser directly, CR LF leaves one more, empty field.
    CCsvFile table(true, ",");
    CCsvRecord record = table.NextRecord();
    EXPECT_EQ(record.GetFieldCount(), 0u);  // no input
    record.Parse("a,b\r\n");
    EXPECT_EQ(FieldsOf(record), (Record{{"Field1", "a"}, {"Field2", "b"}, {"Field3", ""}}));
    // The record still holds three fields here, so a count of zero shows that Parse also drops
    // what was there before.
    record.Parse("\rx");
    EXPECT_EQ(record.GetFieldCount(), 0u);  // a line beginning with CR is blank
}

TEST_F(CsvReadTest, ShortAndLongLinesAgainstTheColumns) {
    const std::vector<Record> records = ReadAll("A,B,C\n1\n1,2,3,4\n", true);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{{"A", "1"}}));
    EXPECT_EQ(records[1], (Record{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
}

TEST_F(CsvReadTest, MissingFieldReadsEmpty) {
    const std::string strPath = m_dir.Path("short.csv");
    WriteFileBytes(strPath, "A,B\nonly\n");
    CCsvFile table(true, ",");
    ASSERT_TRUE(table.Open(strPath.c_str(), true));
    CCsvRecord record = table.NextRecord();
    EXPECT_STREQ(record.GetField("A"), "only");
    // An absent field and an empty one read the same through GetField. The count tells them apart,
    // and it is still one after these lookups, so asking for a name adds nothing.
    EXPECT_STREQ(record.GetField("B"), "");
    EXPECT_STREQ(record.GetField("no such column"), "");
    EXPECT_EQ(record.GetFieldCount(), 1u);
}

TEST_F(CsvReadTest, QuotedFieldsComeBackAsWritten) {
    const std::vector<Record> records =
        ReadAll("\"a,b\",\"say \"\"hi\"\"\",\"\"\"\",\"\",abc\"\n", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a,b"},
                                  {"Field2", "say \"hi\""},
                                  {"Field3", "\""},
                                  {"Field4", ""},
                                  {"Field5", "abc"}}));
}

TEST_F(CsvReadTest, QuotedFieldAcrossLineEnds) {
    // Line ends inside the quotes are data: CR LF stays two bytes and blank lines are kept, unlike
    // the same bytes between records. The third record shows that reading is back in step after
    // the closing quote.
    const std::vector<Record> records =
        ReadAll("1,\"two\nlines\",x\r\n2,\"crlf\r\n\r\n\nkept\",y\r\n3,plain,z\r\n", false);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Record{{"Field1", "1"}, {"Field2", "two\nlines"}, {"Field3", "x"}}));
    EXPECT_EQ(records[1],
              (Record{{"Field1", "2"}, {"Field2", "crlf\r\n\r\n\nkept"}, {"Field3", "y"}}));
    EXPECT_EQ(records[2], (Record{{"Field1", "3"}, {"Field2", "plain"}, {"Field3", "z"}}));
}

TEST_F(CsvReadTest, MalformedQuotes) {
    // A quote inside an unquoted field never joins lines.
    std::vector<Record> records = ReadAll("a\"b,c\nd\n", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a\"b,c"}}));
    EXPECT_EQ(records[1], (Record{{"Field1", "d"}}));

    // A quoted field that is never closed runs to the end of the input.
    records = ReadAll("1,\"abc\n2,x\r\n", false);
    // The second line is swallowed, comma and all, into the open field. The final CR LF is not
    // part of the value, although SplitField on its own keeps a line feed in such a field.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{{"Field1", "1"}, {"Field2", "abc\n2,x"}}));
}

TEST_F(CsvReadTest, LongLineIsReadInPieces) {
    // One piece holds at most 16383 characters, so the 20000 become a record of 16383 and another
    // of 3617. The line after them must still be read as its own record.
    const std::string strLong(20000, 'x');
    const std::vector<Record> records = ReadAll(strLong + "\nnext\n", false);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].at("Field1"), std::string(16383, 'x'));
    EXPECT_EQ(records[1].at("Field1"), std::string(20000 - 16383, 'x'));
    EXPECT_EQ(records[2].at("Field1"), "next");
}

TEST_F(CsvReadTest, LongQuotedValueIsJoined) {
    // Both runs are longer than one piece of 16383 characters, so the value is cut inside each run
    // as well as at its line feed. The open quote is what lets the pieces be joined; the same
    // length without quotes splits into records.
    const std::string strValue = std::string(20000, 'y') + ",\n" + std::string(17000, 'z');
    CPlainStr strQuoted(strValue.c_str());
    QuoteField(strQuoted, ",");
    const std::vector<Record> records =
        ReadAll(std::string("1,") + strQuoted.m_pszText + ",end\r\n", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("Field2"), strValue);
    EXPECT_EQ(records[0].at("Field3"), "end");
}

TEST_F(CsvReadTest, AtEndLooksPastBlankLines) {
    const std::string strPath = m_dir.Path("ends.csv");
    WriteFileBytes(strPath, "\na\n\n\nb\n\r\n\n");
    CCsvFile table(true, ",");
    EXPECT_TRUE(table.AtEnd());  // no input yet
    ASSERT_TRUE(table.Open(strPath.c_str(), false));
    std::vector<std::string> values;
    // The loop works because AtEnd skips blank lines itself. After b's line the file still has two
    // line ends, and an AtEnd that took these for input would let the loop add an empty value.
    while (!table.AtEnd()) {
        ASSERT_FALSE(table.AtEnd());  // asking again reads nothing more
        CCsvRecord record = table.NextRecord();
        values.push_back(record.GetField("Field1"));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.NextRecord().GetFieldCount(), 0u);

    CCsvFile writer(false, ",");
    EXPECT_TRUE(writer.AtEnd());
}

TEST_F(CsvReadTest, EmptyFileAndHeaderOnly) {
    EXPECT_TRUE(ReadAll("", false).empty());
    EXPECT_TRUE(ReadAll("", true).empty());
    EXPECT_TRUE(m_pTable->m_lstColumns.empty());
    EXPECT_TRUE(ReadAll("A,B\r\n", true).empty());
    EXPECT_EQ(ColumnsOf(*m_pTable), (std::vector<std::string>{"A", "B"}));
}

TEST_F(CsvReadTest, HeaderNamesAreUnquotedAndKeptByPosition) {
    const std::vector<Record> records =
        ReadAll("\n\"Start, local\",X,X,\"say \"\"x\"\"\"\r\n1,2,3,4\r\n", true);
    // Both X columns stay in the list because values are matched by position. With one of them
    // dropped, the 3 would land under say "x" and the 4 would be lost.
    EXPECT_EQ(ColumnsOf(*m_pTable),
              (std::vector<std::string>{"Start, local", "X", "X", "say \"x\""}));
    ASSERT_EQ(records.size(), 1u);
    // A repeated name keeps its first value; later names stay in step.
    EXPECT_EQ(records[0], (Record{{"Start, local", "1"}, {"X", "2"}, {"say \"x\"", "4"}}));
}

TEST_F(CsvReadTest, OtherSeparator) {
    const std::vector<Record> records = ReadAll("a;\"b;c\";d,e\n", false, ";");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{{"Field1", "a"}, {"Field2", "b;c"}, {"Field3", "d,e"}}));
}

TEST_F(CsvReadTest, RecordsOutliveLaterReads) {
    const std::string strPath = m_dir.Path("two.csv");
    WriteFileBytes(strPath, "first\nsecond\n");
    CCsvFile table(true, ",");
    ASSERT_TRUE(table.Open(strPath.c_str(), false));
    // Both records are alive before either is looked at, so one that pointed into a shared line
    // buffer would show the wrong text.
    CCsvRecord first = table.NextRecord();
    CCsvRecord second = table.NextRecord();
    EXPECT_STREQ(first.GetField("Field1"), "first");
    EXPECT_STREQ(second.GetField("Field1"), "second");
}

TEST_F(CsvReadTest, ReadModeRecordsWriteNothing) {
    const std::string strPath = m_dir.Path("one.csv");
    WriteFileBytes(strPath, "A\n1\n");
    CCsvFile table(true, ",");
    ASSERT_TRUE(table.Open(strPath.c_str(), true));
    {
        // The inner scope ends the record's life before the checks. In a writing table that would
        // commit a row; here m_rows must stay empty.
        CCsvRecord record = table.NextRecord();
        record.SetField("New", "v");  // a new name still becomes a column
        EXPECT_STREQ(record.GetField("New"), "v");
    }
    EXPECT_EQ(ColumnsOf(table), (std::vector<std::string>{"A", "New"}));
    EXPECT_EQ(table.m_rows.m_nLength, 0u);
}

TEST_F(CsvReadTest, OpenFailures) {
    CCsvFile table(true, ",");
    // The same table goes through these failures and is opened with success further down, so a
    // failed Open must leave it free to try again.
    EXPECT_FALSE(table.Open(m_dir.Path("missing.csv").c_str(), false));
    EXPECT_FALSE(table.Open(nullptr, false));
    EXPECT_TRUE(table.AtEnd());

    const std::string strPath = m_dir.Path("x.csv");
    WriteFileBytes(strPath, "a\n");
    CCsvFile writer(false, ",");
    EXPECT_FALSE(writer.Open(strPath.c_str(), false));  // not a reading table
    ASSERT_TRUE(table.Open(strPath.c_str(), false));
    EXPECT_FALSE(table.Open(strPath.c_str(), false));  // already has its input
}

TEST_F(CsvReadTest, RoundTripOfAwkwardValues) {
    const std::vector<std::string> values = {
        "",
        " leading space",
        "trailing space ",
        "comma, inside",
        "\"",
        "\"\"",
        "say \"hi\"",
        "\"starts with a quote",
        "ends with a quote\"",
        "line\nfeed",
        "cr\ronly",
        "crlf\r\nend",
        "\n",
        "\r\n",
        "\n\n\nblank lines inside",
        "x\n\"",
        ",",
        "\",\"",
        "high bytes \x80\xE9\xFF",
        "C:\\Apps\\Tools, old\\viewer.exe",
    };
    CCsvFile writer(false, ",");
    // Each value is written twice, in the middle column and, in reverse order, in the last, so it
    // is followed by a separator in one row and by a line end in another. In the last row Also is
    // empty and has to come back as a present, empty field. A record commits its row when it goes
    // out of scope at the end of the pass.
    for (size_t i = 0; i < values.size(); ++i) {
        CCsvRecord record = writer.NextRecord();
        record.SetField("Index", std::to_string(i).c_str());
        record.SetField("Value", values[i].c_str());
        record.SetField("Also", values[values.size() - 1 - i].c_str());
    }
    const std::string strPath = m_dir.Path("round.csv");
    ASSERT_TRUE(writer.Save(strPath.c_str(), true));

    const std::vector<Record> records = ReadAll(ReadFileBytes(strPath), true);
    ASSERT_EQ(records.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(records[i].at("Index"), std::to_string(i));
        EXPECT_EQ(records[i].at("Value"), values[i]) << "row " << i;
        EXPECT_EQ(records[i].at("Also"), values[values.size() - 1 - i]) << "row " << i;
    }
}

}  // namespace
