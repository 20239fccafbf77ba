// trellow-cli: the terminal companion of Trellow. Polls the process table
// with the same tracker as the desktop application and prints each START and
// END as a line, optionally keeping a CSV file of the whole history.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/KernelEventFeed.h"
#include "app/CaptureStatus.h"
#include "app/cli/CliHistoryList.h"
#include "app/cli/CliOptions.h"
#include "app/cli/EventSink.h"
#include "app/cli/JournalEvent.h"
#include "app/cli/SavedOutput.h"
#include "app/cli/SignalQuit.h"
#include "app/cli/StdFds.h"
#include "app/cli/StdoutWriter.h"
#include "app/cli/WriteFully.h"
#include "app/RecordingSession.h"
#include "util/linux/ProcHidepid.h"
#include "util/qt/QtThreadTimer.h"
#include "util/TerminalText.h"

namespace {

constexpr int kExitFailure = 1;
// How long a message waits for a slow reader of standard error, and the
// event lines still queued at exit for one of standard output: the program
// ends within a second of a stop signal whoever reads.
constexpr int kMessageTimeoutMs = 200;
constexpr int kOutputDrainMs = 200;

void PrintError(const std::string& strMessage) {
    const std::string strLine = "trellow-cli: " + strMessage + "\n";
    WriteFully(STDERR_FILENO, strLine.data(), strLine.size(), kMessageTimeoutMs);
}

// Tells the list when the first poll is over.
class CFirstPollObserver : public IRecordingObserver {
public:
    explicit CFirstPollObserver(CCliHistoryList& list) : m_list(list) {}
    void AfterPoll() override {
        if (!m_bDone) {
            m_bDone = true;
            m_list.FirstPollDone();
        }
    }

private:
    CCliHistoryList& m_list;
    bool m_bDone = false;
};

// Stops the event loop when the deadline has passed. A timer takes at most
// about 24 days, so a longer duration is covered by several shots.
void QuitAtDeadline(QCoreApplication& app, const QDeadlineTimer& deadline) {
    const qint64 nRemainingMs = deadline.remainingTime();
    if (nRemainingMs == 0) {
        QCoreApplication::quit();
        return;
    }
    const int nShotMs = static_cast<int>(std::min<qint64>(nRemainingMs, 1 << 30));
    QTimer::singleShot(nShotMs, Qt::PreciseTimer, &app,
                       [&app, deadline] { QuitAtDeadline(app, deadline); });
}

// --from: the saved history to standard output, through stdio's buffer (a
// conversion has no recording to keep going). A reader that went away ends
// the reading quietly, as it ends a recording.
int PrintFrom(const SCliOptions& options) {
    static char s_aBuffer[1 << 16];
    std::setvbuf(stdout, s_aBuffer, _IOFBF, sizeof s_aBuffer);
    bool bWriteFailed = false;
    int nStatus = PrintSavedHistory(
        options,
        [&bWriteFailed](const std::string& strLine) {
            bWriteFailed = std::fwrite(strLine.data(), 1, strLine.size(), stdout) != strLine.size();
            return !bWriteFailed;
        },
        &PrintError);
    if (std::fflush(stdout) != 0 || bWriteFailed || std::ferror(stdout)) {
        if (errno != EPIPE) {
            PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
            nStatus = kExitFailure;
        }
    }
    return nStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (!OpenMissingStdFds()) {
        return kExitFailure;  // with no standard error to say so
    }
    SCliOptions options;
    CCliCommandLine commandLine;
    const CCommandLine::EOutcome eOutcome =
        commandLine.ParseInto(std::vector<std::string>(argv + 1, argv + argc), options);
    if (eOutcome != CCommandLine::kRun) {
        return commandLine.Report(eOutcome);
    }
    std::string strError;

    // A reader that goes away (trellow-cli | head) must not kill the program
    // before it saves; a failed write ends it cleanly instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (!options.strFromPath.empty()) {
        return PrintFrom(options);
    }

    // Qt's own event loop rather than GLib's: the terminal companion needs
    // nothing of GLib, whose loop costs more at each wake-up of the poll.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    CQtThreadTimer threadTimer;
    CWinTimer::UseThreadTimer(&threadTimer);

    const std::string& strCsvPath = options.strCsvPath;
    const bool bCsv = !strCsvPath.empty();

