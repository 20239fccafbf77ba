#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CaptureStatus.h"
#include "app/CsvAutosave.h"
#include "app/History.h"
#include "app/HistoryTracker.h"
#include "util/ProcessSource.h"
#include "util/WinTimer.h"

// What a recording tells the front end that shows it. Every call comes on the
// thread of the event loop; the default does nothing.
class IRecordingObserver {
public:
    virtual ~IRecordingObserver() = default;
    // Just before and just after a poll changes the history.
    virtual void BeforePoll() {}
    virtual void AfterPoll() {}
    // Polling started or stopped, or a poll is over.
    virtual void StateChanged() {}
};

// The operating system's process events between the polls, fed to the
// tracker (Linux: app/capture/KernelEventFeed.h; Windows: the exit waits of
// app/ProcessExitWaits.h, made by app/WindowsRecording.h). While inactive
// the events are dropped, and the next poll catches up.
class IEventFeed {
public:
    virtual ~IEventFeed() = default;
    virtual void SetActive(bool bActive) = 0;
    // The sources in use, in words; empty when none could start.
    virtual std::string Description() const = 0;
    virtual ECaptureMode CaptureMode() const = 0;
    // How many events the sources lost so far (each time, every process
    // was listed again).
    virtual uint64_t LostEvents() const { return 0; }
};

// How one recording runs; every member may stay as it is.
struct SRecordingOptions {
    using MakeEventFeedFn = std::function<std::unique_ptr<IEventFeed>(CHistoryTracker& tracker)>;

    uint32_t nPollPeriodMs = CHistoryTracker::kPollPeriodMs;
    // The CSV file that follows the history (--csv); empty for none.
    std::string strCsvPath;
    // How many times the history list changed: the file is saved again only
    // after a change. Null: every save event writes the file.
    CCsvAutosave::ChangeCountFn fnChangeCount;
    // The CSV file holds the rows' details too (then it is readable by its
    // owner only); false: the four columns.
    bool bCsvDetails = false;
    // Each new row gets the details of its process
    // (CHistoryTracker::KeepDetails).
    bool bKeepDetails = false;
    // Makes the event feed over the tracker; null to poll alone
    // (--poll-only, a stand-in source, a platform without events).
    MakeEventFeedFn fnMakeEventFeed;
    // The hidepid= value of a /proc that hides other users' processes, empty
    // when it hides none; asked once, when the session is made. Null: every
    // process is visible.
    std::function<std::string()> fnHidingHidepid;
    // The history's row limit (--max-rows, CHistoryTracker::LimitRows); 0
    // for none.
    int nMaxRows = 0;
    // The bound in bytes of the command lines kept (--max-args-bytes,
    // CHistoryTracker::LimitArgsBytes); 0 for none.
    size_t nMaxArgsBytes = CHistoryDetails::kDefaultMaxArgsBytes;
    // Prints one line for the user on standard error (the program adds its
    // name); null: nothing is printed.
    std::function<void(const std::string& strMessage)> fnPrintError;
};

// One recording, without a toolkit: the history tracker over a history,
// its poll timer (each event one poll), Start/Stop, the optional event feed
// (active only while polling, so that events count from the start of polling
// on, as polls do), the optional CSV file kept in step with the history, and
// the notice of a /proc that hides processes. The front ends build one and
// connect their views and outputs to it.
class CRecordingSession : public CWinTimer {
public:
    // Records the processes that source serves into history.
    CRecordingSession(CHistory& history, IProcessSource& source, IRecordingObserver& observer,
                      SRecordingOptions options = SRecordingOptions());
    // No poll may reach an observer that is going away.
    ~CRecordingSession() override;

    // Starts polling: the first poll comes one period from now. False when
    // the timer could not start.
    bool StartPolling();
    // Pauses the polling.
    void StopPolling();
    bool IsPolling() const { return m_nTimerId != 0; }
    // Polling was asked for once at least.
    bool HasStarted() const { return m_bStarted; }
    // A poll has been taken.
    bool HasPolled() const { return m_bPolled; }

    void OnTimer(uint32_t dwTime) override;

    const CHistory& History() const { return m_history; }
    CHistoryTracker& Tracker() { return m_tracker; }
    const CHistoryTracker& Tracker() const { return m_tracker; }
    // The event sources in use, in words; empty when polling alone.
    std::string EventsDescription() const;
    ECaptureMode CaptureMode() const;
    uint64_t LostEvents() const;

    // The hidepid= value that hides processes from this recording, or empty.
    const std::string& HidingHidepid() const { return m_strHidingHidepid; }
    void SetHidingHidepid(const std::string& strHidepid);
    // The line that tells the user so on standard error; empty when nothing
    // is hidden.
    std::string HidepidNotice() const;

    // With a CSV file: writes the still empty table, the surest test that
    // the file can be written later, as it goes the same way as every later
    // save. False after printing why. True without a CSV file.
    bool CheckCsv();
    // With a CSV file: starts saving it as the history changes. False after
    // printing why.
    bool StartAutosave();
    // With a CSV file: stops the polls and the saves and brings the file up
    // to date. False after printing why.
    bool FinishCsv();
    const std::string& CsvPath() const { return m_options.strCsvPath; }
    // The line printed when the CSV file could not be written.
    static std::string CsvErrorText(const std::string& strPath, const std::string& strReason);

protected:
    // A save of the CSV file failed while recording (the line is printed
    // already); the next save tries again.
    virtual void OnAutosaveFailed(const std::string& strReason) { (void)strReason; }

private:
    void PrintError(const std::string& strMessage) const;
    // Saves the history after the rows an earlier run left to continue.
    bool SaveCsv(std::string& strReason);
    // The rows continued that fit beside the history's, oldest dropped.
    std::string_view CarriedRows();
    void FollowPolling();

    CHistory& m_history;
    CHistoryTracker m_tracker;
    IRecordingObserver& m_observer;
    SRecordingOptions m_options;
    std::string m_strHidingHidepid;
    bool m_bStarted = false;
    bool m_bPolled = false;
    // Null without a CSV file.
    std::unique_ptr<CCsvAutosave> m_pAutosave;
    // The rows of the CSV file that a run stopped uncleanly left, continued
    // (CSV lines), and where each begins; those before m_nCarriedFirst went
    // to the row limit.
    std::string m_strCarried;
    std::vector<size_t> m_vecCarriedStarts;
    size_t m_nCarriedFirst = 0;
    // Null when polling alone; goes before the tracker it feeds.
    std::unique_ptr<IEventFeed> m_pEventFeed;
};
