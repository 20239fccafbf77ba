#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/HistoryTracker.h"
#include "app/TrellowController.h"
#include "app/win32/ListCtrl.h"
#include "app/win32/Win32SaveUi.h"
#include "app/win32/Wnd.h"
#include "util/ProcessSource.h"

// The main window: the history list with its four columns, the Stop/Start
// and Save buttons and the About item of the system menu, over the
// controller that polls every 250 ms on a thread timer. Ctrl+C in the list
// copies the selected rows.
class CTrellowDlg : public CDialog, private ITrellowView {
public:
    explicit CTrellowDlg(IProcessSource& source = DefaultProcessSource());
    ~CTrellowDlg() override;

    // Where Save asks for the file and reports a failure (the system's
    // dialogs unless replaced).
    void SetSaveUi(ISaveUi& ui) { m_controller.SetSaveUi(ui); }
    CTrellowController& Controller() { return m_controller; }

    // The list's selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    // Puts the selected rows on the clipboard as tab-separated text.
    void OnCopy();
    // The column widths for the dialog font's base unit at the current
    // resolution.
    std::vector<int> DefaultColumnWidths() const;

    HICON m_hIcon;
    CListCtrl m_listHistory;

protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

private:
    // ITrellowView
    void StateChanged() override;

    void AddAboutItem();
    bool OnSysCommand(UINT nId);
    bool OnPaint();
    void OnSave();
    void OnDpiChanged(UINT nDpi, const RECT& rcSuggested);
    void OnListKeyDown(WORD wKey);

    CHistoryTracker m_tracker;  // holds the running table
    CWin32SaveUi m_saveUi;
    UINT m_nDpi = 96;
    // Last, so that it stops polling before anything above goes.
    CTrellowController m_controller;
};
