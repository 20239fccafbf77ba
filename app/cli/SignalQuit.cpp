#include "app/cli/SignalQuit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int g_aPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int nSignal) {
    const int nSavedErrno = errno;
    const unsigned char c = static_cast<unsigned char>(nSignal);
    // A full pipe already holds a wake-up; dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t nWritten = write(g_aPipe[1], &c, 1);
    errno = nSavedErrno;
}

}  // namespace

CSignalQuit::CSignalQuit(std::initializer_list<int> lstSignals) {
    if (g_aPipe[0] != -1 || pipe2(g_aPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* pNotifier = new QSocketNotifier(g_aPipe[0], QSocketNotifier::Read, this);
    QObject::connect(pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = &WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_bReady = true;
    for (const int nSignal : lstSignals) {
        if (sigaction(nSignal, &action, nullptr) != 0) {
            m_bReady = false;
        }
    }
}

// The handlers stay installed for the rest of the process (a second Ctrl+C
// while the program saves must not kill it halfway), so the pipe they write
// into stays open too.
CSignalQuit::~CSignalQuit() = default;

void CSignalQuit::OnReadable() {
    unsigned char c = 0;
    while (read(g_aPipe[0], &c, 1) == 1) {
        if (m_nSignal == 0) {
            m_nSignal = c;
        }
    }
    QCoreApplication::quit();
}
