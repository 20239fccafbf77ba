// The detail columns' own widths: the heading or the widest fixed-form text
// to begin with, then the widest user and command line of the rows, within
// each cap, every row measured once.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/DetailColumnWidths.h"
#include "app/HistoryDetails.h"

namespace {

// 7 pixels a byte and 12 of margins.
int Measure(const std::string& strText) {
    // A fixed width for each byte makes the expected pixels easy to work out: "User" is 12 + 7 * 4
    // = 40, "Command line" 96.
    return 12 + 7 * static_cast<int>(strText.size());
}
constexpr std::array<int, kDetailColumnCount> kCaps = {500, 150, 400, 500, 500};

// A null user or an empty command line stands for an unknown one: its flag stays false.
SProcessDetails Process(const char* pszUser, const std::string& strArgs) {
    SProcessDetails details;
    if (pszUser != nullptr) {
        details.bHasUser = true;
        details.strUserName = pszUser;
    }
    details.bHasArgs = !strArgs.empty();
    details.strArgs = strArgs;
    return details;
}

// Rows go into m_details, and m_widths reads them from there when MeasureRows is told how many
// rows there are. The measuring function counts its calls in m_nMeasured through the captured
// this.
class DetailColumnWidthsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_details.KeepArgs(true);
        m_widths.Start(
            [this](const std::string& strText) {
                ++m_nMeasured;
                return Measure(strText);
            },
            kCaps);
        // Drops whatever Start itself measured, so that the tests count only the texts of rows.
        m_nMeasured = 0;
    }
    void AddRow(const SProcessDetails& details) {
        m_details.RowStarted(m_nRows++, details, SClockMs(), false);
    }

    CHistoryDetails m_details;
    CDetailColumnWidths m_widths;
    int m_nRows = 0;
    int m_nMeasured = 0;
};

TEST_F(DetailColumnWidthsTest, WithoutRowsTheHeadingOrTheWidestFixedFormText) {
    EXPECT_EQ(m_widths.Width(kDetailCommandLine), Measure("Command line"))
        << "not the cap: an empty column stays narrow";
    EXPECT_EQ(m_widths.Width(kDetailUser), Measure("User"));
    // The greatest 32-bit number, so no parent id needs more digits.
    EXPECT_EQ(m_widths.Width(kDetailParent), Measure("4294967295"));
    EXPECT_EQ(m_widths.Width(kDetailExit), Measure("exit -1073741819"));
    EXPECT_EQ(m_widths.Width(kDetailDuration), Measure("999999.999 s"));
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        EXPECT_GE(m_widths.Width(nDetail), Measure(kDetailColumns[nDetail].pszHeading))
            << kDetailColumns[nDetail].pszHeading;
    }
}

TEST_F(DetailColumnWidthsTest, UserAndCommandLineGrowWithTheRowsWithinTheirCaps) {
    AddRow(Process("ann", std::string("a.exe\0-v\0", 9)));
    // The result tells whether a width changed: "a.exe -v" takes 68 pixels and "ann" 33, below the
    // headings' 96 and 40.
    EXPECT_FALSE(m_widths.MeasureRows(m_details, 1)) << "narrower than the headings";
    EXPECT_EQ(m_widths.Width(kDetailCommandLine), Measure("Command line"));

    AddRow(Process("WORKGROUP\\ann", std::string("C:\\Tools\\tool.exe\0--all\0", 24)));
    EXPECT_TRUE(m_widths.MeasureRows(m_details, 2));
    EXPECT_EQ(m_widths.Width(kDetailUser), Measure("WORKGROUP\\ann"));
    // The text measured is the one shown, quotes included: 25 characters, 187 pixels.
    EXPECT_EQ(m_widths.Width(kDetailCommandLine), Measure("'C:\\Tools\\tool.exe' --all"));

    AddRow(Process("A-VERY-LONG-DOMAIN-NAME\\someone", std::string(200, 'x') + '\0'));
    EXPECT_TRUE(m_widths.MeasureRows(m_details, 3));
    EXPECT_EQ(m_widths.Width(kDetailUser), kCaps[kDetailUser]);
    EXPECT_EQ(m_widths.Width(kDetailCommandLine), kCaps[kDetailCommandLine]);
    EXPECT_EQ(m_widths.Width(kDetailExit), Measure("exit -1073741819")) << "left alone";
}

TEST_F(DetailColumnWidthsTest, EachRowIsMeasuredOnceAndACappedColumnNoMore) {
    AddRow(Process("ann", std::string("a.exe\0", 6)));
    AddRow(Process("bob", std::string("b.exe\0", 6)));
    EXPECT_FALSE(m_widths.MeasureRows(m_details, 2));
    EXPECT_EQ(m_nMeasured, 4) << "two texts a row";
    EXPECT_FALSE(m_widths.MeasureRows(m_details, 2));
    EXPECT_EQ(m_nMeasured, 4) << "no new rows";

    // 100 characters take 712 pixels, which brings the command line column to its cap. From then
    // on no text can widen it, so the next row's is not measured.
    AddRow(Process(nullptr, std::string(100, 'y') + '\0'));
    EXPECT_TRUE(m_widths.MeasureRows(m_details, 3));
    EXPECT_EQ(m_nMeasured, 5) << "nothing to measure of an unknown user";
    AddRow(Process(nullptr, std::string("c.exe\0", 6)));
    m_widths.MeasureRows(m_details, 4);
    EXPECT_EQ(m_nMeasured, 5) << "the command line column is at its cap";
}

TEST_F(DetailColumnWidthsTest, AStartAgainMeasuresEveryRowAgain) {
    AddRow(Process("WORKGROUP\\ann", std::string("a.exe\0", 6)));
    m_widths.MeasureRows(m_details, 1);
    // Twice the resolution: twice the pixels.
    m_widths.Start([](const std::string& strText) { return 2 * Measure(strText); },
                   {1000, 300, 800, 1000, 1000});
    EXPECT_EQ(m_widths.Width(kDetailUser), 2 * Measure("User"));
    EXPECT_TRUE(m_widths.MeasureRows(m_details, 1));
    EXPECT_EQ(m_widths.Width(kDetailUser), 2 * Measure("WORKGROUP\\ann"));
}

}  // namespace
