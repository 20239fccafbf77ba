#pragma once

#include <cstddef>

// Fills the buffer with bytes of the operating system's random source
// (util/linux: getrandom, then /dev/urandom; util/win32: BCryptGenRandom),
// never waiting for the source to gather entropy at boot: a hash key must
// not hold back a service that starts early. Falls back to
// std::random_device where the system's source fails.
void FillSystemRandom(void* pBuffer, size_t nBytes);
