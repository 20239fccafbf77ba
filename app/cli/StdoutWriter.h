#pragma once

#include <cstdint>
#include <functional>
#include <QObject>
#include <string>

#include "app/cli/OutputQueue.h"
#include "app/cli/OutputRelay.h"

class QSocketNotifier;

// Prints the event lines on a descriptor (standard output) without ever
// waiting for its reader and without touching the descriptor's flags,
// which belong to everyone who shares it: lines wait in a COutputQueue,
// the event loop hands them to a COutputRelay whenever its private pipe
// has room, and the relay's thread writes them with blocking writes.
// Polling, saving and the stop signals therefore go on whatever the reader
// does.
class CStdoutWriter : public QObject {
public:
    // Called once, when the output ends: the reader went away or a write
    // failed (see COutputQueue::State and Error).
    using EndFn = std::function<void(const COutputQueue& queue)>;

    CStdoutWriter(int fd, EndFn fnOnEnd);
    ~CStdoutWriter() override;
    CStdoutWriter(const CStdoutWriter&) = delete;
    CStdoutWriter& operator=(const CStdoutWriter&) = delete;

    void Print(const std::string& strLine);
    // At exit: writes what the reader takes within nTimeoutMs, then drops
    // the rest (counted in DroppedLines).
    void Finish(int nTimeoutMs);

    const COutputQueue& Queue() const { return m_queue; }
    // Lines that were not printed because the reader did not keep up: those
    // the queue dropped, and after Finish those it handed on that never
    // reached the reader.
    uint64_t DroppedLines() const;

private:
    void AfterWrite();

    COutputRelay m_relay;
    COutputQueue m_queue;
    QSocketNotifier* m_pNotifier = nullptr;
    EndFn m_fnOnEnd;
    bool m_bEndReported = false;
    bool m_bFinished = false;
};
