#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/DetailColumnWidths.h"
#include "app/History.h"
#include "app/HistoryColumns.h"
#include "app/HistoryDetails.h"
#include "app/HistoryTracker.h"
#include "app/HistoryView.h"
#include "app/TrellowController.h"
#include "app/win32/FindBarWnd.h"
#include "app/win32/ListCtrl.h"
#include "app/win32/ProcessTreeWnd.h"
#include "app/win32/Win32SaveUi.h"
#include "app/win32/Wnd.h"
#include "app/WindowsRecording.h"
#include "util/ProcessSource.h"

// The main window: the history list with its four columns (a click selects
// the whole row), the Stop/Start and Save buttons and the About item of the
// system menu (F1 opens it too), over the controller that polls every
// 250 ms on a thread timer. Ctrl+C in the list copies the selected rows. The window can be made
// larger than its template (never smaller): the list takes the extra room, Stop and Save keep the
// bottom left corner, Close the bottom right. At its first show it widens to
// fit the four columns where the screen allows; its place, size and column
// widths are kept in the registry when it closes and taken back at the next
// opening. The title shows the running and ended counts.
//
// The list's context menu has Copy, Select all, Save, Process tree, Go to
// parent and About, with the keys Ctrl+C, Ctrl+A, Ctrl+S and Ctrl+T; a
// row's tooltip tells what is known of its process.
//
// The list is virtual: it asks for the cells it shows, which are made from
// the history's values at that moment (CHistoryView gives the row at each
// place). A click on a column's header sorts by it, a second the other way,
// a third brings back the order recorded. Ctrl+F opens the find bar under
// the list (CFindBarWnd), whose filter keeps the rows it matches; Esc in it
// closes the bar, not the window. In the order recorded and scrolled to its
// end, the list follows the newest row.
//
// Each row keeps its details (parent, user, command line, exit code,
// duration). Their columns follow the four, hidden (no width) until chosen
// in the context menu of the list's header; the choice is kept with the
// other settings. Until given a width, a detail column is as wide as what
// it holds (CDetailColumnWidths). Save offers the file type with the
// details.
class CTrellowDlg : public CDialog, private ITrellowView {
public:
    explicit CTrellowDlg(IProcessSource& source = DefaultProcessSource());
    ~CTrellowDlg() override;

    // Where Save asks for the file and reports a failure (the system's
    // dialogs unless replaced).
    void SetSaveUi(ISaveUi& ui) { m_controller.SetSaveUi(ui); }
    // The registry key under HKEY_CURRENT_USER that keeps the window's place
    // and column widths (SWindowSettings::kDefaultKey unless replaced before
    // the window is created); empty: none is read or written.
    void SetSettingsKey(const std::string& strKey) { m_strSettingsKey = strKey; }
    // Where the history goes when the window closes (CKeptHistories); empty
    // (the default): it is not kept.
    void SetKeptFolder(const std::string& strFolder) { m_strKeptFolder = strFolder; }
    CTrellowController& Controller() { return m_controller; }
    // The waits that give exact ends, over the build's own process source
    // only (a stand-in source in tests names no real process); else null.
    const CProcessExitWaits* ExitWaits() const { return m_recording.ExitWaits(); }
    const CHistoryDetails& Details() const { return m_history.Details(); }
    const CHistory& History() const { return m_history; }

    // The detail columns (EDetailColumn) shown in the list.
    bool IsDetailColumnShown(int nDetailColumn) const;
    void ShowDetailColumn(int nDetailColumn, bool bShow);
    // The header's context menu: an item per detail column, checked when
    // shown; the caller destroys it. Its commands are kDetailMenuFirst + n.
    HMENU MakeColumnMenu() const;
    static constexpr UINT kDetailMenuFirst = 0x100;
    // Shows the menu and returns the chosen command, 0 for none; the
    // system's popup menu unless a test gives its own choice.
    using FnTrackMenu = std::function<UINT(HMENU hMenu, POINT ptScreen)>;
    void SetMenuTracker(FnTrackMenu fnTrackMenu) { m_fnTrackMenu = std::move(fnTrackMenu); }

    // The context menu of the list's rows; the caller destroys it.
    enum ERowCommand : UINT {
        kRowMenuCopy = 0x200,
        kRowMenuSelectAll,
        kRowMenuSave,
        kRowMenuTree,
        kRowMenuParent,
        kRowMenuAbout,
        kRowMenuOpen,
    };
    HMENU MakeRowMenu() const;
    void OnRowCommand(UINT nCommand);
    // Selects the row of the selected process's parent.
    void OnGoToParent();
    // Opens the Process tree window built from the history as it is now.
    void OnProcessTree();
    // The Process tree window, null until first opened.
    CProcessTreeWnd* TreeWnd() const { return m_pTreeWnd.get(); }
    // Makes the history's row nRow the only selected row, shown and
    // focused, where the list shows it.
    void SelectRow(int nRow);
    void SelectAll();
    // The text of the tooltip of the history's row nRow.
    std::string RowToolTip(int nRow) const;

