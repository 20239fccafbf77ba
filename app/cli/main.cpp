// trellow-cli: the terminal companion of Trellow. Polls the process table
// with the same tracker as the desktop application and prints each START and
// END as a line, optionally keeping a CSV file of the whole history.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <string>
#include <vector>

#include "app/capture/CaptureNotifiers.h"
#include "app/capture/EventCapture.h"
#include "app/cli/CliHistoryList.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliPoller.h"
#include "app/cli/EventSink.h"
#include "app/cli/SignalQuit.h"
#include "app/cli/StdFds.h"
#include "app/cli/StdoutWriter.h"
#include "app/cli/TerminalText.h"
#include "app/cli/WriteFully.h"
#include "app/CsvAutosave.h"
#include "app/CsvExport.h"
#include "app/HistoryTracker.h"
#include "util/linux/ProcHidepid.h"
#include "util/qt/QtThreadTimer.h"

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

// Which sources record the processes, said once at the start.
std::string CaptureSummary(const CEventCapture& capture, uint32_t nIntervalMs) {
    std::string strSummary = "capturing with ";
    if (!capture.Description().empty()) {
        strSummary += capture.Description() + " and ";
    }
    return strSummary + "a poll every " + std::to_string(nIntervalMs) + " ms";
}

std::string CsvError(const std::string& strPath, const std::string& strReason) {
    return "--csv: cannot write '" + EscapeForTerminal(strPath) + "': " + strReason;
}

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
    CCliHistoryList list(
        MakeEventSink(
            options, [&output](const std::string& strLine) { output.Print(strLine); },
            outputFailed),
        options.bNewOnly);

    if (!CheckEventOutput(options, strError)) {
        PrintError(strError);
        return kExitFailure;
    }

    CCsvAutosave autosave([&list] { return list.ChangeCount(); },
                          [&list, &strCsvPath](std::string& strReason) {
                              return ExportHistoryCsv(list, strCsvPath.c_str(), &strReason);
                          },
                          [&strCsvPath](const std::string& strReason) {
                              PrintError(CsvError(strCsvPath, strReason));
                          });

    const std::string strHidepid = HidingHidepidOfThisProcess();
    if (!strHidepid.empty()) {
        PrintError("/proc is mounted with hidepid=" + EscapeForTerminal(strHidepid) +
                   ": the processes of other users are hidden from this user and missing "
                   "from the history");
    }
    // Writing the (still empty) table is the surest test that the file can be
    // written later: it goes the same way as every later save.
    if (bCsv && !autosave.SaveNow(strError)) {
        PrintError(CsvError(strCsvPath, strError));
        return kExitFailure;
    }

    CSignalQuit signalQuit({SIGINT, SIGTERM, SIGHUP});
    if (!signalQuit.IsReady()) {
        PrintError("cannot catch the stop signals");
        return kExitFailure;
    }

    CHistoryTracker tracker(list);
    CEventCapture capture(tracker);
    if (!options.bPollOnly) {
        capture.StartSources();
        tracker.SetRunningObserver(&capture);
    }
    const CCaptureNotifiers notifiers(capture);
    if (!options.bQuiet) {
        PrintError(CaptureSummary(capture, options.nIntervalMs));
    }
    CCliPoller poller(tracker, [&list] { list.FirstPollDone(); });
    if (!poller.Start(options.nIntervalMs, false)) {
        PrintError("cannot start the poll timer");
        return kExitFailure;
    }
    if (bCsv && !autosave.Start()) {
        PrintError("cannot start the save timer");
        return kExitFailure;
    }
    if (options.nDurationMs > 0) {
        QuitAtDeadline(app, QDeadlineTimer(options.nDurationMs, Qt::PreciseTimer));
    }

    QCoreApplication::exec();

    poller.Stop();
    autosave.Stop();
    int nStatus = bOutputFailed ? kExitFailure : 0;
    if (bCsv && !autosave.SaveIfChanged(strError)) {
        PrintError(CsvError(strCsvPath, strError));
        nStatus = kExitFailure;
    }
    output.Finish(kOutputDrainMs);
    if (output.Queue().DroppedLines() > 0) {
        std::string strMessage = std::to_string(output.Queue().DroppedLines()) +
                                 " event lines were not printed: standard output was not read "
                                 "fast enough";
        if (bCsv) {
            strMessage += "; the CSV file '" + EscapeForTerminal(strCsvPath) + "' is complete";
        }
        PrintError(strMessage);
    }
    return nStatus;
}
