/*
 * Asks for the path of a CSV file in the common save dialog and shows warnings in a message box.
 * Both path questions end in Ask and differ only in whether the second file type is offered.
 * Filter builds the type list in the NUL-separated form the dialog reads. The caller's path and
 * flag are written only after the dialog succeeds.
 */
#include "app/win32/Win32SaveUi.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/win32/SaveSuggestion.h"

namespace {

constexpr const char* kCsvPattern = "*.csv";

void AppendFileType(std::string& strFilter, const char* pszName) {
    strFilter += pszName;
    strFilter += '\0';
    strFilter += kCsvPattern;
    strFilter += '\0';
}

}  // namespace

std::string CWin32SaveUi::Filter() {
    std::string strFilter;
    AppendFileType(strFilter, kCsvFileType);
    AppendFileType(strFilter, kCsvDetailsFileType);
    strFilter += '\0';
    return strFilter;
}

bool CWin32SaveUi::AskSavePath(std::string& strPath) {
    bool bWithDetails = false;
    return Ask(strPath, false, bWithDetails);
}

bool CWin32SaveUi::AskSavePathAndKind(std::string& strPath, bool& bWithDetails) {
    return Ask(strPath, true, bWithDetails);
}

bool CWin32SaveUi::Ask(std::string& strPath, bool bOfferDetails, bool& bWithDetails) {
    // Room for a long path; the dialog refuses one that would not fit.
    std::vector<char> buffer(32768, '\0');
    std::string strFilter = Filter();
    // Cutting by length works only while Filter puts kCsvFileType first: its name, a NUL, the 5
    // characters of the pattern and a NUL remain.
    if (!bOfferDetails) {
        // The first type alone, with the list's closing NUL.
        strFilter.resize(std::string(kCsvFileType).size() + 1 + std::string(kCsvPattern).size() +
                         1);
        strFilter += '\0';
    }
    const SSaveSuggestion suggestion = SSaveSuggestion::ForUser();
    // At most 32767 characters are copied, so the zero-filled buffer keeps its closing NUL.
    std::memcpy(buffer.data(), suggestion.strName.data(),
                std::min(suggestion.strName.size(), buffer.size() - 1));
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_owner.m_hWnd;
    ofn.lpstrFilter = strFilter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrDefExt = "csv";
    ofn.lpstrInitialDir = suggestion.strFolder.empty() ? nullptr : suggestion.strFolder.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    if (!::GetSaveFileNameA(&ofn)) {
        // Cancelling and a dialog that failed look the same to the caller.
        return false;
    }
    strPath.assign(buffer.data());
    // The dialog has replaced nFilterIndex with the type the user chose.
    bWithDetails = bOfferDetails && ofn.nFilterIndex == kDetailsFilterIndex;
    return true;
}

void CWin32SaveUi::ShowError(const std::string& strCaption, const std::string& strText) {
    ::MessageBoxA(m_owner.m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONWARNING);
}
