#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the kernel itself says of the program a process ran, against which
// a path noted at an exec is checked before it names the process: an open
// for exec that failed, or one made by another exec, must not lend its path
// to the program that really runs.
//
// The command name is what the kernel set at the exec: the first 15 bytes
// of the file name (the last part of the path the exec was given, or the
// name of the opened file for an exec of a descriptor, "memfd:..." for a
// memory file). The program file, where the kernel told it at the process's
// end, is exact: its device and inode.
struct SExecWitness {
    // The longest command name the kernel keeps.
    static constexpr size_t kCommandBytes = 15;

    bool bHasCommand = false;
    std::string strCommand;
    bool bHasFile = false;
    uint64_t nDevice = 0;
    uint64_t nInode = 0;

    // Whether the path's file name agrees with the command name (the path
    // may be a file's own name, without the folders).
    bool CommandAgreesWith(const char* pPath, size_t nPath) const;
};
