/*
 * Checks the arithmetic that turns dialog units into pixels, from the rounded division up to sizes
 * and rectangles, then how base units are taken from a font. The conversion cases fix the base
 * units, so only the last test depends on the fonts present.
 */
#include "app/qt/DialogUnits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <QFontMetrics>

namespace {

struct SMulDivCase {
    int nNumber, nNumerator, nDenominator, nExpected;
};

TEST(DialogUnitsTest, MulDivRoundsHalfAwayFromZero) {
    // A quotient of 7.5 gives 8 and -7.5 gives -8, whichever operand is negative. 1000000 * 3000
    // exceeds 32 bits before the division, and a zero denominator yields -1.
    const SMulDivCase kCases[] = {
        {320, 6, 4, 480}, {200, 13, 8, 325},
        {14, 13, 8, 23},  {1, 13, 8, 2},
        {1, 1, 8, 0},     {5, 3, 2, 8},
        {-5, 3, 2, -8},   {5, -3, 2, -8},
        {5, 3, -2, -8},   {-5, -3, 2, 8},
        {7, 1, 2, 4},     {6, 1, 4, 2},
        {0, 13, 8, 0},    {1000000, 3000, 7, 428571429},
        {3, 4, 0, -1},
    };
    for (const SMulDivCase& c : kCases) {
        EXPECT_EQ(CDialogUnits::MulDiv(c.nNumber, c.nNumerator, c.nDenominator), c.nExpected)
            << c.nNumber << " * " << c.nNumerator << " / " << c.nDenominator;
    }
}

TEST(DialogUnitsTest, ConvertsLikeAWindowsDialogWithItsBaseUnits) {
    // The base units of the classic 8-point dialog font at 96 dpi.
    const CDialogUnits units(6, 13);
    EXPECT_EQ(units.ToPixels(320, 200), QSize(480, 325));
    // x is 6 * 6 / 4 = 9; y is 180 * 13 / 8 = 292.5, which rounds up to 293.
    EXPECT_EQ(units.ToPixels(6, 180, 50, 14), QRect(9, 293, 75, 23));
    EXPECT_EQ(units.ToPixels(264, 180, 50, 14), QRect(396, 293, 75, 23));
    EXPECT_EQ(units.ToPixels(40, 35, 155, 1), QRect(60, 57, 233, 2));
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontsLettersAndHeight) {
    QFont font;
    font.setPixelSize(13);
    const CDialogUnits units = CDialogUnits::FromFont(font);
    const QFontMetrics metrics(font);
    // Rounding the average of 52 letters is off by at most half a pixel each, hence the 26 below.
    const int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average letter width, rounded to nearest.
    EXPECT_LE(std::abs(units.BaseX() * 52 - nLetters), 26);
    EXPECT_EQ(units.BaseY(), metrics.ascent() + metrics.descent());

    // A font twice as large gives (about) twice the units.
    QFont large = font;
    large.setPixelSize(26);
    const CDialogUnits largeUnits = CDialogUnits::FromFont(large);
    EXPECT_NEAR(largeUnits.BaseX(), 2 * units.BaseX(), 2);
    EXPECT_NEAR(largeUnits.BaseY(), 2 * units.BaseY(), 3);
}

}  // namespace
