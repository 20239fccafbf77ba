/*
 * Works out a font's dialog base units and does the rounded scaling from units to pixels.
 */
#include "app/qt/DialogUnits.h"

#include <cstdint>
#include <QFontMetrics>

CDialogUnits CDialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int nAlphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // For letters 370 pixels wide in all: 370 / 26 = 14, then (14 + 1) / 2 = 7.
    return CDialogUnits((nAlphabetWidth / 26 + 1) / 2, metrics.height());
}

int CDialogUnits::MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    const int64_t nProduct = static_cast<int64_t>(nNumber) * nNumerator;
    const int64_t nMagnitude = nProduct < 0 ? -nProduct : nProduct;
    const int64_t nDivisor = nDenominator < 0 ? -static_cast<int64_t>(nDenominator) : nDenominator;
    // Integer division cuts towards zero, so half the divisor is added to the magnitude and the
    // sign put back after: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
    const int64_t nRounded = (nMagnitude + nDivisor / 2) / nDivisor;
    const bool bNegative = (nProduct < 0) != (nDenominator < 0);
    return static_cast<int>(bNegative ? -nRounded : nRounded);
}
