#include "app/cli/OutputRelay.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "app/cli/WriteFully.h"
#include "util/linux/Capabilities.h"

struct COutputRelay::SShared {
    int nTargetFd = -1;
    int nOutputFd = -1;  // the private pipe's read end, the thread's
    std::atomic<int> nError{0};
    std::atomic<uint64_t> nWrittenLines{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;

    ~SShared() {
        if (nOutputFd >= 0) {
            close(nOutputFd);
        }
    }

    // The thread: copies the pipe to the target until the pipe's write end
    // closes or a write fails. Closing the read end on a failure turns the
    // next Write into EPIPE, which Write replaces with this error.
    void Run() {
        // Copying needs no rights: whatever the program still holds (as
        // root, the event sources' capabilities) stays out of this thread.
        DropEveryCapabilityOfThisThread();
        char aBuffer[1 << 16];
        for (;;) {
            const ssize_t nRead = read(nOutputFd, aBuffer, sizeof aBuffer);
            if (nRead < 0 && errno == EINTR) {
                continue;
            }
            if (nRead <= 0) {
                break;
            }
            if (!WriteFully(nTargetFd, aBuffer, static_cast<size_t>(nRead))) {
                nError = errno != 0 ? errno : EIO;
                break;
            }
            nWrittenLines += static_cast<uint64_t>(std::count(aBuffer, aBuffer + nRead, '\n'));
        }
        close(nOutputFd);
        nOutputFd = -1;
        const std::lock_guard<std::mutex> lock(mutex);
        bEnded = true;
        ended.notify_all();
    }
};

COutputRelay::COutputRelay(int nTargetFd) : m_pShared(std::make_shared<SShared>()) {
    m_pShared->nTargetFd = nTargetFd;
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) {
        m_nSetupError = errno;
        return;
    }
    // Only our own end is non-blocking; the thread's end and the target
    // keep blocking writes and reads.
    fcntl(aPipe[1], F_SETFL, O_NONBLOCK);
    m_pShared->nOutputFd = aPipe[0];
    // The thread takes no signals (it inherits this mask): they go to the
    // program's own thread, whose handlers expect them there.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        m_thread = std::thread([pShared = m_pShared] { pShared->Run(); });
    } catch (const std::system_error& error) {
        m_nSetupError = error.code().value() != 0 ? error.code().value() : EAGAIN;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (m_nSetupError != 0) {
        close(aPipe[1]);
        return;
    }
    m_nInputFd = aPipe[1];
}

COutputRelay::~COutputRelay() {
    CloseInput();
    if (!m_thread.joinable()) {
        return;
    }
    bool bEnded = false;
    {
        const std::lock_guard<std::mutex> lock(m_pShared->mutex);
        bEnded = m_pShared->bEnded;
    }
    // A thread still blocked on a stuck reader keeps its own share of the
    // state and ends with the process.
    if (bEnded) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

long COutputRelay::Write(const char* pData, std::size_t nSize) {
    if (m_nInputFd < 0) {
        errno = m_nSetupError != 0 ? m_nSetupError : EBADF;
        return -1;
    }
    const ssize_t nWritten = write(m_nInputFd, pData, nSize);
    if (nWritten > 0) {
        m_nTakenLines += static_cast<uint64_t>(std::count(pData, pData + nWritten, '\n'));
    } else if (nWritten < 0 && errno == EPIPE && m_pShared->nError != 0) {
        errno = m_pShared->nError;
    }
    return static_cast<long>(nWritten);
}

bool COutputRelay::Finish(int nTimeoutMs) {
    CloseInput();
    if (m_thread.joinable()) {
        std::unique_lock<std::mutex> lock(m_pShared->mutex);
        m_pShared->ended.wait_for(lock, std::chrono::milliseconds(std::max(0, nTimeoutMs)),
                                  [this] { return m_pShared->bEnded; });
    }
    return UnwrittenLines() == 0;
}

uint64_t COutputRelay::UnwrittenLines() const {
    return m_nTakenLines - std::min(m_nTakenLines, m_pShared->nWrittenLines.load());
}

int COutputRelay::Error() const {
    return m_pShared->nError;
}

void COutputRelay::CloseInput() {
    if (m_nInputFd >= 0) {
        close(m_nInputFd);
        m_nInputFd = -1;
    }
}
