/*
 * Builds the dated file name and the starting folder for a save: ForUser feeds the Documents and
 * profile paths and the current time to In, which tests the folders in order.
 */
#include "app/win32/SaveSuggestion.h"

#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>

namespace {

bool IsFolder(const std::string& strPath) {
    const DWORD dwAttributes = ::GetFileAttributesA(strPath.c_str());
    // A failed lookup has every bit set, the directory bit included, so it must be ruled out
    // first.
    return dwAttributes != INVALID_FILE_ATTRIBUTES &&
           (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A known folder's path, even where it does not exist (nothing is made).
std::string KnownFolder(int nCsidl) {
    char szPath[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, nCsidl, nullptr, SHGFP_TYPE_CURRENT, szPath))) {
        return std::string();
    }
    return szPath;
}

}  // namespace

SSaveSuggestion SSaveSuggestion::In(const std::vector<std::string>& vecFolders,
                                    const CTimeStamp& today) {
    SSaveSuggestion suggestion;
    suggestion.strName = std::string("trellow-") + today.Format("yyyy-MM-dd").m_pszText + ".csv";
    for (const std::string& strFolder : vecFolders) {
        if (!strFolder.empty() && IsFolder(strFolder)) {
            suggestion.strFolder = strFolder;
            break;
        }
    }
    // If no folder matched, strFolder is still empty but strName is set.
    return suggestion;
}

SSaveSuggestion SSaveSuggestion::ForUser() {
    return In({KnownFolder(CSIDL_PERSONAL), KnownFolder(CSIDL_PROFILE)}, CTimeStamp::Now());
}
