#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "app/HistoryColumns.h"
#include "app/HistoryDetails.h"

// The widths the detail columns take by themselves, before anyone drags
// them: wide enough for their heading, for the widest text the fixed-form
// ones can hold (a parent's id, an exit code, a duration), and for the
// widest user and command line the rows have shown so far, each within a
// cap. An empty Command line column so stays as narrow as its heading, and
// the columns after it stay in view.
class CDetailColumnWidths {
public:
    // The widest each column grows by itself, in pixels at the reference
    // base unit (kHistoryReferenceBaseX), as kHistoryColumns' widths.
    static constexpr int kCaps[kDetailColumnCount] = {200, 150, 200, 200, 200};

    // A cell's width for a text, its margins included.
    using FnMeasure = std::function<int(const std::string& strText)>;

    // Widths from the headings and samples alone; every row is measured
    // again at the next MeasureRows (as after a change of resolution).
    void Start(FnMeasure fnMeasure, const std::array<int, kDetailColumnCount>& anCaps);

    int Width(int nDetailColumn) const { return m_anWidths[static_cast<size_t>(nDetailColumn)]; }

    // Widens the user and command line columns to the texts of the rows
    // from the first not yet measured up to nRows; true when one grew.
    // Rows only ever gain those texts at their start, so each is measured
    // once; the window never deletes rows, which would move the others.
    bool MeasureRows(const CHistoryDetails& details, size_t nRows);

private:
    FnMeasure m_fnMeasure;
    std::array<int, kDetailColumnCount> m_anCaps = {};
    std::array<int, kDetailColumnCount> m_anWidths = {};
    size_t m_nMeasuredRows = 0;
};
