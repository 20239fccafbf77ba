#pragma once

#include <functional>
#include <memory>
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "app/ProgramRate.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/HistoryProxy.h"
#include "app/qt/QtSaveUi.h"
#include "app/TrellowController.h"
#include "util/qt/HLinkCtrl.h"

class CAboutDlg;
class CColumnFit;
class CFindBar;
class COpenHistory;
class CProcessTreeDlg;
class CTimelineDlg;
class CStatusLine;
class QMessageBox;
class QAction;
class QMenu;
class QPushButton;
class QTableView;

// What the main dialog needs of the world. Every member left empty gets the
// real thing; tests put stand-ins here.
struct STrellowDlgSeams {
    // The process source of the polls: the build's own when null.
    IProcessSource* pSource = nullptr;
    // The Save command's file dialog and error box.
    ISaveUi* pSaveUi = nullptr;
    // Runs a popup menu at a global position; the chosen action, or null.
    std::function<QAction*(QMenu& menu, const QPoint& posGlobal)> fnRunMenu;
    // Runs the About box modally.
    std::function<void(CAboutDlg& dlg)> fnRunAbout;
    // Opens the About box's links.
    CHLinkCtrl::OpenerFn fnOpenUrl;
    // Polls alone, without the kernel's process events (--poll-only).
    // Events are taken only with the build's own source: they tell of this
    // machine's processes, which a stand-in source does not serve.
    bool bPollOnly = false;
    // The kernel's events without the eBPF source (--no-ebpf).
    bool bNoEbpf = false;
    // The hidepid= value of a /proc that hides other users' processes from
    // the polls, empty when it hides none; asked once, when the window is
    // made. The /proc of this process when the source is the build's own.
    std::function<std::string()> fnHidingHidepid;
    // The CSV file that follows the history (--csv), empty for none, and
    // where its failures are printed.
    std::string strCsvPath;
    std::function<void(const std::string& strMessage)> fnPrintError;
    // A clock in milliseconds that does not go back, read after each poll
    // for the programs a second; the system's steady clock when empty.
    std::function<uint64_t()> fnNowMs;
    // Runs the status line's message box modally.
    std::function<void(QMessageBox& box)> fnRunMessage;
    // The history's row limit (--max-rows); 0 for none.
    int nMaxRows = 0;
    // The bound of the command lines kept (--max-args-bytes); 0 for none.
    size_t nMaxArgsBytes = CHistoryDetails::kDefaultMaxArgsBytes;
    // Where the history goes when the window closes (CKeptHistories); empty:
    // it is not kept.
    std::string strKeptFolder;
    // The saved history the window shows, read only (COpenHistory); empty
    // for a recording.
    std::string strOpenedPath;
    // The Open command's question: false for none chosen; the toolkit's
    // file dialog when empty.
    std::function<bool(std::string& strPath)> fnAskOpenPath;
};

// The main window: the history list, a find bar (hidden until Ctrl+F) and
// the Stop/Start, Save and Close buttons, over the controller that polls.
// A click on a column heading sorts the list by it, a second click the other
// way, a third (or the header menu's "Recording order") puts the rows back
// in the order recorded.
// Resizable down to the size of its template; the list takes the room, the
// buttons stay at the bottom corners. Its size, place and column widths are
// remembered from one run to the next.
class CTrellowDlg : public QDialog, private ITrellowView {
    Q_OBJECT

public:
    explicit CTrellowDlg(STrellowDlgSeams seams = STrellowDlgSeams(), QWidget* pParent = nullptr);
    ~CTrellowDlg() override;

    // Writes the whole history to a CSV file the user chooses.
    void OnSave();
    // Shows the About box modally; polling goes on behind it.
    void OnAbout();
    // Puts the selected rows on the clipboard as tab-separated text.
    void OnCopy();
    // Shows the find bar and puts the focus in its text.
    void OnFind();
    // Selects the row of the selected process's parent.
    void OnGoToParent();
    // Builds the Process tree window from the history and shows it.
    void OnProcessTree();
    // Shows the Timeline window over the history, on the selected row.
    void OnTimeline();
    // Selects one history row and shows it (the find bar lets everything
    // through again if it hid the row).
    void SelectHistoryRow(int nRow);

    // Whether the details column (0 Parent PID ... 4 Duration) is shown,
    // and showing or hiding it, as the list header's context menu does.
    bool IsDetailColumnShown(int nDetailColumn) const;
    void ShowDetailColumn(int nDetailColumn, bool bShow);
    void ShowHeaderMenu(const QPoint& posGlobal);

