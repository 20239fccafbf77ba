#include "app/ProgramRate.h"

void CProgramRate::Sample(uint64_t nTimeMs, uint64_t nPrograms) {
    if (!m_deqSamples.empty() && nTimeMs < m_deqSamples.back().nTimeMs) {
        nTimeMs = m_deqSamples.back().nTimeMs;
    }
    m_deqSamples.push_back({nTimeMs, nPrograms});
    // The window's start lies between the first two samples at most.
    while (m_deqSamples.size() > 2 && m_deqSamples[1].nTimeMs + kWindowMs <= nTimeMs) {
        m_deqSamples.pop_front();
    }
}

double CProgramRate::PerSecond() const {
    if (m_deqSamples.size() < 2) {
        return 0;
    }
    const SSample& last = m_deqSamples.back();
    SSample first = m_deqSamples.front();
    // The first sample stands for the window's start: its count is taken as
    // it was then, as if the programs between came evenly.
    if (first.nTimeMs + kWindowMs < last.nTimeMs) {
        const SSample& next = m_deqSamples[1];
        const uint64_t nStartMs = last.nTimeMs - kWindowMs;
        const double dShare = static_cast<double>(nStartMs - first.nTimeMs) /
                              static_cast<double>(next.nTimeMs - first.nTimeMs);
        first.nPrograms += static_cast<uint64_t>(
            dShare * static_cast<double>(next.nPrograms - first.nPrograms) + 0.5);
        first.nTimeMs = nStartMs;
    }
    if (last.nTimeMs == first.nTimeMs || last.nPrograms < first.nPrograms) {
        return 0;
    }
    return static_cast<double>(last.nPrograms - first.nPrograms) * 1000.0 /
           static_cast<double>(last.nTimeMs - first.nTimeMs);
}
