#pragma once

#include <time.h>

#include <cstdlib>
#include <string>

// Runs the test body under a fixed time zone (POSIX rules, no zone files
// needed), restoring the previous one afterwards.
class CTimeZone {
public:
    explicit CTimeZone(const char* pszZone) {
        const char* pszOld = std::getenv("TZ");
        m_bHadOld = pszOld != nullptr;
        m_strOld = m_bHadOld ? pszOld : "";
        setenv("TZ", pszZone, 1);
        tzset();
    }
    ~CTimeZone() {
        if (m_bHadOld) {
            setenv("TZ", m_strOld.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    CTimeZone(const CTimeZone&) = delete;
    CTimeZone& operator=(const CTimeZone&) = delete;

private:
    bool m_bHadOld = false;
    std::string m_strOld;
};

// Central European time, with its summer time.
constexpr const char* kParis = "CET-1CEST,M3.5.0,M10.5.0/3";
