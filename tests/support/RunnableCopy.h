#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/NobodyUser.h"
#include "support/ScratchDir.h"

// A copy of a program that another user can run. The build tree may sit in
// a folder that only its owner may enter (a home folder of mode 0700), so a
// test that runs a program of the build as another user runs this copy, in
// a scratch folder of the system's temporary folder (mode 0755).
class CRunnableCopy {
public:
    CRunnableCopy(const std::string& strProgram, uid_t uid, gid_t gid) {
        const std::filesystem::path target =
            m_dir.Root() / std::filesystem::path(strProgram).filename();
        std::error_code error;
        std::filesystem::copy_file(strProgram, target, error);
        if (error) {
            m_strProblem = "cannot copy " + strProgram + ": " + error.message();
            return;
        }
        std::filesystem::permissions(
            target,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec,
            error);
        const std::string strPath = target.string();
        if (error || RunAsUser(uid, gid, [&strPath] {
                         return access(strPath.c_str(), X_OK) == 0 ? 0 : 1;
                     }) != 0) {
            m_strProblem = "user " + std::to_string(uid) + " cannot run a copy of the program in " +
                           m_dir.Root().string() + " (a temporary folder mounted noexec?)";
            return;
        }
        m_strPath = strPath;
    }

    // The copy's path; empty when it could not be made runnable.
    const std::string& Path() const { return m_strPath; }
    // Why there is no copy, for the test's skip message.
    const std::string& Problem() const { return m_strProblem; }

private:
    CScratchDir m_dir;
    std::string m_strPath;
    std::string m_strProblem;
};
