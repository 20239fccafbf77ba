/*
 * Works out pixel widths for the detail columns from measured texts. Start sets each width from
 * the heading and a sample, then MeasureRows widens the user and command line columns as rows
 * arrive. Both use the same caps, widths and count of rows already measured, and until the next
 * Start a width can only grow.
 */
#include "app/DetailColumnWidths.h"

#include <algorithm>
#include <utility>

#include "app/DetailsText.h"

namespace {

constexpr int kContentColumns[] = {kDetailUser, kDetailCommandLine};

// The widest text of each fixed-form column (empty for the others).
const char* Sample(int nDetailColumn) {
    switch (nDetailColumn) {
        case kDetailParent:
            return "4294967295";
        case kDetailExit:
            // A crash's status as a signed code, the widest a row shows.
            return "exit -1073741819";
        case kDetailDuration:
            // In the form DurationText writes: 999,999,999 ms, about 11.5 days.
            return "999999.999 s";
        default:
            return "";
    }
}

}  // namespace

void CDetailColumnWidths::Start(FnMeasure fnMeasure,
                                const std::array<int, kDetailColumnCount>& anCaps) {
    m_fnMeasure = std::move(fnMeasure);
    m_anCaps = anCaps;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        const size_t n = static_cast<size_t>(nDetail);
        const int nHeading = m_fnMeasure(kDetailColumns[nDetail].pszHeading);
        const int nSample = *Sample(nDetail) != '\0' ? m_fnMeasure(Sample(nDetail)) : 0;
        // The cap is applied last, so it holds even against a wider heading.
        m_anWidths[n] = std::min(m_anCaps[n], std::max(nHeading, nSample));
    }
    m_nMeasuredRows = 0;
}

bool CDetailColumnWidths::MeasureRows(const CHistoryDetails& details, size_t nRows) {
    nRows = std::min(nRows, details.RowCount());
    bool bGrew = false;
    SRowDetails row;
    for (size_t nRow = m_nMeasuredRows; nRow < nRows; ++nRow) {
        if (!details.Row(static_cast<int>(nRow), row)) {
            continue;
        }
        for (const int nDetail : kContentColumns) {
            const size_t n = static_cast<size_t>(nDetail);
            // A column at its cap cannot grow, so its text is neither built nor measured. With a
            // cap of 200, a text 260 wide sets the width to 200, and later rows stop here.
            if (m_anWidths[n] >= m_anCaps[n]) {
                continue;
            }
            const std::string strText = DetailCellText(row, nDetail);
            if (strText.empty()) {
                continue;
            }
            const int nWidth = std::min(m_anCaps[n], m_fnMeasure(strText));
            if (nWidth > m_anWidths[n]) {
                m_anWidths[n] = nWidth;
                bGrew = true;
            }
        }
    }
    m_nMeasuredRows = nRows;
    return bGrew;
}
