#include "util/linux/ProcfsDetails.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "util/linux/MonotonicClock.h"
#include "util/linux/ProcFile.h"

namespace {

constexpr char kDeletedSuffix[] = " (deleted)";
constexpr size_t kDeletedSuffixLength = sizeof(kDeletedSuffix) - 1;
// A task flag of /proc/PID/stat: the process is ending.
constexpr uint32_t kFlagExiting = 0x00000004;
// The kernel keeps command names of up to 15 bytes.
constexpr size_t kCommandNameMax = 15;

// When the machine booted, in milliseconds since 1970 UTC: the real-time
// clock less the time since boot, read together.
int64_t BootTimeMs() {
    timespec real{};
    timespec boot{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t nRealMs = static_cast<int64_t>(real.tv_sec) * 1000 + real.tv_nsec / 1000000;
    const int64_t nBootMs = static_cast<int64_t>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    return nRealMs - nBootMs;
}

void SleepNs(int64_t nNs) {
    timespec pause = TimespecOfNs(nNs);
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

CProcfsDetails::CProcfsDetails(const std::string& strProcRoot, PauseFn fnPause, ClockFn fnNow)
    : m_nProcFd(open(strProcRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      m_fnPause(fnPause ? std::move(fnPause) : PauseFn(SleepNs)),
      m_fnNow(fnNow ? std::move(fnNow) : ClockFn(MonotonicNs)),
      m_nArgsWaitCountedAtNs(m_fnNow()),
      m_strLink(PATH_MAX, '\0') {}

CProcfsDetails::~CProcfsDetails() {
    if (m_nProcFd >= 0) {
        close(m_nProcFd);
    }
}

void CProcfsDetails::Read(uint32_t dwProcessId, const std::string& strName,
                          const SDetailsRequest& request, SProcessDetails& details) {
    details.Clear();
    if (m_nProcFd < 0) {
        return;
    }
    char szId[16];
    std::snprintf(szId, sizeof szId, "%u", static_cast<unsigned>(dwProcessId));
    // The command line first: it goes with the process's memory at its exit,
    // while the rest stays readable until the parent reaps it.
    m_bStatRead = false;
    ReadArgs(szId, details);
    // The owner of /proc/PID is the process's effective user, always (the
    // kernel makes only its files root's for a process that may not be
    // dumped): one stat of the folder instead of a read of status.
    struct stat folder {};
    if (fstatat(m_nProcFd, szId, &folder, 0) != 0) {
        details.Clear();  // gone
        return;
    }
    details.bHasUser = true;
    details.dwUserId = static_cast<uint32_t>(folder.st_uid);
    details.strUserName = UserName(details.dwUserId);
    if ((!request.bParentKnown || request.bStartedAt) && !m_bStatRead) {
        m_bStatRead = ReadStat(szId);
    }
    if (m_bStatRead) {
        details.bHasParent = true;
        details.dwParentId = m_stat.m_dwParentId;
        // An ended process has given its command line back: what was read
        // is not its command line.
        if (m_stat.HasEnded()) {
            details.bHasArgs = false;
            details.bArgsCut = false;
            details.strArgs.clear();
        }
        if (request.bStartedAt) {
            SetStartedAt(details);
        }
    }
    bool bOtherProgram = false;
    details.eNameSource = JudgeName(szId, strName, details, bOtherProgram);
    if (bOtherProgram) {
        // The process has run another program since it was named: this
        // command line is not the one of the named program.
        details.bHasArgs = false;
        details.bArgsCut = false;
        details.strArgs.clear();
    }
}

const std::string& CProcfsDetails::UserName(uint32_t dwUserId) {
    return m_userNames.Name(dwUserId);
}

void CProcfsDetails::ReadArgs(const char* pszId, SProcessDetails& details) {
    char szPath[32];
    std::snprintf(szPath, sizeof szPath, "%s/cmdline", pszId);
    // One byte more than is kept tells a line that was cut.
    details.strArgs.resize(SProcessDetails::kMaxArgsBytes + 1);
    ssize_t nRead = ReadProcFile(m_nProcFd, szPath, details.strArgs.data(), details.strArgs.size());
    // Nothing at all from a live process: an exec under way (its new
    // program mapped, its arguments not yet). Even an empty argv reads as
    // one empty argument since Linux 5.18.
    if (nRead == 0 && MayBeInExec(pszId)) {
        const int64_t nMostNs = ArgsWaitAllowed();
        int64_t nPauseNs = kFirstArgsPauseNs;
        for (int64_t nWaitedNs = 0; nRead == 0 && nWaitedNs < nMostNs;) {
            const int64_t nThisNs = std::min(nPauseNs, nMostNs - nWaitedNs);
            m_fnPause(nThisNs);
            nWaitedNs += nThisNs;
            m_nArgsWaitLeftNs -= nThisNs;
            nPauseNs = std::min(nPauseNs * 2, kLongestArgsPauseNs);
            nRead = ReadProcFile(m_nProcFd, szPath, details.strArgs.data(), details.strArgs.size());
            if (nRead == 0 && !MayBeInExec(pszId)) {
                break;
            }
        }
    }
    // Still nothing: a process ending, or one stuck in its exec; not known,
    // not guessed.
    if (nRead <= 0) {
        details.strArgs.clear();
        return;
    }
    const auto nLength = static_cast<size_t>(nRead);
    details.bHasArgs = true;
    details.bArgsCut = nLength > SProcessDetails::kMaxArgsBytes;
    details.strArgs.resize(details.bArgsCut ? SProcessDetails::kMaxArgsBytes : nLength);
}

int64_t CProcfsDetails::ArgsWaitAllowed() {
    const int64_t nNowNs = m_fnNow();
    const int64_t nGoneNs = std::max<int64_t>(nNowNs - m_nArgsWaitCountedAtNs, 0);
    m_nArgsWaitCountedAtNs = nNowNs;
    // Refilled in proportion, in steps that cannot overflow.
    const int64_t nRefillNs = nGoneNs >= kArgsWaitRefillNs
                                  ? kMostArgsWaitNs
                                  : nGoneNs * kMostArgsWaitNs / kArgsWaitRefillNs;
    m_nArgsWaitLeftNs = std::min(m_nArgsWaitLeftNs + nRefillNs, kMostArgsWaitNs);
    return std::max<int64_t>(m_nArgsWaitLeftNs, 0);
}

bool CProcfsDetails::ReadStat(const char* pszId) {
    char szPath[32];
    std::snprintf(szPath, sizeof szPath, "%s/stat", pszId);
    char szStat[kProcStatMaxBytes];
    const ssize_t nRead = ReadProcFile(m_nProcFd, szPath, szStat, sizeof szStat);
    return nRead > 0 && ParseProcStat(szStat, static_cast<size_t>(nRead), m_stat);
}

bool CProcfsDetails::MayBeInExec(const char* pszId) {
    m_bStatRead = ReadStat(pszId);
    return m_bStatRead && !m_stat.IsKernelThread() && !m_stat.HasEnded() &&
           (m_stat.m_dwFlags & kFlagExiting) == 0;
}

void CProcfsDetails::SetStartedAt(SProcessDetails& details) const {
    const long nTicksPerSecond = sysconf(_SC_CLK_TCK);
    if (m_stat.m_nStartTime == 0 || nTicksPerSecond <= 0) {
        return;
    }
    details.bHasStartedAt = true;
    details.nStartedAtMs =
        BootTimeMs() +
        static_cast<int64_t>(m_stat.m_nStartTime * 1000 / static_cast<uint64_t>(nTicksPerSecond));
}

ENameSource CProcfsDetails::JudgeName(const char* pszId, const std::string& strName,
                                      const SProcessDetails& details, bool& bOtherProgram) {
    char szPath[32];
    std::snprintf(szPath, sizeof szPath, "%s/exe", pszId);
    const ssize_t nLink = readlinkat(m_nProcFd, szPath, m_strLink.data(), m_strLink.size());
    if (nLink > 0) {
        std::string_view link(m_strLink.data(), static_cast<size_t>(nLink));
        if (link.size() > kDeletedSuffixLength &&
            link.substr(link.size() - kDeletedSuffixLength) == kDeletedSuffix) {
            link.remove_suffix(kDeletedSuffixLength);
        }
        if (link == strName) {
            return ENameSource::kExe;
        }
        bOtherProgram = true;
        return ENameSource::kUnknown;
    }
    if (details.bHasArgs) {
        const size_t nArg0 = details.strArgs.find('\0');
        const std::string_view arg0 =
            std::string_view(details.strArgs).substr(0, nArg0);  // npos: the whole line
        if (!strName.empty() && arg0 == strName) {
            return ENameSource::kArgv0;
        }
    }
    if (!strName.empty() && strName.size() <= kCommandNameMax &&
        strName.find('/') == std::string::npos) {
        return ENameSource::kCommand;
    }
    return ENameSource::kUnknown;
}