    // Sorts the list by a column, as clicks on its heading do; a negative
    // column is the order recorded. The history itself keeps its order.
    void SortBy(int nColumn, Qt::SortOrder eOrder = Qt::AscendingOrder);
    // The column the list is sorted by, -1 in the order recorded.
    int SortColumn() const { return m_nSortColumn; }
    CProcessTreeDlg* ProcessTree() const { return m_pTreeDlg; }
    CTimelineDlg* Timeline() const { return m_pTimelineDlg; }
    // Opens saved histories in windows of their own.
    COpenHistory& Opener() const { return *m_pOpener; }
    // Shows a saved history rather than a recording.
    bool IsOpened() const { return !m_seams.strOpenedPath.empty(); }

    CHistory& History() { return m_history; }
    CHistoryModel& Model() { return m_modelHistory; }
    // The recording, with the window's behaviour over it.
    CTrellowController& Controller() { return m_controller; }
    // Where the Save command asks and reports: the seam's, or the
    // toolkit's dialogs over this window.
    ISaveUi& SaveUi() { return m_seams.pSaveUi != nullptr ? *m_seams.pSaveUi : m_saveUi; }
    const CDialogUnits& Units() const { return m_units; }
    QTableView* HistoryView() const { return m_pViewHistory; }
    CFindBar* FindBar() const { return m_pFindBar; }
    QPushButton* StartStopButton() const { return m_pStartStop; }
    QPushButton* SaveButton() const { return m_pSave; }
    QPushButton* CloseButton() const { return m_pClose; }
    CStatusLine* StatusLine() const { return m_pStatus; }
    // The history rows selected in the list, in the list's order.
    std::vector<int> SelectedRows() const;

    // The column widths the dialog's font asks for.
    std::vector<int> DefaultColumnWidths() const;
    CColumnFit* ColumnFit() const { return m_pColumnFit; }

    // Keeps the geometry and column widths for the next run.
    void done(int nResult) override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // ITrellowView
    void BeforePoll() override;
    void AfterPoll() override;
    void StateChanged() override;

    std::string TitleText() const;
    void LayOut();
    void FitWidthToColumns();
    void RestoreSettings();
    void SaveSettings() const;
    // Puts the proxy between the history and the list while the find bar
    // filters or a heading sorts, and takes it out when neither does.
    void ApplyProxy();
    void OnSortIndicatorChanged(int nSection, Qt::SortOrder eOrder);
    // Selects history rows (those the list shows) and makes one current,
    // shown, or none for -1.
    void SelectHistoryRows(const std::vector<int>& vecRows, int nCurrent);
    void ApplyDetailColumns();
    void UpdateMatchCount();
    // Says how the recording captures, its pace and its rows (after each
    // poll: no faster than the polls).
    void UpdateStatus();
    void HideFindBar();
    void ShowContextMenu(const QPoint& posGlobal);
    std::vector<int> ColumnWidths() const;
    void SetColumnWidths(const std::vector<int>& vecWidths);

    STrellowDlgSeams m_seams;
    const CDialogUnits m_units;
    // The recording's rows, and the list's model over them.
    CHistory m_history;
    CHistoryModel m_modelHistory{m_history};
    CHistoryProxy m_proxy;
    CQtSaveUi m_saveUi;
    QTableView* m_pViewHistory;
    CColumnFit* m_pColumnFit;
    CFindBar* m_pFindBar;
    QPushButton* m_pStartStop;
    QPushButton* m_pSave;
    QPushButton* m_pClose;
    CStatusLine* m_pStatus;
    CProgramRate m_rate;
    CProcessTreeDlg* m_pTreeDlg = nullptr;
    CTimelineDlg* m_pTimelineDlg = nullptr;
    COpenHistory* m_pOpener = nullptr;
    // Bit n: detail column n shown.
    unsigned m_nShownDetails = 0;
    bool m_bInitialised = false;
    // The column widths came from the settings: the first show keeps them.
    bool m_bWidthsRestored = false;
    bool m_bFollowNewest = false;
    // The list followed the newest row when the find bar opened.
    bool m_bFollowAfterFind = false;
    int m_nSortColumn = -1;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
    // Last, so that it stops polling before anything above goes.
    CTrellowController m_controller;
};
