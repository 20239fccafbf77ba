#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// A fresh, empty folder under the system's temporary folder, deleted with
// everything in it when the object goes away.
class CScratchDir {
public:
    CScratchDir() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int nAttempt = 0;; ++nAttempt) {
            std::filesystem::path candidate = base / ("trellow-test-" + std::to_string(random()) +
                                                      "-" + std::to_string(nAttempt));
            if (std::filesystem::create_directory(candidate)) {
                m_root = candidate;
                // Whatever the umask: a folder others may write to is one
                // that a save as root refuses.
                std::filesystem::permissions(m_root, std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::group_exec |
                                                         std::filesystem::perms::others_read |
                                                         std::filesystem::perms::others_exec);
                return;
            }
        }
    }
    ~CScratchDir() {
        std::error_code error;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_root, error);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    // The path of a file in the folder, as an 8-bit text.
    std::string Path(const std::string& strName) const { return (m_root / strName).string(); }
    // The names in the folder, sorted.
    std::string Listing() const {
        std::string strNames;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& strName : names) {
            strNames += strName + "\n";
        }
        return strNames;
    }

private:
    std::filesystem::path m_root;
};

// The whole content of a file, or "<missing>" when it cannot be opened.
inline std::string ReadFileBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& strPath, const std::string& strBytes) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}
