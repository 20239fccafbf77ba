#pragma once

#include <cstdint>
#include <string>

// One process of a snapshot: the full path of its executable, or its bare
// image name where the path could not be read, and its id.
class CProcessInfo {
public:
    CProcessInfo() : m_dwProcessId(0) {}
    CProcessInfo(std::string strName, uint32_t dwProcessId)
        : m_strName(std::move(strName)), m_dwProcessId(dwProcessId) {}

    std::string m_strName;
    uint32_t m_dwProcessId;
};
