#include "util/linux/PidWindow.h"

#include <algorithm>

CPidWindow::CPidWindow(uint32_t dwPidMax, uint32_t dwLastId, uint32_t dwMostIds)
    : m_dwPidMax(std::max(dwPidMax, kFirstReusedId + 1)),
      m_dwLastId(dwLastId),
      m_dwMostIds(std::max<uint32_t>(dwMostIds, 1)) {}

uint32_t CPidWindow::Next(uint32_t dwId) const {
    return dwId + 1 >= m_dwPidMax ? kFirstReusedId : dwId + 1;
}

CPidWindow::SRange CPidWindow::Advance(uint32_t dwLastId) {
    const uint32_t dwPrevious = m_dwLastId;
    m_dwLastId = dwLastId;
    if (dwLastId >= m_dwPidMax) {
        // pid_max was raised since it was read.
        m_dwPidMax = dwLastId + 1;
    }
    SRange range;
    if (dwLastId == dwPrevious) {
        return range;
    }
    if (dwLastId > dwPrevious) {
        range.bCut = dwLastId - dwPrevious > m_dwMostIds;
        range.dwCount = std::min(dwLastId - dwPrevious, m_dwMostIds);
        range.dwFirst = dwLastId - range.dwCount + 1;
        return range;
    }
    if (dwLastId < kFirstReusedId || dwPrevious >= m_dwPidMax) {
        // Stepped back below where a wrap starts again: a new window, of
        // the ids up to the new reading.
        range.bCut = true;
        range.dwCount = std::min(dwLastId, m_dwMostIds);
        range.dwFirst = dwLastId - range.dwCount + 1;
        return range;
    }
    // A wrap: the ids after the previous reading up to pid_max, then those
    // from kFirstReusedId on; the newest of them.
    const uint32_t dwAfterWrap = dwLastId - kFirstReusedId + 1;
    const uint32_t dwBeforeWrap = m_dwPidMax - 1 - dwPrevious;
    if (dwAfterWrap >= m_dwMostIds) {
        range.bCut = dwAfterWrap > m_dwMostIds || dwBeforeWrap > 0;
        range.dwCount = m_dwMostIds;
        range.dwFirst = dwLastId - m_dwMostIds + 1;
        return range;
    }
    const uint32_t dwTail = std::min(dwBeforeWrap, m_dwMostIds - dwAfterWrap);
    range.bCut = dwTail < dwBeforeWrap;
    range.dwCount = dwAfterWrap + dwTail;
    range.dwFirst = dwTail == 0 ? kFirstReusedId : m_dwPidMax - dwTail;
    return range;
}
