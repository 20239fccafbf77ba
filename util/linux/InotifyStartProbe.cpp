#include "util/linux/InotifyStartProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/linux/MonotonicClock.h"
#include "util/linux/ProcFile.h"

namespace {

// A probe stops looking after this long; the poll finds the rest.
constexpr int64_t kMostProbeNs = 20000000;
// How many look-ups go between two readings of the clock.
constexpr uint32_t kLookUpsPerClockRead = 64;

// Reads the start of a small /proc file as text, NUL-terminated; false when
// nothing was read.
template <size_t N>
bool ReadProcText(int nDirFd, const char* pszPath, char (&szText)[N]) {
    const ssize_t nRead = ReadProcFile(nDirFd, pszPath, szText, N - 1);
    szText[nRead > 0 ? nRead : 0] = '\0';
    return nRead > 0;
}

// True when id names a live process, not one of its other threads; its
// real user then goes to uid.
bool IsProcess(int nProcFd, uint32_t dwId, uid_t& uid) {
    char szPath[32];
    std::snprintf(szPath, sizeof(szPath), "%u/status", dwId);
    // Tgid and Uid come early in the file, after a name of 64 bytes at most.
    char szStatus[512];
    if (!ReadProcText(nProcFd, szPath, szStatus)) {
        return false;
    }
    const char* pTgid = std::strstr(szStatus, "\nTgid:");
    if (pTgid == nullptr || std::strtoul(pTgid + 6, nullptr, 10) != dwId) {
        return false;
    }
    const char* pUid = std::strstr(szStatus, "\nUid:");
    uid = pUid == nullptr ? static_cast<uid_t>(-1)
                          : static_cast<uid_t>(std::strtoul(pUid + 5, nullptr, 10));
    return true;
}

void AddIfFolder(std::vector<std::string>& vecFolders, const std::string& strPath) {
    if (!strPath.empty() &&
        std::find(vecFolders.begin(), vecFolders.end(), strPath) == vecFolders.end()) {
        DIR* pDir = opendir(strPath.c_str());
        if (pDir != nullptr) {
            closedir(pDir);
            vecFolders.push_back(strPath);
        }
    }
}

// The multiarch library folders under base (x86_64-linux-gnu and the like).
void AddMultiarchFolders(std::vector<std::string>& vecFolders, const std::string& strBase) {
    DIR* pDir = opendir(strBase.c_str());
    if (pDir == nullptr) {
        return;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        if (std::strstr(pEntry->d_name, "-linux-") != nullptr) {
            AddIfFolder(vecFolders, strBase + "/" + pEntry->d_name);
        }
    }
    closedir(pDir);
}

}  // namespace

