#pragma once

#include <initializer_list>
#include <QObject>

// Turns the given signals into a clean end of the Qt event loop: the handler
// only writes the signal number into a pipe (all a signal handler may safely
// do), and the event loop reads it and quits, so the program can still save
// its work. One instance per process.
class CSignalQuit : public QObject {
public:
    explicit CSignalQuit(std::initializer_list<int> lstSignals);
    ~CSignalQuit() override;
    CSignalQuit(const CSignalQuit&) = delete;
    CSignalQuit& operator=(const CSignalQuit&) = delete;

    // False when the pipe or a handler could not be set up.
    bool IsReady() const { return m_bReady; }
    // The signal that ended the loop, or 0.
    int ReceivedSignal() const { return m_nSignal; }

private:
    void OnReadable();

    bool m_bReady = false;
    int m_nSignal = 0;
};
