#pragma once

#include <cstdint>
#include <deque>

// Programs recorded a second over the last kWindowMs, from what each poll
// says: the time and how many programs the recording has seen so far. A
// few dozen samples at the poll's pace; nothing reads a clock here, so the
// caller's clock (and a test's) drives it.
class CProgramRate {
public:
    static constexpr uint64_t kWindowMs = 10000;

    // At a poll: nTimeMs on a clock that does not go back, nPrograms the
    // count so far (it does not go down).
    void Sample(uint64_t nTimeMs, uint64_t nPrograms);
    // Over the last kWindowMs, or since the first sample when that is
    // shorter; 0 before two samples.
    double PerSecond() const;

private:
    struct SSample {
        uint64_t nTimeMs;
        uint64_t nPrograms;
    };
    // The first is the newest at or before the window's start, the others
    // within it.
    std::deque<SSample> m_deqSamples;
};
