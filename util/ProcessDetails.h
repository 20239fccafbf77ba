#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a process's name came from. A path read from the executable link
// (or the file the kernel reported opening for the exec) is the system's
// word; argv[0] and the command name are chosen by the process itself and
// only tell what it says it is.
enum class ENameSource : uint8_t { kUnknown = 0, kExe = 1, kArgv0 = 2, kCommand = 3 };

// Whether a name from that source can be taken at its word.
inline bool IsUnverifiedName(ENameSource eSource) {
    return eSource == ENameSource::kArgv0 || eSource == ENameSource::kCommand;
}

// The short word for a name's source ("exe", "argv0", "comm"; empty when
// unknown), as the outputs print it.
const char* NameSourceWord(ENameSource eSource);

// How a process ended, where that is known: the code it passed to exit, or
// the signal that ended it.
struct SExitStatus {
    enum EKind : uint8_t { kUnknown = 0, kCode = 1, kSignal = 2 };
    EKind eKind = kUnknown;
    int32_t nValue = 0;

    // From a wait status as the Linux kernel reports it (code << 8, or the
    // signal in the low seven bits).
    static SExitStatus FromWaitStatus(int nWaitStatus);

    bool operator==(const SExitStatus& other) const {
        return eKind == other.eKind && nValue == other.nValue;
    }
};

// What a reader of details is asked for besides what it always reads.
struct SDetailsRequest {
    // The system's start time as well (for a process that ran before the
    // recording).
    bool bStartedAt = false;
    // The caller has the parent from elsewhere (the fork's event): the
    // reader may leave it out.
    bool bParentKnown = false;
};

// What a process source could read about one process besides its name.
// Each fact has its flag: what could not be read (the process was gone,
// the system refused) stays unknown rather than guessed.
struct SProcessDetails {
    // The longest command line kept, in bytes; a longer one is cut there
    // and marked as cut.
    static constexpr size_t kMaxArgsBytes = 4096;

    bool bHasParent = false;
    uint32_t dwParentId = 0;

    // Windows has no numeric user id: there dwUserId stays 0 and the name
    // (DOMAIN\name, or the SID's text) says who, never empty when known.
    bool bHasUser = false;
    uint32_t dwUserId = 0;
    std::string strUserName;  // empty when the id has no name

    // The arguments as the process had them, each followed by a NUL (the
    // kernel's own layout); a process that rewrote its command line may
    // leave no NUL at all.
    bool bHasArgs = false;
    bool bArgsCut = false;
    std::string strArgs;

    ENameSource eNameSource = ENameSource::kUnknown;

    // When the system started the process, in milliseconds since
    // 1970-01-01 UTC (asked only for processes already running when the
    // recording began).
    bool bHasStartedAt = false;
    int64_t nStartedAtMs = 0;

    void Clear() { *this = SProcessDetails(); }
};
