#pragma once

#include <cstdio>

#include "util/PlainStr.h"

// Replacing a file whole or not at all: the new content is written to a
// temporary file beside the target, forced to the disk, and then moved over
// the target in one step, so a failed write never leaves a short file where
// a good one was. Implemented once per platform (util/linux, util/win32),
// except CreateTempBeside, which builds on CreateNewFile. Failures return
// false (or null) with errno telling why.

// The file that writing to pszPath changes: on systems with symbolic links,
// a link is followed to the file it names, so saving through a link updates
// that file instead of replacing the link.
CPlainStr ResolveWriteTarget(const char* pszPath);

// 0 when pszPath names no file yet, or an ordinary file that this process
// may write; otherwise the errno value that opening it for writing would
// give (EISDIR for a folder, EACCES for a read-only or locked file...).
int CheckWritableTarget(const char* pszPath);

// A new, empty file in the folder of pszTarget, under a name that no file
// has, open for writing in binary mode. Its name goes to strTempPath.
FILE* CreateTempBeside(const char* pszTarget, CPlainStr& strTempPath);

// Creates pszPath, which must not exist yet (EEXIST if it does, even as a
// link), and opens it for writing in binary mode.
FILE* CreateNewFile(const char* pszPath);

// The id of this process, which no other running process shares.
unsigned long CurrentProcessId();

// Flushes pFile's buffer and forces its data to the storage device.
bool SyncToDisk(FILE* pFile);

// Moves the file pszFrom over pszTo in one step, replacing pszTo when it
// exists; pszTo's permissions carry over to the new file where the system
// has them. (Named so as not to collide with the Win32 ReplaceFile macro.)
bool RenameOver(const char* pszFrom, const char* pszTo);
