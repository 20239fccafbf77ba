#pragma once

#include <cstdint>
#include <functional>
#include <QDialog>
#include <QString>

#include "app/HistoryTracker.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/HistoryModel.h"
#include "util/qt/HLinkCtrl.h"
#include "util/WinTimer.h"

class CAboutDlg;
class QAction;
class QMenu;
class QPushButton;
class QTableView;

// What the main dialog needs of the world. Every member left empty gets the
// real thing; tests put stand-ins here.
struct STrellowDlgSeams {
    // The process source of the polls: the build's own when null.
    IProcessSource* pSource = nullptr;
    // Asks for the file to save the history into; empty when cancelled.
    std::function<QString(QWidget* pParent)> pfnAskSavePath;
    // Tells the user something went wrong.
    std::function<void(QWidget* pParent, const QString& strTitle, const QString& strText)>
        pfnShowError;
    // Runs a popup menu at a global position; the chosen action, or null.
    std::function<QAction*(QMenu& menu, const QPoint& posGlobal)> pfnRunMenu;
    // Runs the About box modally.
    std::function<void(CAboutDlg& dlg)> pfnRunAbout;
    // Opens the About box's links.
    CHLinkCtrl::OpenerFn pfnOpenUrl;
};

// The main window: the history list and the Stop/Start, Save and Close
// buttons. Its timer polls the process table every 250 ms from the moment
// the window is first shown; each poll is a step of the history tracker.
class CTrellowDlg : public QDialog, public CWinTimer {
    Q_OBJECT

public:
    static constexpr uint32_t kPollPeriodMs = 250;

    explicit CTrellowDlg(STrellowDlgSeams seams = STrellowDlgSeams(), QWidget* pParent = nullptr);
    ~CTrellowDlg() override;

    // One poll of the history tracker.
    void OnTimer(uint32_t dwTime) override;
    // Pauses or resumes the polling.
    void OnStartStop();
    // Writes the whole history to a CSV file the user chooses.
    void OnSave();
    // Shows the About box modally; polling goes on behind it.
    void OnAbout();

    CHistoryModel& History() { return m_modelHistory; }
    const CHistoryTracker& Tracker() const { return m_tracker; }
    const CDialogUnits& Units() const { return m_units; }
    QTableView* HistoryView() const { return m_pViewHistory; }
    QPushButton* StartStopButton() const { return m_pStartStop; }
    QPushButton* SaveButton() const { return m_pSave; }
    QPushButton* CloseButton() const { return m_pClose; }

    // The real seams, used where none is given.
    static QString AskSavePathWithDialog(QWidget* pParent);
    static void ShowErrorBox(QWidget* pParent, const QString& strTitle, const QString& strText);

protected:
    void showEvent(QShowEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnInitDialog();
    void ShowContextMenu(const QPoint& posGlobal);
    void UpdateStartStopCaption();

    STrellowDlgSeams m_seams;
    const CDialogUnits m_units;
    CHistoryModel m_modelHistory;
    CHistoryTracker m_tracker;
    QTableView* m_pViewHistory;
    QPushButton* m_pStartStop;
    QPushButton* m_pSave;
    QPushButton* m_pClose;
    bool m_bInitialised = false;
};
