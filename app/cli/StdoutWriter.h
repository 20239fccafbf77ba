#pragma once

#include <functional>
#include <QObject>
#include <string>

#include "app/cli/OutputQueue.h"

class QSocketNotifier;

// Prints the event lines on a descriptor (standard output) without ever
// waiting for its reader: the descriptor is made non-blocking (its flags are
// put back when the writer goes), lines wait in a COutputQueue, and the
// event loop writes them when the reader is ready again. Polling, saving and
// the stop signals therefore go on whatever the reader does.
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
    // the rest (counted in the queue's DroppedLines).
    void Finish(int nTimeoutMs);

    const COutputQueue& Queue() const { return m_queue; }

private:
    void AfterWrite();

    int m_nFd;
    int m_nOldFlags;
    COutputQueue m_queue;
    QSocketNotifier* m_pNotifier;
    EndFn m_fnOnEnd;
    bool m_bEndReported = false;
};
