#pragma once

#include <windows.h>

#include <cstdint>

#include "app/HistoryTracker.h"
#include "app/win32/ListCtrl.h"
#include "app/win32/SaveUi.h"
#include "app/win32/Wnd.h"
#include "util/ProcessSource.h"
#include "util/WinTimer.h"

// The main window: the history list with its four columns, polled every
// 250 ms by the history tracker on a thread timer, the Stop/Start and Save
// buttons, and the About item of the system menu.
class CTrellowDlg : public CDialog, public CWinTimer {
public:
    static constexpr uint32_t kPollPeriodMs = 250;

    explicit CTrellowDlg(IProcessSource& source = DefaultProcessSource());
    ~CTrellowDlg() override;

    // The tracker's poll.
    void OnTimer(uint32_t dwTime) override;

    // Where Save asks for the file and reports a failure (the system's
    // dialogs unless replaced).
    void SetSaveUi(ISaveUi& ui) { m_pSaveUi = &ui; }

    HICON m_hIcon;
    CListCtrl m_listHistory;

protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

private:
    void AddAboutItem();
    bool OnSysCommand(UINT nId);
    bool OnPaint();
    void OnStartStop();
    void OnSave();

    CHistoryTracker m_tracker;  // holds the running table
    ISaveUi* m_pSaveUi;
};
