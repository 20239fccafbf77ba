// The readers of saved histories alone: each PATH read through
// ReadSavedHistory's streaming form into a sink that only counts, as the
// desktop's Open would take them. Prints the events and rows delivered,
// the wall and CPU time and the peak RSS of the process so far.
// Usage: saved_read_bench PATH...
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "app/saved/SavedHistory.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int nStatus = 0;
    for (int i = 1; i < argc; ++i) {
        uint64_t nStarted = 0;
        uint64_t nEnded = 0;
        uint64_t nNameBytes = 0;
        SSavedError error;
        const double dCpuBefore = CpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        const bool bOk = ReadSavedHistory(
            argv[i],
            [&](const SSavedRow& row, ESavedEvent eEvent) {
                ++(eEvent == ESavedEvent::kStarted ? nStarted : nEnded);
                nNameBytes += row.strName.size();
                return true;
            },
            error);
        const double dWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double dCpu = CpuSeconds() - dCpuBefore;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (!bOk) {
            std::fprintf(stderr, "%s\n", error.Message().c_str());
            nStatus = 1;
        }
        std::printf(
            "%s: %llu starts, %llu ends (%llu name bytes); %.2f s wall, %.2f s CPU, "
            "%.0f events/s by CPU; peak RSS %ld MiB\n",
            argv[i], static_cast<unsigned long long>(nStarted),
            static_cast<unsigned long long>(nEnded), static_cast<unsigned long long>(nNameBytes),
            dWall, dCpu, static_cast<double>(nStarted + nEnded) / dCpu, usage.ru_maxrss / 1024);
    }
    return nStatus;
}
