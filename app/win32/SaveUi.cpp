/*
 * Runs the system's save dialog and a warning box, both modal, behind one shared object that holds
 * no state.
 */
#include "app/win32/SaveUi.h"

#include <commdlg.h>

#include <vector>

bool CWin32SaveUi::AskSavePath(HWND hOwner, std::string& strPath) {
    // Room for a long path; the dialog refuses one that would not fit.
    std::vector<char> buffer(32768, '\0');
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    // The literal's implicit terminator is the second null that ends the list.
    ofn.lpstrFilter = "CSV Files (*.csv)\0*.csv\0";
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrDefExt = "csv";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    // Zero also means a dialog error; strPath then keeps its old value.
    if (!::GetSaveFileNameA(&ofn)) {
        return false;
    }
    strPath.assign(buffer.data());
    return true;
}

void CWin32SaveUi::ShowError(HWND hOwner, const char* pszCaption, const char* pszText) {
    ::MessageBoxA(hOwner, pszText, pszCaption, MB_OK | MB_ICONWARNING);
}

CWin32SaveUi& CWin32SaveUi::Instance() {
    static CWin32SaveUi s_ui;
    return s_ui;
}
