/*
 * Moves the sampling of the last allocated id to a second thread and links the two sides by two
 * eventfds, one for each direction. Watch puts its values into atomics and then writes a word; Run
 * wakes in WaitForWord, picks the values up and samples with ReadLastId, stretching its wait by
 * NextPeriod while the id stays. A changed id is told through the other eventfd, which TakeMoved
 * drains, and Run goes back to waiting for a word.
 */
#include "util/linux/LastIdWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "util/linux/Capabilities.h"
#include "util/linux/MonotonicClock.h"

CLastIdWatcher::CLastIdWatcher(int nLoadAvgFd, const SSchedule& schedule)
    : m_nLoadAvgFd(nLoadAvgFd), m_schedule(schedule) {
    m_nMovedFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_nWordFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nMovedFd < 0 || m_nWordFd < 0) {
        // Either both eventfds exist or neither, so Watch tests m_nMovedFd alone; m_nLoadAvgFd
        // stays the caller's to close.
        for (int* pFd : {&m_nMovedFd, &m_nWordFd}) {
            if (*pFd >= 0) {
                close(*pFd);
                *pFd = -1;
            }
        }
    }
}

CLastIdWatcher::~CLastIdWatcher() {
    if (m_thread.joinable()) {
        m_bStop = true;
        const uint64_t nWord = 1;
        if (write(m_nWordFd, &nWord, sizeof nWord) == sizeof nWord) {
            m_thread.join();
        } else {
            m_thread.detach();  // cannot be told; it only reads and sleeps
        }
    }
    for (const int nFd : {m_nMovedFd, m_nWordFd}) {
        if (nFd >= 0) {
            close(nFd);
        }
    }
}

bool CLastIdWatcher::Watch(uint32_t dwFromId, int64_t nPeriodNs, int64_t nMovedAtNs) {
    if (m_nMovedFd < 0 || m_nLoadAvgFd < 0) {
        return false;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CLastIdWatcher::Run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    // The values go in before the word is written, so the thread finds them in place once it has
    // read the word.
    m_dwFromId = dwFromId;
    m_nPeriodNs = nPeriodNs;
    m_nMovedAtNs = nMovedAtNs;
    m_bWatching = true;
    const uint64_t nWord = 1;
    return write(m_nWordFd, &nWord, sizeof nWord) == sizeof nWord;
}

void CLastIdWatcher::Park() {
    if (m_thread.joinable() && m_bWatching) {
        m_bWatching = false;
        const uint64_t nWord = 1;
        if (write(m_nWordFd, &nWord, sizeof nWord) != sizeof nWord) {
            // It goes on sampling, and tells a move that nobody waits for.
        }
    }
}

bool CLastIdWatcher::TakeMoved() {
    uint64_t nCount = 0;
    // The read sets the eventfd back to zero and, being non-blocking, fails at once when no move
    // was told.
    return m_nMovedFd >= 0 && read(m_nMovedFd, &nCount, sizeof nCount) == sizeof nCount;
}

bool CLastIdWatcher::WaitForWord(int64_t nTimeoutNs) const {
    pollfd word{m_nWordFd, POLLIN, 0};
    const timespec timeout = TimespecOfNs(nTimeoutNs < 0 ? 0 : nTimeoutNs);
    if (ppoll(&word, 1, nTimeoutNs < 0 ? nullptr : &timeout, nullptr) <= 0) {
        return false;
    }
    // One read takes all the words written so far: two quick calls of Watch may give one wake-up,
    // with the later values.
    uint64_t nCount = 0;
    return read(m_nWordFd, &nCount, sizeof nCount) == sizeof nCount;
}

void CLastIdWatcher::Run() {
    // Sampling needs no rights; those the caller holds stay out of here.
    DropEveryCapabilityOfThisThread();
    for (;;) {
        // Waiting for a Watch.
        while (!WaitForWord(-1) || !m_bWatching) {
            if (m_bStop) {
                return;
            }
        }
        // Sampling; a new Watch meanwhile starts over from its values.
        uint32_t dwFromId = m_dwFromId;
        int64_t nPeriodNs = m_nPeriodNs;
        for (bool bWatching = true; bWatching;) {
            if (m_bStop) {
                return;
            }
            if (WaitForWord(nPeriodNs)) {
                bWatching = m_bWatching;
                dwFromId = m_dwFromId;
                nPeriodNs = m_nPeriodNs;
                continue;
            }
            uint32_t dwId = 0;
            // Any difference is a move, a smaller id after a wrap too; a failed reading counts as
            // quiet.
            if (ReadLastId(m_nLoadAvgFd, dwId) && dwId != dwFromId) {
                const uint64_t nWord = 1;
                // If the write fails, sampling goes on and the next sample tries again.
                bWatching = write(m_nMovedFd, &nWord, sizeof nWord) != sizeof nWord;
            } else {
                nPeriodNs = NextPeriod(m_schedule, nPeriodNs, MonotonicNs() - m_nMovedAtNs);
            }
        }
    }
}

int64_t CLastIdWatcher::NextPeriod(const SSchedule& schedule, int64_t nPeriodNs, int64_t nQuietNs) {
    if (nQuietNs < schedule.nQuietNs) {
        return nPeriodNs;
    }
    // With a period of 100 and a limit of 120, 150 is cut to 120; a period already above the limit
    // drops to it.
    const int64_t nMostNs =
        nQuietNs >= schedule.nIdleNs ? schedule.nIdleSampleNs : schedule.nSlowNs;
    return std::min(nPeriodNs * 3 / 2, nMostNs);
}

bool CLastIdWatcher::ReadLastId(int nLoadAvgFd, uint32_t& dwId) {
    char szText[128];
    // Reading from offset 0 gets the current text each time; one byte is kept for the terminator.
    const ssize_t nRead = pread(nLoadAvgFd, szText, sizeof(szText) - 1, 0);
    if (nRead <= 0) {
        return false;
    }
    szText[nRead] = '\0';
    // In "0.10 0.05 0.01 1/234 5678" the last space stands before 5678.
    const char* pSpace = std::strrchr(szText, ' ');
    if (pSpace == nullptr) {
        return false;
    }
    char* pEnd = nullptr;
    const unsigned long nId = std::strtoul(pSpace + 1, &pEnd, 10);
    if (pEnd == pSpace + 1) {
        return false;
    }
    dwId = static_cast<uint32_t>(nId);
    return true;
}