    // Output errors other than a reader that went away are reported once;
    // with a CSV file the recording goes on into it.
    bool bOutputFailed = false;
    const auto outputFailed = [&](const std::string& strReason) {
        bOutputFailed = true;
        if (bCsv) {
            PrintError(strReason + "; still recording into '" + EscapeForTerminal(strCsvPath) +
                       "'");
        } else {
            PrintError(strReason);
            QCoreApplication::quit();
        }
    };
    CStdoutWriter output(STDOUT_FILENO, [&](const COutputQueue& queue) {
        if (queue.State() == COutputQueue::kReaderGone) {
            QCoreApplication::quit();
            return;
        }
        outputFailed(std::string("cannot write to standard output: ") +
                     std::strerror(queue.Error()));
    });
    CHistory history;
    // Command lines cost memory, and only the outputs that show or match
    // them need them.
    history.Details().KeepArgs(options.UsesArgs());
    CCliHistoryList list(
        history,
        MakeEventSink(
            options, [&output](const std::string& strLine) { output.Print(strLine); },
            outputFailed),
        options.bNewOnly);

    if (!CheckEventOutput(options, strError)) {
        PrintError(strError);
        return kExitFailure;
    }

    SRecordingOptions recording;
    recording.nPollPeriodMs = options.nIntervalMs;
    recording.strCsvPath = strCsvPath;
    recording.nMaxRows = options.nMaxRows;
    recording.nMaxArgsBytes = options.nMaxArgsBytes;
    recording.fnChangeCount = [&history] { return history.ChangeCount(); };
    recording.bCsvDetails = options.bDetails;
    recording.bKeepDetails = true;
    if (!options.bPollOnly) {
        // The rights that opening the sources took are given up, and lost
        // events are told on standard error.
        const bool bEbpf = !options.bNoEbpf;
        recording.fnMakeEventFeed = [bEbpf](CHistoryTracker& tracker) {
            return CKernelEventFeed::Make(tracker, &PrintError, true, bEbpf);
        };
    }
    recording.fnHidingHidepid = &HidingHidepidOfThisProcess;
    recording.fnPrintError = &PrintError;
    CFirstPollObserver firstPoll(list);
    CRecordingSession session(history, DefaultProcessSource(), firstPoll, std::move(recording));

    if (!session.HidepidNotice().empty()) {
        PrintError(session.HidepidNotice());
    }
    if (!session.CheckCsv()) {
        return kExitFailure;
    }

    CSignalQuit signalQuit({SIGINT, SIGTERM, SIGHUP});
    if (!signalQuit.IsReady()) {
        PrintError("cannot catch the stop signals");
        return kExitFailure;
    }

    if (!options.bQuiet) {
        // Which sources record the processes, said once at the start.
        PrintError(CaptureSummary(session.EventsDescription(), options.nIntervalMs));
    }
    if (!session.StartPolling()) {
        PrintError("cannot start the poll timer");
        return kExitFailure;
    }
    if (!session.StartAutosave()) {
        return kExitFailure;
    }
    if (options.nDurationMs > 0) {
        QuitAtDeadline(app, QDeadlineTimer(options.nDurationMs, Qt::PreciseTimer));
    }

    QCoreApplication::exec();

    session.StopPolling();
    if (session.Tracker().MissedByEvents() != 0) {
        PrintError("the process events missed " +
                   std::to_string(session.Tracker().MissedByEvents()) +
                   " starts or ends that a listing found");
    }
    int nStatus = bOutputFailed ? kExitFailure : 0;
    if (!session.FinishCsv()) {
        nStatus = kExitFailure;
    }
    output.Finish(kOutputDrainMs);
    if (JournalDroppedEvents() > 0) {
        PrintError(std::to_string(JournalDroppedEvents()) +
                   " events were not sent: the journal did not take them fast enough");
    }
    if (output.DroppedLines() > 0) {
        std::string strMessage = std::to_string(output.DroppedLines()) +
                                 " event lines were not printed: standard output was not read "
                                 "fast enough";
        if (bCsv) {
            strMessage += "; the CSV file '" + EscapeForTerminal(strCsvPath) + "' is complete";
        }
        PrintError(strMessage);
    }
    return nStatus;
}
