/*
 * Finds a free name for a history about to be kept, and lists or thins out those already in the
 * folder. NewPath makes the folder and returns a path but writes no file; that is left to the
 * caller. List and Prune both read the folder afresh through ListKept, so they agree on which
 * files count and which is newest. The object holds nothing but the folder's path.
 */
#include "app/KeptHistories.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNamePrefix = "trellow-";
constexpr const char* kNameSuffix = ".csv";

// Strictly longer than both ends together, 8 + 4 characters, so "trellow-.csv" does not count.
// What stands between the ends is not checked to be a time.
bool IsKeptName(const std::string& strName) {
    const std::string strPrefix = kNamePrefix;
    const std::string strSuffix = kNameSuffix;
    return strName.size() > strPrefix.size() + strSuffix.size() &&
           strName.compare(0, strPrefix.size(), strPrefix) == 0 &&
           strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
}

struct SKept {
    fs::path path;
    fs::file_time_type timeWritten;
    uintmax_t nBytes;
};

// Newest first: by the time written, then by name (names sort by the time
// they were made, and two closes may share a second of the clock).
std::vector<SKept> ListKept(const std::string& strFolder) {
    std::vector<SKept> vecKept;
    std::error_code error;
    // A folder that is missing or cannot be opened sets error and gives an empty list; an error
    // while moving on ends the loop with the files found so far.
    for (fs::directory_iterator it(fs::u8path(strFolder), error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from error, so that trouble with one entry does not end the walk.
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || !IsKeptName(it->path().filename().u8string())) {
            continue;
        }
        const fs::file_time_type timeWritten = it->last_write_time(fileError);
        const uintmax_t nBytes = it->file_size(fileError);
        if (!fileError) {
            vecKept.push_back({it->path(), timeWritten, nBytes});
        }
    }
    std::sort(vecKept.begin(), vecKept.end(), [](const SKept& a, const SKept& b) {
        return a.timeWritten != b.timeWritten ? a.timeWritten > b.timeWritten : a.path > b.path;
    });
    return vecKept;
}

}  // namespace

std::string CKeptHistories::DefaultFolder() {
#if defined(_WIN32)
    // The wide form: a user name outside the ANSI code page is common.
    const wchar_t* pszLocal = _wgetenv(L"LOCALAPPDATA");
    return pszLocal != nullptr && *pszLocal != L'\0'
               ? (fs::path(pszLocal) / "Trellow" / "History").u8string()
               : std::string();
#else
    // An unset, empty or relative value falls through to HOME, which must be absolute too. With
    // neither, the result is empty and NewPath refuses it.
    const char* pszState = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts: a relative one would follow
    // whatever folder the program was started in.
    if (pszState != nullptr && pszState[0] == '/') {
        return (fs::path(pszState) / "trellow").string();
    }
    const char* pszHome = std::getenv("HOME");
    return pszHome != nullptr && pszHome[0] == '/'
               ? (fs::path(pszHome) / ".local" / "state" / "trellow").string()
               : std::string();
#endif
}

bool CKeptHistories::NewPath(const CTimeStamp& closedAt, std::string& strPath,
                             std::string& strError) const {
    const fs::path folder = fs::u8path(m_strFolder);
    std::error_code error;
    if (m_strFolder.empty()) {
        strError = "No folder for kept histories";
        return false;
    }
    // True only when a folder was made, so the permissions of one that was there before are left
    // alone. False with error clear means it already existed, which is why error is tested
    // separately below.
    if (fs::create_directories(folder, error)) {
        // Command lines may hold secrets: others may not even list them.
        fs::permissions(folder, fs::perms::owner_all, error);
    }
    if (error) {
        strError = error.message();
        return false;
    }
    // A history closed on 18 December 2026 at 03:15:00 gets the stem "trellow-2026-12-18-031500".
    const std::string strStem =
        kNamePrefix + std::string(closedAt.Format("yyyy-MM-dd-HHmmss").m_pszText);
    // The first try has no number, the next ones end in -2 up to -999.
    for (int nTry = 1; nTry < 1000; ++nTry) {
        const std::string strName =
            strStem + (nTry == 1 ? std::string() : "-" + std::to_string(nTry)) + kNameSuffix;
        const fs::path path = folder / fs::u8path(strName);
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // name taken.
        if (!fs::exists(fs::symlink_status(path, error))) {
            strPath = path.u8string();
            return true;
        }
    }
    strError = "Too many histories kept in the same second";
    return false;
}

// Walks from the newest, adding up sizes. Files removed stay in the sum: with 300, 250 and 10 MiB
// the totals are 300, 550 and 560, so against 512 MiB the second and the third both go.
void CKeptHistories::Prune() const {
    const std::vector<SKept> vecKept = ListKept(m_strFolder);
    uintmax_t nBytes = 0;
    for (size_t nKept = 0; nKept < vecKept.size(); ++nKept) {
        nBytes += vecKept[nKept].nBytes;
        // nKept counts from 0, so the sixth file is the first past the count. The test for nKept >
        // 0 spares the newest from the byte bound.
        const bool bPastBounds = static_cast<int>(nKept) >= kKeptHistoryCount ||
                                 (nKept > 0 && nBytes > kKeptHistoryBytes);
        if (bPastBounds) {
            std::error_code error;
            // A file that cannot be removed is passed over, and the next Prune meets it again.
            fs::remove(vecKept[nKept].path, error);
        }
    }
}

std::vector<std::string> CKeptHistories::List() const {
    std::vector<std::string> vecPaths;
    for (const SKept& kept : ListKept(m_strFolder)) {
        vecPaths.push_back(kept.path.u8string());
    }
    return vecPaths;
}
