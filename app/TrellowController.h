#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/History.h"
#include "app/HistoryColumns.h"
#include "app/HistoryTracker.h"
#include "app/KeptHistories.h"
#include "app/RecordingSession.h"
#include "app/SaveUi.h"

// What the controller tells the window it drives: the recording's news.
class ITrellowView : public IRecordingObserver {};

// The main window's behaviour without its toolkit, shared by the Qt and the
// Win32 dialog: the recording (its poll timer, each event one step of the
// history tracker), Stop/Start and its caption, the Save flow and its error
// text, the title with its counts, and the text that Copy puts on the
// clipboard. The front end builds the history and its views, shows what this says and
// forwards the user's commands.
class CTrellowController : public CRecordingSession {
public:
    static constexpr const char* kCaptionStop = "Stop";
    static constexpr const char* kCaptionStart = "Start";
    static constexpr const char* kAppName = "Trellow";

    // Records the processes that source serves into history.
    CTrellowController(CHistory& history, IProcessSource& source, ISaveUi& saveUi,
                       ITrellowView& view, SRecordingOptions options = SRecordingOptions());

    // Pauses or resumes the polling.
    void OnStartStop();
    // Writes the whole history to a CSV file the user chooses.
    void OnSave();
    // The window closes: its history, with details where there are any, goes
    // to kept (the whole of it, running rows too), so that a close by
    // mistake loses nothing. Nothing for an empty history. False with a
    // short reason when it could not be kept.
    bool KeepOnClose(const CKeptHistories& kept, std::string& strError) const;
    // Says aloud that the history could not be kept in strFolder.
    void ShowKeepError(const std::string& strFolder, const std::string& strReason);
    // What the window says when the history could not be saved to strPath.
    static std::string SaveErrorText(const std::string& strPath, const std::string& strReason);

    void SetSaveUi(ISaveUi& saveUi) { m_pSaveUi = &saveUi; }

    // What the Stop/Start button does when pressed, judged from the timer
    // itself: a timer that failed to start must not leave "Stop" showing.
    const char* StartStopCaption() const { return IsPolling() ? kCaptionStop : kCaptionStart; }
    size_t RunningCount() const;
    size_t EndedCount() const;
    // "Trellow" until the first poll, then "Trellow - 38 running, 535
    // ended", with " (paused)" while stopped once polling was asked for, and
    // the visibility note, if any, at the end.
    std::string Title() const;
    // The rows (list indexes, in the order given) as tab-separated text: a
    // header line of the column headings, then one line per row, each line
    // ending with pszLineEnd. A tab or line break inside a cell becomes a
    // space, so every row stays one line of four fields.
    std::string CopyText(const std::vector<int>& vecRows, const char* pszLineEnd = "\n") const;
    // What "Copy command line" puts on the clipboard: the row's command
    // line as the list shows it (ShellCommandLine), which a shell takes
    // back as the same arguments, with no byte that could act on a terminal
    // it is pasted into; empty where it is not known.
    std::string CommandLineText(int nRow) const;

    // A column's width in pixels for a dialog font of horizontal base unit
    // nBaseX: the reference width scaled, and for the Start and End columns
    // at least nTimeCellWidth (the time text with the cell's padding).
    static int ColumnWidth(int nColumn, int nBaseX, int nTimeCellWidth);

protected:
    // A timed save of --csv's file failed: said aloud, as a failed Save is.
    void OnAutosaveFailed(const std::string& strReason) override;

private:
    ISaveUi* m_pSaveUi;
};
