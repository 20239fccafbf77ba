#include "util/SystemRandom.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <cstring>
#include <random>

void FillSystemRandom(void* pBuffer, size_t nBytes) {
    if (nBytes <= ULONG_MAX && BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(pBuffer),
                                                              static_cast<ULONG>(nBytes),
                                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return;
    }
    auto* p = static_cast<unsigned char*>(pBuffer);
    std::random_device device;
    for (size_t i = 0; i < nBytes; i += sizeof(uint32_t)) {
        const uint32_t nWord = device();
        std::memcpy(p + i, &nWord, nBytes - i < sizeof(nWord) ? nBytes - i : sizeof(nWord));
    }
}
