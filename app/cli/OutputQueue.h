#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The event lines on their way to standard output. Lines wait here while the
// reader is slow, so the recorder never waits on it; past kMaxBytes of
// waiting text, new lines are dropped and counted instead. The output is
// written without blocking: Push and Flush write what it takes at once and
// keep the rest for the next Flush (when the output is writable again).
class COutputQueue {
public:
    // About 10,000 lines.
    static constexpr size_t kMaxBytes = 1 << 20;

    enum EState {
        kOpen,
        kReaderGone,  // the reader closed its end (EPIPE)
        kFailed,      // any other write error; see Error()
    };

    // Writes like write(2) on a non-blocking descriptor: the count of bytes
    // taken, or -1 with errno (EAGAIN when it takes nothing now).
    using WriteFn = std::function<long(const char* pData, size_t nSize)>;

    explicit COutputQueue(WriteFn fnWrite, size_t nMaxBytes = kMaxBytes);

    // Queues one whole line and writes what the output takes. Once the
    // output has ended, lines are ignored.
    void Push(const std::string& strLine);
    // Writes what the output takes of the waiting text.
    void Flush();
    // Drops the waiting text (at exit), counting its lines as dropped.
    void DropPending();

    bool HasPending() const { return m_nSent < m_strPending.size(); }
    EState State() const { return m_eState; }
    // The errno value of a failed output.
    int Error() const { return m_nError; }
    // Lines that were not printed because the reader did not keep up.
    uint64_t DroppedLines() const { return m_nDroppedLines; }

private:
    WriteFn m_fnWrite;
    size_t m_nMaxBytes;
    std::string m_strPending;
    size_t m_nSent = 0;  // bytes of m_strPending already written
    EState m_eState = kOpen;
    int m_nError = 0;
    uint64_t m_nDroppedLines = 0;
};
