/*
 * Carries the platform-independent half of a file replacement: it guards the order of Begin, File
 * and Commit around one state object, and leaves the file system work to BeginReplace and
 * CommitReplace. Apart from that, it turns error codes into text and builds and recognises
 * temporary file names, where the builder and the parser must agree on the form.
 */
#include "util/FileReplace.h"

#include <cerrno>
#include <cstring>

#include "util/TerminalText.h"

namespace {

const char kTempMarker[] = ".tmp-";

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

CFileReplace::CFileReplace() = default;
CFileReplace::~CFileReplace() = default;

bool CFileReplace::Begin(const char* pszPath, int& nError, ETempKind eKind) {
    // Drops a replacement still under way before the new path is even checked, so a Begin that
    // fails also ends the earlier one.
    m_pState.reset();
    m_strRefusedFolder.clear();
    if (pszPath == nullptr || *pszPath == '\0') {
        nError = ENOENT;
        return false;
    }
    return BeginReplace(pszPath, nError, eKind);
}

FILE* CFileReplace::File() const {
    return m_pState != nullptr ? m_pState->pFile : nullptr;
}

const std::string& CFileReplace::TempName() const {
    static const std::string s_strNone;
    return m_pState != nullptr ? m_pState->strTemp : s_strNone;
}

bool CFileReplace::Commit(int& nError) {
    if (m_pState == nullptr || m_pState->pFile == nullptr) {
        nError = EINVAL;
        return false;
    }
    const bool bCommitted = CommitReplace(nError);
    // The state goes on failure too, so a second Commit gets EINVAL and a retry has to start with
    // Begin.
    m_pState.reset();
    return bCommitted;
}

std::string DescribeFileError(int nError, const std::string& strFolder) {
    switch (nError) {
        case kErrorForeignLink:
            return "it is a symbolic link that another user made in a shared folder; "
                   "not followed";
        case kErrorForeignFile:
            return "it is a file that another user owns in a shared folder; not replaced";
        case kErrorUnsafeFolder:
            return "its path goes through the folder '" + EscapeForTerminal(strFolder) +
                   "', which another user owns or may write to; not used as root";
        default:
            return strerror(nError);
    }
}

std::string MakeTempFileName(const std::string& strTargetName, unsigned long nProcessId,
                             uint64_t nRandom) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strName = strTargetName + kTempMarker + std::to_string(nProcessId) + "-";
    // Goes from the highest four bits to the lowest and keeps leading zeros: target data.csv,
    // process 42 and random value 31 give data.csv.tmp-42-000000000000001f.
    for (int nShift = 60; nShift >= 0; nShift -= 4) {
        strName += kDigits[(nRandom >> nShift) & 0x0F];
    }
    return strName;
}

bool ParseTempFileName(const std::string& strName, const std::string& strTargetName,
                       unsigned long& nProcessId) {
    const std::string strStem = strTargetName + kTempMarker;
    if (strName.size() <= strStem.size() || strName.compare(0, strStem.size(), strStem) != 0) {
        return false;
    }
    size_t nPos = strStem.size();
    uint64_t nId = 0;
    const size_t nIdStart = nPos;
    while (nPos < strName.size() && strName[nPos] >= '0' && strName[nPos] <= '9') {
        nId = nId * 10 + static_cast<uint64_t>(strName[nPos] - '0');
        // Checked after each digit, so nId is below 2^32 before the next multiplication and the
        // 64-bit value cannot wrap.
        if (nId > 0xFFFFFFFFu) {
            return false;  // no process id is that large
        }
        ++nPos;
    }
    // Needs at least one digit, then a hyphen, then at least one more character.
    if (nPos == nIdStart || nPos >= strName.size() || strName[nPos] != '-' ||
        nPos + 1 == strName.size()) {
        return false;
    }
    for (++nPos; nPos < strName.size(); ++nPos) {
        if (!IsHexDigit(strName[nPos])) {
            return false;
        }
    }
    // Set only once the whole name has matched; on false the caller's value is untouched.
    nProcessId = static_cast<unsigned long>(nId);
    return true;
}
