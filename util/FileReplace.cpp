#include "util/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <string>

FILE* CreateTempBeside(const char* pszTarget, CPlainStr& strTempPath) {
    // With the process id in the name, neither another process saving now
    // nor the leftovers of one that died while saving take this one's names.
    static std::atomic<unsigned> s_nCounter{0};
    const std::string strStem =
        std::string(pszTarget) + ".tmp-" + std::to_string(CurrentProcessId()) + "-";
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        const std::string strName = strStem + std::to_string(s_nCounter++);
        FILE* pFile = CreateNewFile(strName.c_str());
        if (pFile != nullptr) {
            strTempPath.Assign(strName.c_str());
            return pFile;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}
