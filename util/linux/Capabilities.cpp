/*
 * Reads and clears capability sets with the raw capget and capset calls, which act on the calling
 * thread. Dropping selected capabilities is a read, a change of bits and a write back, while
 * dropping all of them writes empty sets without reading first.
 */
#include "util/linux/Capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(kCapabilityNetAdmin == CAP_NET_ADMIN, "CAP_NET_ADMIN's number");
static_assert(kCapabilitySysAdmin == CAP_SYS_ADMIN, "CAP_SYS_ADMIN's number");
static_assert(kCapabilityPerfmon == CAP_PERFMON, "CAP_PERFMON's number");
static_assert(kCapabilityBpf == CAP_BPF, "CAP_BPF's number");

namespace {

bool ReadSets(__user_cap_header_struct& header, __user_cap_data_struct (&data)[2]) {
    // Version 3 carries 64 capability bits as two 32-bit elements, hence the array of two; pid 0
    // means the calling thread.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    return syscall(SYS_capget, &header, data) == 0;
}

}  // namespace

bool DropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2] = {};
    if (!ReadSets(header, data)) {
        return false;
    }
    for (const int nCapability : capabilities) {
        // A number outside the two words is skipped and does not make the call fail.
        if (nCapability < 0 || nCapability >= 64) {
            continue;
        }
        // Capability 38 is bit 6 of data[1]: 38 / 32 is 1 and 38 % 32 is 6.
        const auto nBit = static_cast<__u32>(1u << (nCapability % 32));
        __user_cap_data_struct& set = data[nCapability / 32];
        set.permitted &= ~nBit;
        set.effective &= ~nBit;
        set.inheritable &= ~nBit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool DropEveryCapabilityOfThisThread() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[2] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

bool HasCapability(int nCapability) {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2] = {};
    if (nCapability < 0 || nCapability >= 64 || !ReadSets(header, data)) {
        return false;
    }
    return (data[nCapability / 32].effective & (1u << (nCapability % 32))) != 0;
}
