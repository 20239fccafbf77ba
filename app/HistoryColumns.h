#pragma once

// The four columns of the history list, in list order (IHistoryList's
// column indexes): the heading shown, the name in the CSV file, and the
// width in pixels for a dialog font whose horizontal base unit is
// kHistoryReferenceBaseX pixels (the width the front ends scale from).
struct SHistoryColumn {
    const char* pszHeading;
    const char* pszCsvName;
    int nWidth;
};

inline constexpr SHistoryColumn kHistoryColumns[] = {
    {"PID", "PID", 70}, {"Process", "Filename", 400}, {"Start", "Start", 120}, {"End", "End", 120}};
inline constexpr int kHistoryColumnCount = 4;

// The details shown after them where asked for (hidden list columns, the
// CSV file with details), in that order.
inline constexpr SHistoryColumn kDetailColumns[] = {{"Parent PID", "Parent PID", 70},
                                                    {"User", "User", 80},
                                                    {"Command line", "Command line", 400},
                                                    {"Exit", "Exit", 70},
                                                    {"Duration", "Duration (ms)", 80}};
inline constexpr int kDetailColumnCount = 5;
enum EDetailColumn {
    kDetailParent = 0,
    kDetailUser = 1,
    kDetailCommandLine = 2,
    kDetailExit = 3,
    kDetailDuration = 4
};
inline constexpr int kHistoryReferenceBaseX = 6;

// The widest text a Start or End cell holds, for measuring those columns.
inline constexpr const char* kHistoryTimeSample = "2008/11/19 14:05:09";
