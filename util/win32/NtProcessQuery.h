#pragma once

// The few parts of the Native API that reading another process's command
// line needs, declared here under our own names: the SDK's winternl.h
// declares only part of them, and the query function is loaded from
// ntdll.dll at run time.

#include <windows.h>

#include <cstddef>

// NtQueryInformationProcess: status 0 or above is success.
using PfnNtQueryProcess = LONG(WINAPI*)(HANDLE hProcess, ULONG nClass, void* pBuffer,
                                        ULONG cbBuffer, ULONG* pcbNeeded);

// The classes asked for.
constexpr ULONG kNtProcessBasics = 0;        // SNtProcessBasics
constexpr ULONG kNtProcessWow64Peb = 26;     // ULONG_PTR: the 32-bit PEB, 0 for a 64-bit process
constexpr ULONG kNtProcessCommandLine = 60;  // SNtCountedText, its text after it (8.1 and later)

// The statuses told apart.
constexpr LONG kNtInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kNtInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kNtBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kNtBufferOverflow = static_cast<LONG>(0x80000005);

// A counted UTF-16 text (UNICODE_STRING): lengths in bytes, no NUL needed.
struct SNtCountedText {
    USHORT cbLength;
    USHORT cbMaximumLength;
    WCHAR* pText;
};

// What ProcessBasicInformation answers.
struct SNtProcessBasics {
    LONG nExitStatus;
    void* pPeb;
    ULONG_PTR nAffinityMask;
    LONG nBasePriority;
    ULONG_PTR nProcessId;
    ULONG_PTR nParentId;
};

// Where the PEB keeps the pointer to the process parameters, and where
// those keep the command line, in the layout of the build's own pointer
// size (a 32-bit process on 64-bit Windows has a 32-bit PEB of that layout
// too).
constexpr size_t kPebParametersOffset = sizeof(void*) == 8 ? 0x20 : 0x10;
constexpr size_t kParametersCommandLineOffset = sizeof(void*) == 8 ? 0x70 : 0x40;
