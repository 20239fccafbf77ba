#pragma once

#include <cstddef>

// Writes all nSize bytes of pData to fd. A descriptor that is non-blocking
// is waited on while it is full, as a blocking one would be, and an
// interrupted write is resumed, so a slow reader never costs a byte; with
// nTimeoutMs >= 0 the whole write waits no longer than that for it (a stuck
// reader of standard error must not hold the program). False when not all
// was written: the time ran out (EAGAIN), or the descriptor failed, as when
// the reader is gone (EPIPE, with SIGPIPE ignored); errno says why.
bool WriteFully(int fd, const char* pData, std::size_t nSize, int nTimeoutMs = -1);
