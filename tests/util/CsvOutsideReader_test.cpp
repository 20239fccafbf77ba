// Python's csv module reads what CCsvFile writes: an independent reader
// agrees on quoting, line ends and bytes above 127.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "util/CsvFile.h"

namespace {

// Reads the CSV file with the csv module and writes one line per row, the
// values hex-encoded (so any byte survives) and joined by "|".
const char* const kReaderScript =
    "import csv, sys\n"
    "with open(sys.argv[1], newline='', encoding='latin-1') as source:\n"
    "    rows = list(csv.reader(source))\n"
    "with open(sys.argv[2], 'w') as out:\n"
    "    for row in rows:\n"
    "        out.write('|'.join(v.encode('latin-1').hex() for v in row) + '\\n')\n";

// Gives two lowercase digits per byte, the same form as Python's bytes.hex(), so both sides
// compare as text: "\xE9t" becomes "e974".
std::string Hex(const std::string& strValue) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    // The unsigned type matters: as a negative char, 0xE9 shifted right would index before the
    // start of kDigits.
    for (unsigned char ch : strValue) {
        strHex += kDigits[ch >> 4];
        strHex += kDigits[ch & 15];
    }
    return strHex;
}

// Must match the line format of kReaderScript. Empty values keep their bars, so {"last", "", "",
// ""} gives "6c617374|||" and a lost trailing column would show.
std::string HexRow(const std::vector<std::string>& values) {
    std::string strRow;
    for (size_t i = 0; i < values.size(); ++i) {
        strRow += (i > 0 ? "|" : "") + Hex(values[i]);
    }
    return strRow + "\n";
}

TEST(CsvOutsideReader, PythonReadsEveryValueBack) {
    if (std::system("python3 -c \"import csv\"") != 0) {
        GTEST_SKIP() << "python3 with its csv module is not available here";
    }
    const std::vector<std::vector<std::string>> rows = {
        {"1234", "C:\\Apps\\Tools, old\\viewer.exe", "say \"hi\"", ""},
        {"", "\"", " leading space", "\xE9t\xE9 \x80\xFF"},
        {"line\nfeed", "cr\r\nlf", "\"\"", ","},
        {"last", "", "", ""},
    };
    // The comma in the second name makes the header row need quoting too.
    const std::vector<std::string> names = {"PID", "Filename, full", "Start", "End"};

    CCsvFile table(false, ",");
    for (const auto& row : rows) {
        CCsvRecord record = table.NextRecord();
        // Each row needs at least as many values as there are names, since row[i] is not
        // range-checked.
        for (size_t i = 0; i < names.size(); ++i) {
            record.SetField(names[i].c_str(), row[i].c_str());
        }
    }
    CScratchDir dir;
    const std::string strCsv = dir.Path("table.csv");
    const std::string strScript = dir.Path("read.py");
    const std::string strOut = dir.Path("values.txt");
    ASSERT_TRUE(table.Save(strCsv.c_str(), true));
    WriteFileBytes(strScript, kReaderScript);

    // The quotes keep a temporary folder's path with spaces as one shell argument.
    const std::string strCommand =
        "python3 \"" + strScript + "\" \"" + strCsv + "\" \"" + strOut + "\"";
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;

    // The reader returns the header as an ordinary row, so it is expected first, then the records
    // in the order they were added.
    std::string strExpected = HexRow(names);
    for (const auto& row : rows) {
        strExpected += HexRow(row);
    }
    EXPECT_EQ(ReadFileBytes(strOut), strExpected);
}

}  // namespace
