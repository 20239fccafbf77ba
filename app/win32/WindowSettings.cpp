/*
 * Keeps a window's placement and column choices in registry values under HKEY_CURRENT_USER, and
 * fits a stored rectangle to a monitor. Load and Save share the value names below and must agree
 * on the type of each. The four edges and the DPI count only together, and the widths are read
 * only with them, being pixels at that DPI. The two detail column masks stand apart from the place
 * and from each other. FitToWorkArea is plain arithmetic and touches no registry.
 */
#include "app/win32/WindowSettings.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* kValueLeft = "WindowLeft";
constexpr const char* kValueTop = "WindowTop";
constexpr const char* kValueRight = "WindowRight";
constexpr const char* kValueBottom = "WindowBottom";
constexpr const char* kValueDpi = "Dpi";
constexpr const char* kValueColumns = "ColumnWidths";
constexpr const char* kValueDetailColumns = "DetailColumns";
constexpr const char* kValueSizedDetailColumns = "SizedDetailColumns";
// More would be a value written by something else.
constexpr DWORD kMaxColumns = 64;

// A value of another type or size counts as missing, and nValue is then left as it was. The cast
// back to signed restores negative edges, as on a monitor left of the primary one: 0xFFFFFFF8 is
// read as -8.
bool ReadDword(HKEY hKey, const char* pszName, LONG& nValue) {
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    if (::RegQueryValueExA(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue),
                           &cbValue) != ERROR_SUCCESS ||
        dwType != REG_DWORD || cbValue != sizeof(dwValue)) {
        return false;
    }
    nValue = static_cast<LONG>(dwValue);
    return true;
}

bool WriteDword(HKEY hKey, const char* pszName, LONG nValue) {
    const DWORD dwValue = static_cast<DWORD>(nValue);
    return ::RegSetValueExA(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                            sizeof(dwValue)) == ERROR_SUCCESS;
}

}  // namespace

SWindowSettings SWindowSettings::Load(const std::string& strKey) {
    SWindowSettings settings;
    HKEY hKey = nullptr;
    // A key that does not exist yet gives the defaults, with every flag false.
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey) !=
        ERROR_SUCCESS) {
        return settings;
    }
    LONG nDpi = 0;
    // The chain stops at the first value that is missing, so some edges may be filled although
    // bHasPlace is false; rcWindow counts only when the flag is true.
    settings.bHasPlace = ReadDword(hKey, kValueLeft, settings.rcWindow.left) &&
                         ReadDword(hKey, kValueTop, settings.rcWindow.top) &&
                         ReadDword(hKey, kValueRight, settings.rcWindow.right) &&
                         ReadDword(hKey, kValueBottom, settings.rcWindow.bottom) &&
                         ReadDword(hKey, kValueDpi, nDpi) && nDpi > 0;
    settings.nDpi = settings.bHasPlace ? static_cast<UINT>(nDpi) : 0;

    // The widths are 32-bit integers side by side.
    DWORD dwType = 0;
    int32_t anWidths[kMaxColumns] = {};
    // Goes in as the room in bytes and comes back as the stored size. A value of more than
    // kMaxColumns widths makes the query fail and gives no widths.
    DWORD cbWidths = sizeof(anWidths);
    if (settings.bHasPlace &&
        ::RegQueryValueExA(hKey, kValueColumns, nullptr, &dwType, reinterpret_cast<BYTE*>(anWidths),
                           &cbWidths) == ERROR_SUCCESS &&
        dwType == REG_BINARY && cbWidths % sizeof(int32_t) == 0) {
        // 12 bytes, for example, give 3 widths.
        settings.vecColumnWidths.assign(anWidths, anWidths + cbWidths / sizeof(int32_t));
    }
    LONG nDetailColumns = 0;
    // The flag tells a stored mask of 0, no column shown, from a mask that was never stored.
    settings.bHasDetailColumns = ReadDword(hKey, kValueDetailColumns, nDetailColumns);
    settings.dwDetailColumns =
        settings.bHasDetailColumns ? static_cast<uint32_t>(nDetailColumns) : 0;
    LONG nSized = 0;
    settings.bHasSizedDetailColumns = ReadDword(hKey, kValueSizedDetailColumns, nSized);
    settings.dwSizedDetailColumns =
        settings.bHasSizedDetailColumns ? static_cast<uint32_t>(nSized) : 0;
    ::RegCloseKey(hKey);
    return settings;
}

bool SWindowSettings::Save(const std::string& strKey) const {
    HKEY hKey = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // Copied so that each element is an int32_t, the layout Load reads back.
    std::vector<int32_t> vecWidths(vecColumnWidths.begin(), vecColumnWidths.end());
    // Stops at the first write that fails, and the values written before it stay. A mask whose
    // flag is false is skipped, so one already in the key is kept.
    const bool bSaved =
        WriteDword(hKey, kValueLeft, rcWindow.left) && WriteDword(hKey, kValueTop, rcWindow.top) &&
        WriteDword(hKey, kValueRight, rcWindow.right) &&
        WriteDword(hKey, kValueBottom, rcWindow.bottom) &&
        WriteDword(hKey, kValueDpi, static_cast<LONG>(nDpi)) &&
        (!bHasDetailColumns ||
         WriteDword(hKey, kValueDetailColumns, static_cast<LONG>(dwDetailColumns))) &&
        (!bHasSizedDetailColumns ||
         WriteDword(hKey, kValueSizedDetailColumns, static_cast<LONG>(dwSizedDetailColumns))) &&
        ::RegSetValueExA(hKey, kValueColumns, 0, REG_BINARY,
                         reinterpret_cast<const BYTE*>(vecWidths.data()),
                         static_cast<DWORD>(vecWidths.size() * sizeof(int32_t))) == ERROR_SUCCESS;
    ::RegCloseKey(hKey);
    return bSaved;
}

RECT SWindowSettings::FitToWorkArea(const RECT& rcWindow, const RECT& rcWork, SIZE sizeMin) {
    const LONG nWorkWidth = rcWork.right - rcWork.left;
    const LONG nWorkHeight = rcWork.bottom - rcWork.top;
    // The minimum is applied last and so wins over the work area. A window 2000 wide on a work
    // area of 1920 becomes 1920.
    const LONG nWidth = std::max(sizeMin.cx, std::min(rcWindow.right - rcWindow.left, nWorkWidth));
    const LONG nHeight =
        std::max(sizeMin.cy, std::min(rcWindow.bottom - rcWindow.top, nWorkHeight));
    // Right and bottom first, so that left and top win where even the
    // smallest size does not fit.
    const LONG nLeft = std::max(rcWork.left, std::min(rcWindow.left, rcWork.right - nWidth));
    // With a work area from 0 to 1040, a window 600 high at top 900 moves up to 440, and its
    // bottom lands on 1040.
    const LONG nTop = std::max(rcWork.top, std::min(rcWindow.top, rcWork.bottom - nHeight));
    return RECT{nLeft, nTop, nLeft + nWidth, nTop + nHeight};
}
