#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// The names of user ids from the system's user database, each asked once
// and kept.
class CUserNames {
public:
    // Empty when the id has no name.
    const std::string& Name(uint32_t dwUserId);

private:
    std::unordered_map<uint32_t, std::string> m_mapNames;
};
