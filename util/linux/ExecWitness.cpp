#include "util/linux/ExecWitness.h"

#include <algorithm>
#include <cstring>

bool SExecWitness::CommandAgreesWith(const char* pPath, size_t nPath) const {
    if (!bHasCommand || nPath == 0) {
        return false;
    }
    const char* pName = pPath;
    for (size_t i = 0; i < nPath; ++i) {
        if (pPath[i] == '/') {
            pName = pPath + i + 1;
        }
    }
    const size_t nName = static_cast<size_t>(pPath + nPath - pName);
    // The kernel cuts the name at its room, so a longer name agrees by its
    // start; an empty one names nothing.
    const size_t nCompared = std::min(nName, kCommandBytes);
    return nCompared != 0 && strCommand.size() == nCompared &&
           std::memcmp(strCommand.data(), pName, nCompared) == 0;
}
