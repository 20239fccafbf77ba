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

    // What the key holds; fields missing or of the wrong type stay unset
    // (bHasPlace false, no widths, bHasDetailColumns false).
    static SWindowSettings Load(const std::string& strKey);
    // Writes every field; false when the key cannot be opened or written.
    bool Save(const std::string& strKey) const;
};
