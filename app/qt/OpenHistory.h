#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "app/OpenedHistory.h"
#include "app/qt/TrellowDlg.h"

class QAction;
class QMenu;
struct SDesktopOptions;

// Saved histories on the desktop: each opened in a window of its own, read
// only (no polling, no Stop/Start, nothing kept when it closes), with every
// tool of the live window; a recording goes on in its own window, so no
// history is lost by opening one. A window's "Open..." (Ctrl+O), "Open
// recent" (the kept histories, newest first, then the files opened before)
// and the files dropped on it open new windows.
class COpenHistory : public QObject {
    Q_OBJECT

public:
    // The files opened before that Open recent remembers.
    static constexpr int kRecentCount = 8;

    // Serves dlg, whose seams the windows it opens copy.
    COpenHistory(CTrellowDlg& dlg, const STrellowDlgSeams& seams);

    // Reads strPath into the window's history (empty until then) and shows
    // it. False with the reason when the reading stopped early: the rows
    // before are shown.
    bool Load(const std::string& strPath, SSavedError& error);

    // The Open command: asks for a file and opens it.
    void OnOpen();
    // Opens strPath in a new window; null when nothing could be read, which
    // this window's error box then says.
    CTrellowDlg* OpenInNewWindow(const std::string& strPath);

    // Adds Open... and Open recent to a menu; RunChosen does what an action
    // of theirs asks, false for another action.
    void AddMenuItems(QMenu& menu);
    bool RunChosen(QAction* pChosen);
    // What Open recent lists: the kept histories, newest first, then the
    // files opened before, newest first.
    std::vector<std::string> RecentPaths() const;

    // A new window over the history at strPath, shown. Null with the reason
    // when nothing could be read; where only the start could, the window
    // shows it and its error box says where the reading stopped.
    static CTrellowDlg* OpenWindow(const std::string& strPath, STrellowDlgSeams seams,
                                   std::string& strError);
    // What the command line asks to open (FILE, or --last: the newest kept
    // history of seams' folder), opened; false with the reason when there
    // is nothing or nothing could be read. Nothing is recorded.
    static bool OpenFromCommandLine(const SDesktopOptions& options, const STrellowDlgSeams& seams,
                                    std::string& strError);
    // The windows opened and not yet closed.
    static int OpenWindowCount();
    // Runs the event loop until they have all closed.
    static void WaitForOpenWindows();

protected:
    // Files dropped on the window.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    CTrellowDlg& m_dlg;
    STrellowDlgSeams m_seams;
    CRowMachines m_machines;
    // The actions of the menu last built.
    QAction* m_pOpenAction = nullptr;
    std::vector<std::pair<QAction*, std::string>> m_vecRecentActions;
};
