/*
 * Fills a buffer with random bytes from the first source that can give them all: getrandom, then
 * /dev/urandom, then std::random_device.
 */
#include "util/SystemRandom.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// Reads nBytes from the source; false when it could not give them all.
bool ReadGetrandom(unsigned char* p, size_t nBytes) {
    while (nBytes > 0) {
        // With GRND_NONBLOCK the call fails instead of waiting while the kernel's pool is not
        // ready, so the caller is not held up early at boot.
        const ssize_t nRead = getrandom(p, nBytes, GRND_NONBLOCK);
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;  // ENOSYS before Linux 3.17, EAGAIN early at boot
        }
        p += nRead;
        nBytes -= static_cast<size_t>(nRead);
    }
    return true;
}

bool ReadUrandom(unsigned char* p, size_t nBytes) {
    const int nFd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    while (nBytes > 0) {
        const ssize_t nRead = read(nFd, p, nBytes);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes ends the loop too, which would otherwise never finish.
        if (nRead <= 0) {
            break;
        }
        p += nRead;
        nBytes -= static_cast<size_t>(nRead);
    }
    close(nFd);
    return nBytes == 0;
}

}  // namespace

void FillSystemRandom(void* pBuffer, size_t nBytes) {
    auto* p = static_cast<unsigned char*>(pBuffer);
    // Both readers take p by value, so what a failed source left half filled is overwritten from
    // the first byte by the next one.
    if (ReadGetrandom(p, nBytes) || ReadUrandom(p, nBytes)) {
        return;
    }
    std::random_device device;
    for (size_t i = 0; i < nBytes; i += sizeof(uint32_t)) {
        const uint32_t nWord = device();
        // The last word is cut to what is left: for 10 bytes, words go to offsets 0, 4 and 8, and
        // the third gives 2 bytes.
        std::memcpy(p + i, &nWord, nBytes - i < sizeof(nWord) ? nBytes - i : sizeof(nWord));
    }
}