CInotifyStartProbe::SFolders CInotifyStartProbe::DefaultFolders() {
    SFolders folders;
    if (const char* pszPath = std::getenv("PATH")) {
        const std::string strPath = pszPath;
        size_t nBegin = 0;
        for (;;) {
            const size_t nEnd = strPath.find(':', nBegin);
            const std::string strFolder = strPath.substr(nBegin, nEnd - nBegin);
            // Only absolute folders: a relative one changes with the
            // working directory of each program.
            if (!strFolder.empty() && strFolder[0] == '/') {
                AddIfFolder(folders.vecPrograms, strFolder);
            }
            if (nEnd == std::string::npos) {
                break;
            }
            nBegin = nEnd + 1;
        }
    }
    AddIfFolder(folders.vecPrograms, "/usr/libexec");
    AddIfFolder(folders.vecLoaded, "/etc");
    for (const char* pszBase : {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib"}) {
        AddIfFolder(folders.vecLoaded, pszBase);
        AddMultiarchFolders(folders.vecLoaded, pszBase);
    }
    return folders;
}

CInotifyStartProbe::CInotifyStartProbe(const SFolders& folders) {
    m_nProcFd = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_nLoadAvgFd = openat(m_nProcFd, "loadavg", O_RDONLY | O_CLOEXEC);
    char szPidMax[32];
    ReadProcText(m_nProcFd, "sys/kernel/pid_max", szPidMax);
    const auto dwPidMax = static_cast<uint32_t>(std::strtoul(szPidMax, nullptr, 10));
    m_nInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_nTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    uint32_t dwLastId = 0;
    if (m_nProcFd < 0 || dwPidMax == 0 || m_nInotifyFd < 0 || m_nTimerFd < 0 ||
        !CLastIdWatcher::ReadLastId(m_nLoadAvgFd, dwLastId)) {
        return;
    }
    m_window = CPidWindow(dwPidMax, dwLastId, kMostIdsPerProbe);
    m_nSampleAtNs = MonotonicNs();
    m_uidSelf = getuid();
    // The same folder under two names (/lib and /usr/lib on a merged /usr)
    // gives the same watch back; counting it twice does no harm.
    for (const std::string& strFolder : folders.vecPrograms) {
        const int nWatch = inotify_add_watch(m_nInotifyFd, strFolder.c_str(), IN_OPEN | IN_ONLYDIR);
        if (nWatch >= 0) {
            m_vecProgramWatches.push_back(nWatch);
            ++m_nWatches;
        }
    }
    for (const std::string& strFolder : folders.vecLoaded) {
        if (inotify_add_watch(m_nInotifyFd, strFolder.c_str(), IN_OPEN | IN_ONLYDIR) >= 0) {
            ++m_nWatches;
        }
    }
    if (m_nWatches == 0) {
        return;
    }
    const int nEpollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_nTimerFd;
    epoll_event oneShot{};
    oneShot.events = EPOLLIN | EPOLLONESHOT;
    oneShot.data.fd = m_nInotifyFd;
    if (nEpollFd < 0 || epoll_ctl(nEpollFd, EPOLL_CTL_ADD, m_nInotifyFd, &oneShot) != 0 ||
        epoll_ctl(nEpollFd, EPOLL_CTL_ADD, m_nTimerFd, &event) != 0) {
        if (nEpollFd >= 0) {
            close(nEpollFd);
        }
        return;
    }
    m_nEpollFd = nEpollFd;
    auto pIdleWatch = std::make_unique<CLastIdWatcher>(m_nLoadAvgFd, kSchedule);
    event.data.fd = pIdleWatch->ReadyFd();
    if (pIdleWatch->ReadyFd() >= 0 &&
        epoll_ctl(nEpollFd, EPOLL_CTL_ADD, event.data.fd, &event) == 0) {
        m_pIdleWatch = std::move(pIdleWatch);
    }
    ArmTimer();
}

CInotifyStartProbe::~CInotifyStartProbe() {
    m_pIdleWatch.reset();  // its thread reads /proc/loadavg
    for (const int nFd : {m_nEpollFd, m_nTimerFd, m_nInotifyFd, m_nLoadAvgFd, m_nProcFd}) {
        if (nFd >= 0) {
            close(nFd);
        }
    }
}

bool CInotifyStartProbe::DrainInotify() {
    alignas(inotify_event) char buffer[16 * 1024];
    constexpr ssize_t kFull =
        static_cast<ssize_t>(sizeof(buffer) - sizeof(inotify_event) - NAME_MAX - 1);
    bool bProgramFolder = false;
    ssize_t nRead;
    // A read that did not fill the buffer took everything there was.
    do {
        nRead = read(m_nInotifyFd, buffer, sizeof(buffer));
        for (ssize_t nAt = 0; nAt + static_cast<ssize_t>(sizeof(inotify_event)) <= nRead;) {
            inotify_event event;
            std::memcpy(&event, buffer + nAt, sizeof(event));
            bProgramFolder =
                bProgramFolder || std::find(m_vecProgramWatches.begin(), m_vecProgramWatches.end(),
                                            event.wd) != m_vecProgramWatches.end();
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    } while (nRead > kFull);
    return bProgramFolder;
}

void CInotifyStartProbe::ReadReady(std::vector<SProcessEvent>& vecEvents) {
    if (m_nEpollFd < 0) {
        return;
    }
    // Taking the ready descriptors from the set is what consumes the
    // inotify descriptor's one shot.
    epoll_event ready[2];
    const int nReady = epoll_wait(m_nEpollFd, ready, 2, 0);
    bool bOpened = false;
    bool bIdleMoved = false;
    for (int i = 0; i < nReady; ++i) {
        if (ready[i].data.fd == m_nInotifyFd) {
            bOpened = true;
        } else if (m_pIdleWatch != nullptr && ready[i].data.fd == m_pIdleWatch->ReadyFd()) {
            bIdleMoved = m_pIdleWatch->TakeMoved();
        } else {
            uint64_t nExpirations = 0;
            if (read(m_nTimerFd, &nExpirations, sizeof(nExpirations)) > 0) {
                m_nArmedAtNs = 0;  // a one-shot timer that fired is disarmed
            }
        }
    }
    const int64_t nNowNs = MonotonicNs();
    if (bIdleMoved) {
        m_nSampleAtNs = nNowNs;
    }
    // The first open after a probe asks for the next one; the opens that
    // follow until then change nothing (that probe covers them), so the
    // inotify descriptor stays out of the set meanwhile instead of waking
    // the program for each.
    if (bOpened) {
        const bool bProgramFolder = DrainInotify();
        m_bProgramOpened = m_bProgramOpened || bProgramFolder;
        m_bListening = false;
        const int64_t nSettleNs = bProgramFolder ? kSettleNs : 0;
        if (m_nProbeAtNs == 0) {
            m_nProbeAtNs = std::max(nNowNs + nSettleNs, m_nLastProbeNs + kProbeSpacingNs);
        }
    }
    if (m_nSampleAtNs <= nNowNs) {
        Sample(nNowNs);
    }
    const bool bProbeDue = m_nProbeAtNs != 0 && m_nProbeAtNs <= nNowNs;
    const bool bFollowUpDue = m_nFollowUpAtNs != 0 && m_nFollowUpAtNs <= nNowNs;
    const bool bRecheckDue = !m_vecRecent.empty() && nNowNs - m_nLastRecheckNs >= kRecheckNs;
    if (bFollowUpDue) {
        m_nFollowUpAtNs = 0;
    }
    if (bProbeDue) {
        m_nProbeAtNs = 0;
    }
    if (bProbeDue && !m_bListening) {
        m_bProgramOpened = DrainInotify() || m_bProgramOpened;
        epoll_event oneShot{};
        oneShot.events = EPOLLIN | EPOLLONESHOT;
        oneShot.data.fd = m_nInotifyFd;
        m_bListening = epoll_ctl(m_nEpollFd, EPOLL_CTL_MOD, m_nInotifyFd, &oneShot) == 0;
    }
    if (bProbeDue || bFollowUpDue || bRecheckDue) {
        Probe(nNowNs, bProbeDue || bFollowUpDue, vecEvents);
    }
    ArmTimer();
}

void CInotifyStartProbe::Sample(int64_t nNowNs) {
    uint32_t dwLastId = 0;
    const bool bRead = CLastIdWatcher::ReadLastId(m_nLoadAvgFd, dwLastId);
    const bool bMoved = bRead && dwLastId != m_window.LastId();
    if (bMoved) {
        m_nLastMovedNs = nNowNs;
        m_nSamplePeriodNs = kFastSampleNs;
        // Most often a fork whose exec follows at once: the probe waits for
        // the exec, so that the process shows its own program.
        if (m_nProbeAtNs == 0) {
            m_nProbeAtNs = std::max(nNowNs + kSettleNs, m_nLastProbeNs + kProbeSpacingNs);
        }
    } else {
        m_nSamplePeriodNs =
            CLastIdWatcher::NextPeriod(kSchedule, m_nSamplePeriodNs, nNowNs - m_nLastMovedNs);
    }
    m_nSampleAtNs = nNowNs + m_nSamplePeriodNs;
    // With no process left to look at again, the watcher's thread samples,
    // for less than a wake-up of the event loop, which wakes once the id
    // moves.
    if (bRead && !bMoved && !HasRecentToRecheck(nNowNs) && m_pIdleWatch != nullptr &&
        m_pIdleWatch->Watch(dwLastId, m_nSamplePeriodNs, m_nLastMovedNs)) {
        m_nSampleAtNs = kNever;
    }
}

bool CInotifyStartProbe::HasRecentToRecheck(int64_t nNowNs) const {
    return std::any_of(m_vecRecent.begin(), m_vecRecent.end(), [nNowNs](const SRecent& recent) {
        return nNowNs - recent.nSeenNs < (recent.bOwn ? kRecentNs : kRecentOthersNs);
    });
}

void CInotifyStartProbe::Probe(int64_t nNowNs, bool bNewIds,
                               std::vector<SProcessEvent>& vecEvents) {
    // Again the recent ones, whose exec may have completed since.
    m_vecRecent.erase(std::remove_if(m_vecRecent.begin(), m_vecRecent.end(),
                                     [nNowNs](const SRecent& recent) {
                                         return nNowNs - recent.nSeenNs >=
                                                (recent.bOwn ? kRecentNs : kRecentOthersNs);
                                     }),
                      m_vecRecent.end());
    // A probe asked for by an open or a new id may be what an exec of one of
    // them (setpriv's, su's) caused: every one is reported then; the
    // rechecks between spare the others' costlier look-ups.
    for (SRecent& recent : m_vecRecent) {
        if (bNewIds || recent.bOwn || nNowNs - recent.nReportedNs >= kRecheckOthersNs) {
            recent.nReportedNs = nNowNs;
            vecEvents.push_back({SProcessEvent::kStarted, recent.dwProcessId});
        }
    }
    m_nLastRecheckNs = nNowNs;
    if (!bNewIds) {
        return;
    }
    m_nLastProbeNs = nNowNs;

    uint32_t dwLastId = 0;
    if (!CLastIdWatcher::ReadLastId(m_nLoadAvgFd, dwLastId)) {
        return;
    }
    const CPidWindow::SRange range = m_window.Advance(dwLastId);
    m_bUncovered = m_bUncovered || range.bCut;
    bool bFound = false;
    uint32_t dwId = range.dwFirst;
    for (uint32_t i = 0; i < range.dwCount; ++i, dwId = m_window.Next(dwId)) {
        if (i % kLookUpsPerClockRead == kLookUpsPerClockRead - 1 &&
            MonotonicNs() - nNowNs > kMostProbeNs) {
            m_bUncovered = true;
            break;
        }
        uid_t uid = 0;
        if (IsProcess(m_nProcFd, dwId, uid)) {
            vecEvents.push_back({SProcessEvent::kStarted, dwId});
            // Another user's process costs more to look at again (its exe
            // link is refused), and is looked at again only briefly: long
            // enough for a program that drops to this user (su, setpriv).
            m_vecRecent.push_back({dwId, nNowNs, uid == m_uidSelf, nNowNs});
            bFound = true;
        }
    }
    if (m_vecRecent.size() > kMostRecent) {
        m_vecRecent.erase(
            m_vecRecent.begin(),
            m_vecRecent.begin() + static_cast<std::ptrdiff_t>(m_vecRecent.size() - kMostRecent));
    }
    if (bFound && m_nFollowUpAtNs == 0) {
        m_nFollowUpAtNs = nNowNs + kFollowUpNs;
    }
    // The processes found are looked at again at the samples: the event
    // loop samples again.
    if (bFound && m_nSampleAtNs == kNever) {
        m_pIdleWatch->Park();
        m_nSampleAtNs = nNowNs + std::min(m_nSamplePeriodNs, kRecheckNs);
    }
    // An exec opens its program: with no process found recently, one that
    // was running already did (a shell's exec), or a program file was read.
    m_bUncovered = m_bUncovered || (m_bProgramOpened && m_vecRecent.empty());
    m_bProgramOpened = false;
}

bool CInotifyStartProbe::TakeEveryIdSeen() {
    const bool bEverySeen = !m_bUncovered;
    m_bUncovered = false;
    return bEverySeen;
}

void CInotifyStartProbe::ForgetProcess(uint32_t dwProcessId) {
    const auto it = std::find_if(
        m_vecRecent.begin(), m_vecRecent.end(),
        [dwProcessId](const SRecent& recent) { return recent.dwProcessId == dwProcessId; });
    if (it != m_vecRecent.end()) {
        m_vecRecent.erase(it);
    }
}

void CInotifyStartProbe::ArmTimer() {
    int64_t nAtNs = m_nSampleAtNs;
    for (const int64_t nDueNs : {m_nProbeAtNs, m_nFollowUpAtNs}) {
        if (nDueNs != 0 && nDueNs < nAtNs) {
            nAtNs = nDueNs;
        }
    }
    if (nAtNs == m_nArmedAtNs) {
        return;
    }
    m_nArmedAtNs = nAtNs;
    itimerspec timer{};  // all zero: disarmed
    if (nAtNs != kNever) {
        timer.it_value = TimespecOfNs(nAtNs);
    }
    timerfd_settime(m_nTimerFd, TFD_TIMER_ABSTIME, &timer, nullptr);
}
