#pragma once

#include <cstddef>

// Writes all nSize bytes of pData to fd. A descriptor that whoever opened it
// left non-blocking (a pipe from a parent, say) is waited on while it is
// full, as a blocking one would be, and an interrupted write is resumed, so
// a slow reader never costs a line. False when the descriptor fails in any
// other way, as when the reader is gone (EPIPE, with SIGPIPE ignored); errno
// says why.
bool WriteFully(int fd, const char* pData, std::size_t nSize);
