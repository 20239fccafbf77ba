#include "app/win32/WindowSettings.h"

#include <cstdint>

namespace {

constexpr const char* kValueLeft = "WindowLeft";
constexpr const char* kValueTop = "WindowTop";
constexpr const char* kValueRight = "WindowRight";
constexpr const char* kValueBottom = "WindowBottom";
constexpr const char* kValueDpi = "Dpi";
constexpr const char* kValueColumns = "ColumnWidths";
constexpr const char* kValueDetailColumns = "DetailColumns";
// More would be a value written by something else.
constexpr DWORD kMaxColumns = 64;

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
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey) !=
        ERROR_SUCCESS) {
        return settings;
    }
    LONG nDpi = 0;
    settings.bHasPlace = ReadDword(hKey, kValueLeft, settings.rcWindow.left) &&
                         ReadDword(hKey, kValueTop, settings.rcWindow.top) &&
                         ReadDword(hKey, kValueRight, settings.rcWindow.right) &&
                         ReadDword(hKey, kValueBottom, settings.rcWindow.bottom) &&
                         ReadDword(hKey, kValueDpi, nDpi) && nDpi > 0;
    settings.nDpi = settings.bHasPlace ? static_cast<UINT>(nDpi) : 0;

    // The widths are 32-bit integers side by side.
    DWORD dwType = 0;
    int32_t anWidths[kMaxColumns] = {};
    DWORD cbWidths = sizeof(anWidths);
    if (settings.bHasPlace &&
        ::RegQueryValueExA(hKey, kValueColumns, nullptr, &dwType, reinterpret_cast<BYTE*>(anWidths),
                           &cbWidths) == ERROR_SUCCESS &&
        dwType == REG_BINARY && cbWidths % sizeof(int32_t) == 0) {
        settings.vecColumnWidths.assign(anWidths, anWidths + cbWidths / sizeof(int32_t));
    }
    LONG nDetailColumns = 0;
    settings.bHasDetailColumns = ReadDword(hKey, kValueDetailColumns, nDetailColumns);
    settings.dwDetailColumns =
        settings.bHasDetailColumns ? static_cast<uint32_t>(nDetailColumns) : 0;
    ::RegCloseKey(hKey);
    return settings;
}

bool SWindowSettings::Save(const std::string& strKey) const {
    HKEY hKey = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<int32_t> vecWidths(vecColumnWidths.begin(), vecColumnWidths.end());
    const bool bSaved =
        WriteDword(hKey, kValueLeft, rcWindow.left) && WriteDword(hKey, kValueTop, rcWindow.top) &&
        WriteDword(hKey, kValueRight, rcWindow.right) &&
        WriteDword(hKey, kValueBottom, rcWindow.bottom) &&
        WriteDword(hKey, kValueDpi, static_cast<LONG>(nDpi)) &&
        (!bHasDetailColumns ||
         WriteDword(hKey, kValueDetailColumns, static_cast<LONG>(dwDetailColumns))) &&
        ::RegSetValueExA(hKey, kValueColumns, 0, REG_BINARY,
                         reinterpret_cast<const BYTE*>(vecWidths.data()),
                         static_cast<DWORD>(vecWidths.size() * sizeof(int32_t))) == ERROR_SUCCESS;
    ::RegCloseKey(hKey);
    return bSaved;
}
