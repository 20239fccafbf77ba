#pragma once

#include <cstdint>

// The process ids the kernel handed out between two readings of the id it
// allocated last (the last field of /proc/loadavg). Ids count up to pid_max
// and then start again above the ids of early boot. The counter may also
// step back (a new PID namespace, ns_last_pid written): the window then
// starts again from the new reading instead of spanning the whole id space.
// Every range it gives holds at most the newest dwMostIds ids.
class CPidWindow {
public:
    // Ids below this are not handed out again when the counter wraps.
    static constexpr uint32_t kFirstReusedId = 300;

    struct SRange {
        uint32_t dwFirst = 0;
        uint32_t dwCount = 0;
        // Older ids were allocated as well and are left out (more than
        // dwMostIds, or a counter that stepped back).
        bool bCut = false;
    };

    CPidWindow(uint32_t dwPidMax, uint32_t dwLastId, uint32_t dwMostIds);

    // The ids allocated since the previous reading, up to dwLastId; walk
    // them with Next from dwFirst.
    SRange Advance(uint32_t dwLastId);
    // The id after dwId, across the wrap.
    uint32_t Next(uint32_t dwId) const;

    uint32_t LastId() const { return m_dwLastId; }

private:
    uint32_t m_dwPidMax;
    uint32_t m_dwLastId;
    uint32_t m_dwMostIds;
};
