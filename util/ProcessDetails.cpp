/*
 * Gives the printed word for a name's source and splits a wait status into exit code or signal.
 */
#include "util/ProcessDetails.h"

const char* NameSourceWord(ENameSource eSource) {
    switch (eSource) {
        case ENameSource::kExe:
            return "exe";
        case ENameSource::kArgv0:
            return "argv0";
        case ENameSource::kCommand:
            return "comm";
        case ENameSource::kUnknown:
            break;
    }
    return "";
}

SExitStatus SExitStatus::FromWaitStatus(int nWaitStatus) {
    SExitStatus status;
    // The mask drops the core dump flag 0x80: 139 gives signal 11, while 256 has no signal and
    // gives code 1.
    const int nSignal = nWaitStatus & 0x7F;
    if (nSignal == 0) {
        status.eKind = kCode;
        status.nValue = (nWaitStatus >> 8) & 0xFF;
    } else if (nSignal != 0x7F) {  // 0x7F is a stopped child, not an end
        status.eKind = kSignal;
        status.nValue = nSignal;
    }
    return status;
}
