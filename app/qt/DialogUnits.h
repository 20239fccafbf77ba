#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Converts dialog-template coordinates to pixels the way Windows lays out a
// dialog: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its character height, each product
// rounded to the nearest pixel. So the windows keep the proportions their
// templates were drawn with, whatever font the desktop uses.
class CDialogUnits {
public:
    CDialogUnits(int nBaseX, int nBaseY) : m_nBaseX(nBaseX), m_nBaseY(nBaseY) {}

    // The base units of a font. The average width is taken as Windows takes
    // it for dialogs: the width of the 52 letters A-Z a-z, halved twice
    // through (width / 26 + 1) / 2, which rounds width / 52 to nearest. The
    // height is the font's ascent plus descent.
    static CDialogUnits FromFont(const QFont& font);

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

    int ToPixelsX(int nUnits) const { return MulDiv(nUnits, m_nBaseX, 4); }
    int ToPixelsY(int nUnits) const { return MulDiv(nUnits, m_nBaseY, 8); }
    QSize ToPixels(int nWidth, int nHeight) const {
        return QSize(ToPixelsX(nWidth), ToPixelsY(nHeight));
    }
    QRect ToPixels(int nX, int nY, int nWidth, int nHeight) const {
        return QRect(ToPixelsX(nX), ToPixelsY(nY), ToPixelsX(nWidth), ToPixelsY(nHeight));
    }

    // nNumber * nNumerator / nDenominator, rounded half away from zero.
    static int MulDiv(int nNumber, int nNumerator, int nDenominator);

private:
    int m_nBaseX;
    int m_nBaseY;
};
