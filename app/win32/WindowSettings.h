#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The main window's place, size, column widths and shown detail columns as
// the user left them, kept in the registry under HKEY_CURRENT_USER\<key>
// (Software\Trellow for the program). Pixels at the resolution recorded
// beside them.
struct SWindowSettings {
    static constexpr const char* kDefaultKey = "Software\\Trellow";

    bool bHasPlace = false;
    RECT rcWindow = {0, 0, 0, 0};
    UINT nDpi = 0;
    std::vector<int> vecColumnWidths;
    // Which detail columns are shown: bit n for detail column n.
    bool bHasDetailColumns = false;
    uint32_t dwDetailColumns = 0;
    // Which detail columns have a width given them (bit n for detail column
    // n); the others take their own width.
    bool bHasSizedDetailColumns = false;
    uint32_t dwSizedDetailColumns = 0;

    // What the key holds; fields missing or of the wrong type stay unset
    // (bHasPlace false, no widths, bHasDetailColumns false).
    static SWindowSettings Load(const std::string& strKey);
    // Writes every field; false when the key cannot be opened or written.
    bool Save(const std::string& strKey) const;

    // rcWindow made to fit rcWork (a monitor's work area): no larger than
    // it, though never below sizeMin, and moved in where it sticks out, the
    // title bar first: a window kept on a larger desktop opens whole.
    static RECT FitToWorkArea(const RECT& rcWindow, const RECT& rcWork, SIZE sizeMin);
};
