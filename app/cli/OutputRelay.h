#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

// Carries text to a descriptor that others share (standard output: the
// shell, other programs writing to the same pipe or terminal) without ever
// changing its flags: the program writes into a private pipe whose write end
// alone is non-blocking, and a thread of its own copies what arrives to the
// target with ordinary blocking writes. A stuck reader of the target then
// holds only that thread, and the target is left exactly as it was given,
// whatever way the program ends.
class COutputRelay {
public:
    explicit COutputRelay(int nTargetFd);
    // Closes the private pipe; waits for the thread only when it has ended.
    ~COutputRelay();
    COutputRelay(const COutputRelay&) = delete;
    COutputRelay& operator=(const COutputRelay&) = delete;

    // False when the pipe or the thread could not be made; Write then fails
    // with the reason.
    bool IsReady() const { return m_nInputFd >= 0; }
    // The private pipe's non-blocking write end, to wait on for room.
    int InputFd() const { return m_nInputFd; }

    // Like write(2) on a non-blocking descriptor: the count of bytes taken,
    // or -1 with errno: EAGAIN while the pipe is full; once a write to the
    // target has failed, that write's error (EPIPE when its reader went
    // away).
    long Write(const char* pData, std::size_t nSize);

    // No more text: waits up to nTimeoutMs for the thread to write what it
    // holds. True when everything reached the target.
    bool Finish(int nTimeoutMs);

    // Lines taken by Write that have not reached the target.
    uint64_t UnwrittenLines() const;
    // The errno value of the write to the target that failed; 0 while none
    // has.
    int Error() const;

private:
    struct SShared;
    void CloseInput();

    std::shared_ptr<SShared> m_pShared;
    std::thread m_thread;
    int m_nInputFd = -1;
    int m_nSetupError = 0;
    uint64_t m_nTakenLines = 0;
};
