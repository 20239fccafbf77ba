/*
 * Reads the text of /proc/PID/stat with a cursor that small helpers move forward as far as an end
 * pointer, so the text needs no closing NUL. Both parsers find the last ")" and count fields from
 * there, since a command name may itself hold spaces and digits. ParseProcStat fills the struct
 * whose predicates then judge the process, while ParseProcStatExitCode walks the same text on its
 * own to its last field.
 */
#include "util/linux/ProcfsStat.h"

namespace {

constexpr uint32_t kPfKthread = 0x00200000;
constexpr uint32_t kKthreaddId = 2;

const char* SkipSpaces(const char* p, const char* pEnd) {
    while (p < pEnd && *p == ' ') {
        ++p;
    }
    return p;
}

// A decimal field, possibly negative (tpgid is -1 without a terminal).
bool ReadNumber64(const char*& p, const char* pEnd, uint64_t& nValue) {
    p = SkipSpaces(p, pEnd);
    bool bNegative = false;
    if (p < pEnd && *p == '-') {
        bNegative = true;
        ++p;
    }
    const char* pStart = p;
    uint64_t nAccum = 0;
    while (p < pEnd && *p >= '0' && *p <= '9') {
        nAccum = nAccum * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
    }
    // Without a digit, as at the end of the text, nValue keeps its old value and the callers take
    // the text as cut short here.
    if (p == pStart) {
        return false;
    }
    // The negation wraps modulo 2^64: "-1" becomes 2^64 - 1, of which ReadNumber keeps 0xFFFFFFFF,
    // the 32-bit pattern of -1.
    nValue = bNegative ? 0 - nAccum : nAccum;
    return true;
}

// The same, its low 32 bits kept.
bool ReadNumber(const char*& p, const char* pEnd, uint32_t& nValue) {
    uint64_t nWide = 0;
    if (!ReadNumber64(p, pEnd, nWide)) {
        return false;
    }
    nValue = static_cast<uint32_t>(nWide);
    return true;
}

// Fields from minflt (the 10th) to itrealvalue (the 21st), before starttime;
// num_threads is the 20th.
constexpr int kFieldsBeforeStartTime = 12;
constexpr int kThreadsField = 20;
constexpr int kFirstFieldAfterFlags = 10;
// exit_code, the last field, counted from the state (the 3rd).
constexpr int kExitCodeField = 52;
constexpr int kStateField = 3;

const char* FindLast(const char* pBegin, const char* pEnd, char ch) {
    // p stays one past the character tested, so an empty range gives nullptr without reading
    // anything.
    for (const char* p = pEnd; p != pBegin; --p) {
        if (p[-1] == ch) {
            return p - 1;
        }
    }
    return nullptr;
}

}  // namespace

bool SProcStat::IsKernelThread() const {
    return (m_dwFlags & kPfKthread) != 0 || m_dwProcessId == kKthreaddId ||
           m_dwParentId == kKthreaddId;
}

bool SProcStat::ThreadsOutliveLeader() const {
    // A thread count of 0, from a text that stopped early, fails this test, so such a zombie
    // counts as ended.
    return m_chState == 'Z' && m_nThreads > 1;
}

bool SProcStat::HasEnded() const {
    return (m_chState == 'Z' || m_chState == 'X') && !ThreadsOutliveLeader();
}

bool ParseProcStat(const char* pText, size_t nLength, SProcStat& stat) {
    const char* const pEnd = pText + nLength;
    const char* p = pText;
    uint32_t dwProcessId = 0;
    if (!ReadNumber(p, pEnd, dwProcessId)) {
        return false;
    }
    p = SkipSpaces(p, pEnd);
    if (p == pEnd || *p != '(') {
        return false;
    }
    const char* const pCommand = p + 1;
    // Everything after the command name is numeric or a state letter, so the
    // last ")" of the text closes the name whatever the name holds.
    const char* const pClose = FindLast(pCommand, pEnd, ')');
    if (pClose == nullptr) {
        return false;
    }
    p = SkipSpaces(pClose + 1, pEnd);
    if (p == pEnd) {
        return false;
    }
    const char chState = *p++;
    // ppid, pgrp, session, tty_nr, tpgid, flags.
    uint32_t adwFields[6] = {};
    for (uint32_t& dwField : adwFields) {
        if (!ReadNumber(p, pEnd, dwField)) {
            return false;
        }
    }
    // Nothing is written to stat before the flags have been read, so a false return leaves the
    // caller's struct as it was.
    stat.m_dwProcessId = dwProcessId;
    stat.m_strCommand.assign(pCommand, static_cast<size_t>(pClose - pCommand));
    stat.m_chState = chState;
    stat.m_dwParentId = adwFields[0];
    stat.m_dwFlags = adwFields[5];
    // Zeroed first, as the struct may have been used before and the loop below can return early.
    stat.m_nStartTime = 0;
    stat.m_nThreads = 0;
    uint64_t nField = 0;
    for (int i = 0; i < kFieldsBeforeStartTime; ++i) {
        if (!ReadNumber64(p, pEnd, nField)) {
            return true;
        }
        // i = 0 is the 10th field, so i = 10 is the 20th; after i = 11 the cursor stands before
        // the 22nd, the start time.
        if (kFirstFieldAfterFlags + i == kThreadsField) {
            stat.m_nThreads = static_cast<uint32_t>(nField);
        }
    }
    if (ReadNumber64(p, pEnd, nField)) {
        stat.m_nStartTime = nField;
    }
    return true;
}

bool ParseProcStatExitCode(const char* pText, size_t nLength, int& nWaitStatus) {
    const char* const pEnd = pText + nLength;
    const char* const pClose = FindLast(pText, pEnd, ')');
    if (pClose == nullptr) {
        return false;
    }
    const char* p = SkipSpaces(pClose + 1, pEnd);
    if (p == pEnd) {
        return false;
    }
    ++p;  // the state
    uint64_t nField = 0;
    // The 4th to the 52nd field are 49 numbers, each read only to reach the next; nField ends up
    // holding the last.
    for (int nAt = kStateField + 1; nAt <= kExitCodeField; ++nAt) {
        if (!ReadNumber64(p, pEnd, nField)) {
            return false;
        }
    }
    nWaitStatus = static_cast<int>(nField);
    return true;
}
