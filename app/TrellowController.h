#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/HistoryList.h"
#include "app/HistoryTracker.h"
#include "app/SaveUi.h"
#include "util/WinTimer.h"

// What the controller tells the window it drives. Every call comes on the GUI
// thread; the default does nothing.
class ITrellowView {
public:
    virtual ~ITrellowView() = default;
    // Just before and just after a poll changes the history.
    virtual void BeforePoll() {}
    virtual void AfterPoll() {}
    // The Stop/Start caption or the title may read differently now.
    virtual void StateChanged() {}
};

// The main window's behaviour without its toolkit, shared by the Qt and the
// Win32 dialog: the poll timer (every 250 ms, each event one step of the
// history tracker), Stop/Start and its caption, the Save flow and its error
// text, the title with its counts, and the text that Copy puts on the
// clipboard. The front end builds the history list and the tracker, shows
// what this says and forwards the user's commands.
class CTrellowController : public CWinTimer {
public:
    static constexpr const char* kCaptionStop = "Stop";
    static constexpr const char* kCaptionStart = "Start";
    static constexpr const char* kAppName = "Trellow";

    CTrellowController(const IHistoryList& list, CHistoryTracker& tracker, ISaveUi& saveUi,
                       ITrellowView& view);
    // No poll may reach a window that is going away.
    ~CTrellowController() override;

    // Starts polling: the first poll comes one period from now.
    void StartPolling();
    // Pauses or resumes the polling.
    void OnStartStop();
    // Writes the whole history to a CSV file the user chooses.
    void OnSave();
    // What the window says when the history could not be saved to strPath.
    static std::string SaveErrorText(const std::string& strPath, const std::string& strReason);

    void OnTimer(uint32_t dwTime) override;

    void SetSaveUi(ISaveUi& saveUi) { m_pSaveUi = &saveUi; }

    bool IsPolling() const { return m_nTimerId != 0; }
    // What the Stop/Start button does when pressed, judged from the timer
    // itself: a timer that failed to start must not leave "Stop" showing.
    const char* StartStopCaption() const { return IsPolling() ? kCaptionStop : kCaptionStart; }
    size_t RunningCount() const;
    size_t EndedCount() const;
    // "Trellow" until the first poll, then "Trellow - 38 running, 535
    // ended", with " (paused)" while stopped once polling was asked for, and
    // the visibility note, if any, at the end.
    std::string Title() const;
    // Tells, in the title, that the history cannot hold every process of
    // the machine: the hidepid= value of a /proc that hides other users'
    // processes; empty when every process is visible.
    void SetHidingHidepid(const std::string& strHidepid);

    // The rows (list indexes, in the order given) as tab-separated text: a
    // header line of the column headings, then one line per row, each line
    // ending with pszLineEnd. A tab or line break inside a cell becomes a
    // space, so every row stays one line of four fields.
    std::string CopyText(const std::vector<int>& vecRows, const char* pszLineEnd = "\n") const;

    // A column's width in pixels for a dialog font of horizontal base unit
    // nBaseX: the reference width scaled, and for the Start and End columns
    // at least nTimeCellWidth (the time text with the cell's padding).
    static int ColumnWidth(int nColumn, int nBaseX, int nTimeCellWidth);

private:
    const IHistoryList& m_list;
    CHistoryTracker& m_tracker;
    ISaveUi* m_pSaveUi;
    ITrellowView& m_view;
    bool m_bStarted = false;
    bool m_bPolled = false;
    std::string m_strHidingHidepid;
};
