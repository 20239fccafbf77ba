#pragma once

#include <cstdint>
#include <string>

#include "app/History.h"
#include "util/HistoryTime.h"
#include "util/TimeStamp.h"

// The local time of a list's time text to the millisecond (offset 0), for
// tests that write rows as a list shows them.
inline SClockMs ClockOfText(const std::string& strTime, uint32_t nMillisecond = 0) {
    CTimeStamp stamp(0, 0, 0, 0, 0, 0, 0);
    ParseHistoryTime(strTime, stamp);
    stamp.m_nMillisecond = nMillisecond;
    return ClockMsOf(stamp);
}

// Appends a row as the list shows it: its PID, name, Start and End (empty
// while running), with details.
inline int AddTextRow(CHistory& history, uint32_t dwProcessId, const std::string& strName,
                      const std::string& strStart, const std::string& strEnd,
                      const SProcessDetails& details = SProcessDetails(),
                      bool bPreexisting = false) {
    const int nRow =
        history.AddRow(dwProcessId, strName, details, ClockOfText(strStart), bPreexisting);
    if (!strEnd.empty()) {
        history.EndRow(nRow, ClockOfText(strEnd), SExitStatus());
    }
    return nRow;
}

// A cell of the four columns as the list shows it.
inline std::string CellOf(const CHistory& history, int nRow, int nColumn) {
    CHistory::CellBuffer buffer;
    return std::string(history.CellText(nRow, nColumn, buffer));
}
