#include "app/win32/Win32SaveUi.h"

#include <commdlg.h>

#include <vector>

bool CWin32SaveUi::AskSavePath(std::string& strPath) {
    // Room for a long path; the dialog refuses one that would not fit.
    std::vector<char> buffer(32768, '\0');
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_owner.m_hWnd;
    ofn.lpstrFilter = "CSV Files (*.csv)\0*.csv\0";
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrDefExt = "csv";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    if (!::GetSaveFileNameA(&ofn)) {
        return false;
    }
    strPath.assign(buffer.data());
    return true;
}

void CWin32SaveUi::ShowError(const std::string& strCaption, const std::string& strText) {
    ::MessageBoxA(m_owner.m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONWARNING);
}
