/*
 * Looks up the name of a user id in the user database and keeps the answer, an empty one included,
 * so an unknown id is not asked for again.
 */
#include "util/linux/UserNames.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

const std::string& CUserNames::Name(uint32_t dwUserId) {
    const auto it = m_mapNames.find(dwUserId);
    if (it != m_mapNames.end()) {
        return it->second;
    }
    std::string strName;
    long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size; 1024 is then the start.
    std::vector<char> vecBuffer(nSize > 0 ? static_cast<size_t>(nSize) : 1024);
    passwd entry{};
    passwd* pEntry = nullptr;
    for (;;) {
        const int nError = getpwuid_r(static_cast<uid_t>(dwUserId), &entry, vecBuffer.data(),
                                      vecBuffer.size(), &pEntry);
        // Doubles a buffer that was too small until it reaches 1 MiB; from 1024 bytes that takes
        // ten steps. After that the name stays empty.
        if (nError == ERANGE && vecBuffer.size() < (1u << 20)) {
            vecBuffer.resize(vecBuffer.size() * 2);
            continue;
        }
        break;
    }
    if (pEntry != nullptr && pEntry->pw_name != nullptr) {
        // pw_name points into vecBuffer, so it is copied before the buffer goes.
        strName = pEntry->pw_name;
    }
    // References to an unordered_map's elements survive a rehash, so the one returned stays valid
    // as more names are added.
    return m_mapNames.emplace(dwUserId, std::move(strName)).first->second;
}