    // The history's rows selected in the list, top to bottom.
    std::vector<int> SelectedRows() const;
    // The rows the list shows, in its order.
    const CHistoryView& View() const { return m_view; }

    // The find bar: opened (and focused) or closed; closing shows every row
    // again.
    void OnFind();
    void HideFindBar();
    const CFindBarWnd& FindBar() const { return m_findBar; }
    // A click on the header of a list column.
    void OnColumnClick(int nListColumn);
    // Puts the selected rows on the clipboard as tab-separated text.
    void OnCopy();
    // The widths of the four columns and then the widest the detail
    // columns grow by themselves (CDetailColumnWidths::kCaps), for the
    // dialog font's base unit at the current resolution.
    std::vector<int> DefaultColumnWidths() const;
    // The list's column widths now: the four, then the detail columns
    // (0 while hidden).
    std::vector<int> ColumnWidths() const;
    // The smallest window size: the template's, at the current resolution.
    SIZE MinimumWindowSize() const { return m_sizeMinWindow; }

    HICON m_hIcon;
    CListCtrl m_listHistory;

protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

private:
    // ITrellowView
    void StateChanged() override;
    void AfterPoll() override;

    void AddAboutItem();
    bool OnSysCommand(UINT nId);
    void ShowAbout();
    bool OnPaint();
    void OnSave();
    void OnDpiChanged(UINT nDpi, const RECT& rcSuggested);
    void OnListKeyDown(WORD wKey);
    bool OnContextMenu(HWND hWnd, LPARAM lParam);
    bool OnRowContextMenu(HWND hWnd, LPARAM lParam);
    bool OnGetInfoTip(NMHDR* pHeader);
    // The text of a cell the list asks for.
    bool OnGetDispInfo(NMHDR* pHeader);
    // The list made to show the view's rows after a change: its count, the
    // selection kept with its rows, the newest row followed.
    void ShowViewChanges();
    // The rows selected and focused, remembered before they move.
    void KeepSelection();
    void ApplyFilter();
    // The header's sort arrow on the column sorted by.
    void ShowSortArrow();
    void UpdateMatchCount();
    // True while a hidden column's divider would be dragged open.
    bool IsHiddenColumnTracked(const NMHDR* pHeader) const;
    void OnDestroy();

    // The window's layout: the template's client size and control places,
    // taken at creation (and rescaled when the resolution changes).
    void TakeTemplateLayout();
    void ScaleTemplateLayout(UINT nNewDpi, UINT nOldDpi);
    void MakeResizable();
    void LayOut();
    void FitWidthToColumns();
    void RestoreSettings();
    void RestoreDetailColumns();
    void SaveSettings() const;
    void SetColumnWidths(const std::vector<int>& vecWidths);
    // The detail columns' own widths measured anew (at the opening, or the
    // resolution changed), and the shown ones of dwOwnShown (bit n for
    // detail column n) set to them.
    void StartDetailWidths(uint32_t dwOwnShown);
    // A detail column's width when shown: the one given it, or its own.
    int DetailWidth(int nDetailColumn) const;
    // Whether a detail column has a width given it (by a drag, the
    // settings) rather than its own.
    bool IsDetailSized(int nDetailColumn) const;
    int ListColumnWidth(int nListColumn) const;
    // The widths kept in the settings: as ColumnWidths, with a hidden
    // detail column's width when last shown.
    std::vector<int> SettingsColumnWidths() const;
    uint32_t ShownDetailMask() const;
    uint32_t SizedDetailMask() const;

    // The recording's rows, and those the list shows in its order.
    CHistory m_history;
    CHistoryView m_view{m_history};
    CFindBarWnd m_findBar;
    // The ids of the rows selected, and of the focused one, while their
    // places change.
    std::vector<uint64_t> m_vecKeptSelection;
    uint64_t m_nKeptFocus = CRowIds::kNoId;
    bool m_bSelectionKept = false;
    // The history's change count the list last showed.
    uint64_t m_nShownChanges = 0;
    // The list followed the newest row when the find bar opened.
    bool m_bFollowAfterFind = false;
    // The source the session polls and its exit waits.
    CWindowsRecording m_recording;
    CWin32SaveUi m_saveUi;
    bool m_abDetailShown[kDetailColumnCount] = {};
    // Each detail column's width given it, 0 while it takes its own.
    int m_anDetailWidths[kDetailColumnCount] = {};
    CDetailColumnWidths m_detailWidths;
    bool m_bAboutOpen = false;
    bool m_bFitAfterFirstPoll = false;
    FnTrackMenu m_fnTrackMenu;
    std::unique_ptr<CProcessTreeWnd> m_pTreeWnd;
    UINT m_nDpi = 96;
    std::string m_strSettingsKey;
    std::string m_strKeptFolder;
    std::string m_strTitle;
    SIZE m_sizeTemplateClient = {0, 0};
    SIZE m_sizeMinWindow = {0, 0};
    // Client rectangles of the list, Stop/Start, Save and Close in the
    // template's client area.
    RECT m_arcTemplate[4] = {};
    // Last, so that it stops polling before anything above goes.
    CTrellowController m_controller;
};
