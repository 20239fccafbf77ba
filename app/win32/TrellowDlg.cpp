#include "app/win32/TrellowDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "app/KeptHistories.h"
#include "app/ProcessTree.h"
#include "app/win32/AboutDlg.h"
#include "app/win32/OpenHistory.h"
#include "app/win32/WindowSettings.h"
#include "res/Resource.h"

namespace {

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The resolution the window is shown at: its monitor's where the system
// knows per-monitor resolutions (Windows 10 and later), the screen's
// otherwise.
UINT WindowDpi(HWND hWnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const GetDpiForWindowFn s_pfnGetDpiForWindow = [] {
        const FARPROC pfn = ::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow");
        GetDpiForWindowFn pfnTyped = nullptr;
        static_assert(sizeof(pfn) == sizeof(pfnTyped), "function pointers differ in size");
        std::memcpy(&pfnTyped, &pfn, sizeof(pfnTyped));
        return pfnTyped;
    }();
    if (s_pfnGetDpiForWindow != nullptr) {
        const UINT nDpi = s_pfnGetDpiForWindow(hWnd);
        if (nDpi != 0) {
            return nDpi;
        }
    }
    HDC hDC = ::GetDC(hWnd);
    const int nDpi = ::GetDeviceCaps(hDC, LOGPIXELSX);
    ::ReleaseDC(hWnd, hDC);
    return nDpi > 0 ? static_cast<UINT>(nDpi) : 96;
}

// Puts 8-bit text on the clipboard; false when the clipboard is busy.
bool SetClipboardText(HWND hOwner, const std::string& strText) {
    if (!::OpenClipboard(hOwner)) {
        return false;
    }
    ::EmptyClipboard();
    bool bSet = false;
    HGLOBAL hMemory = ::GlobalAlloc(GMEM_MOVEABLE, strText.size() + 1);
    if (hMemory != nullptr) {
        void* pText = ::GlobalLock(hMemory);
        if (pText != nullptr) {
            std::memcpy(pText, strText.c_str(), strText.size() + 1);
            ::GlobalUnlock(hMemory);
            bSet = ::SetClipboardData(CF_TEXT, hMemory) != nullptr;
        }
        if (!bSet) {
            ::GlobalFree(hMemory);  // the clipboard owns it only when set
        }
    }
    ::CloseClipboard();
    return bSet;
}

// The list's index of a detail column.
constexpr int ListColumnOf(int nDetailColumn) {
    return kHistoryColumnCount + nDetailColumn;
}
constexpr int kListColumnCount = kHistoryColumnCount + kDetailColumnCount;

// The list's own choice of menu: a popup at the point, its command returned.
UINT TrackPopup(HWND hOwner, HMENU hMenu, POINT ptScreen) {
    return static_cast<UINT>(
        ::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_RIGHTBUTTON,
                         ptScreen.x, ptScreen.y, 0, hOwner, nullptr));
}

// The controls the layout moves, in the order of m_arcTemplate.
constexpr int kLayoutControls[] = {IDC_HISTORY, IDC_STARTSTOP, IDC_SAVE, IDOK};
constexpr size_t kLayoutList = 0;
constexpr size_t kLayoutClose = 3;

// A saved width at another resolution, at this one.
int ScaleToDpi(int nValue, UINT nNewDpi, UINT nOldDpi) {
    return ::MulDiv(nValue, static_cast<int>(nNewDpi), static_cast<int>(nOldDpi));
}

RECT ScaleRect(const RECT& rc, UINT nNewDpi, UINT nOldDpi) {
    return RECT{ScaleToDpi(rc.left, nNewDpi, nOldDpi), ScaleToDpi(rc.top, nNewDpi, nOldDpi),
                ScaleToDpi(rc.right, nNewDpi, nOldDpi), ScaleToDpi(rc.bottom, nNewDpi, nOldDpi)};
}

// The work area of the monitor that holds most of the window.
RECT WorkAreaOf(HWND hWnd) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoA(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info)) {
        return info.rcWork;
    }
    RECT rcWork = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return rcWork;
}

}  // namespace

CTrellowDlg::CTrellowDlg(IProcessSource& source)
    : CDialog(IDD_TRELLOW_DIALOG),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_recording(MakeWindowsRecording(source)),
      m_saveUi(*this),
      m_strSettingsKey(SWindowSettings::kDefaultKey),
      m_controller(m_history, m_recording.Source(), m_saveUi, *this,
                   m_recording.Options(m_history, [this] { StateChanged(); })) {
    m_fnTrackMenu = [this](HMENU hMenu, POINT ptScreen) {
        return TrackPopup(m_hWnd, hMenu, ptScreen);
    };
}

// A window still open (a modeless one) goes now, while this object can still
// take its last messages and save its settings; the controller then stops a
// running timer before anything else goes.
CTrellowDlg::~CTrellowDlg() {
    if (m_hWnd != nullptr) {
        ::DestroyWindow(m_hWnd);
    }
}

void CTrellowDlg::DoDataExchange() {
    m_listHistory.Attach(GetDlgItem(IDC_HISTORY));
    m_view.SetOnMoving([this] { KeepSelection(); });
}

BOOL CTrellowDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    AddAboutItem();
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_nDpi = WindowDpi(m_hWnd);
    // A click anywhere on a row selects it, not only on its first cell.
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                   LVS_EX_FULLROWSELECT);
    const std::vector<int> vecWidths = DefaultColumnWidths();
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        m_listHistory.InsertColumn(nColumn, kHistoryColumns[nColumn].pszHeading, LVCFMT_LEFT,
                                   vecWidths[static_cast<size_t>(nColumn)], -1);
    }
    // The detail columns are there from the start, without width until
    // shown.
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        m_listHistory.InsertColumn(ListColumnOf(nDetail), kDetailColumns[nDetail].pszHeading,
                                   LVCFMT_LEFT, 0, -1);
    }
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP,
                   LVS_EX_INFOTIP);
    m_findBar.Create(m_hWnd);
    TakeTemplateLayout();
    MakeResizable();
    StartDetailWidths(0);
    m_bFitAfterFirstPoll = true;
    RestoreDetailColumns();
    FitWidthToColumns();
    RestoreSettings();
    LayOut();
    // The first poll comes one period from now.
    m_controller.StartPolling();
    return TRUE;
}

std::vector<int> CTrellowDlg::DefaultColumnWidths() const {
    // The dialog font's base units follow the resolution: at 96 dpi the
    // reference widths, at 192 dpi twice them.
    RECT rcBase = {0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &rcBase);
    const int nBaseX = rcBase.right > 0 ? rcBase.right : kHistoryReferenceBaseX;
    // A cell's text has about one base unit of room on either side.
    const int nTimeCell =
        static_cast<int>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETSTRINGWIDTHA, 0,
                                        reinterpret_cast<LPARAM>(kHistoryTimeSample))) +
        2 * nBaseX;
    std::vector<int> vecWidths;
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        vecWidths.push_back(CTrellowController::ColumnWidth(nColumn, nBaseX, nTimeCell));
    }
    for (const int nCap : CDetailColumnWidths::kCaps) {
        vecWidths.push_back(::MulDiv(nCap, nBaseX, kHistoryReferenceBaseX));
    }
    return vecWidths;
}

void CTrellowDlg::AddAboutItem() {
    HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (hSysMenu == nullptr) {
        return;
    }
    char szAbout[256] = {};
    if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, szAbout, sizeof(szAbout)) <= 0 ||
        szAbout[0] == '\0') {
        return;
    }
    ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
}

bool CTrellowDlg::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam));
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            lResult = reinterpret_cast<LRESULT>(m_hIcon);
            return true;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_STARTSTOP) {
                m_controller.OnStartStop();
                return true;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SAVE) {
                OnSave();
                return true;
            }
            // Esc in the find bar closes the bar, not the window.
            if (LOWORD(wParam) == IDCANCEL && m_findBar.IsShown() && m_findBar.HasFocus()) {
                HideFindBar();
                return true;
            }
            switch (m_findBar.OnCommand(wParam)) {
                case CFindBarWnd::kFilterChanged:
                    ApplyFilter();
                    return true;
                case CFindBarWnd::kHide:
                    HideFindBar();
                    return true;
                case CFindBarWnd::kNothing:
                    return true;
                case CFindBarWnd::kNotMine:
                    break;
            }
            break;
        case WM_NOTIFY: {
            auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY &&
                pHeader->code == LVN_KEYDOWN) {
                OnListKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
                return true;
            }
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY &&
                pHeader->code == LVN_COLUMNCLICK) {
                OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
                return true;
            }
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY &&
                (OnGetDispInfo(pHeader) || OnGetInfoTip(pHeader))) {
                return true;
            }
            if (IsHiddenColumnTracked(pHeader)) {
                lResult = TRUE;  // refused
                return true;
            }
            break;
        }
        case WM_HELP:
            // F1 where the list does not have the focus.
            ShowAbout();
            lResult = TRUE;
            return true;
        case WM_CONTEXTMENU:
            if (OnContextMenu(reinterpret_cast<HWND>(wParam), lParam) ||
                OnRowContextMenu(reinterpret_cast<HWND>(wParam), lParam)) {
                return true;
            }
            break;
        case WM_DPICHANGED:
            OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return true;
        case WM_GETMINMAXINFO:
            // Asked before the dialog is initialised too: no minimum then.
            if (m_sizeMinWindow.cx > 0) {
                auto* pInfo = reinterpret_cast<MINMAXINFO*>(lParam);
                pInfo->ptMinTrackSize.x = m_sizeMinWindow.cx;
                pInfo->ptMinTrackSize.y = m_sizeMinWindow.cy;
                return true;
            }
            break;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) {
                LayOut();
            }
            break;
        case WM_DESTROY:
            OnDestroy();
            break;
        default:
            break;
    }
    return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
}

// Every other system command (move, close...) keeps its default handling.
bool CTrellowDlg::OnSysCommand(UINT nId) {
    if ((nId & 0xFFF0) != IDM_ABOUTBOX) {
        return false;
    }
    ShowAbout();
    return true;
}

// One box at a time: F1 pressed while it opens reaches this window again.
void CTrellowDlg::ShowAbout() {
    if (m_bAboutOpen) {
        return;
    }
    m_bAboutOpen = true;
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
    m_bAboutOpen = false;
}

bool CTrellowDlg::OnPaint() {
    if (!::IsIconic(m_hWnd)) {
        return false;  // the dialog's own painting
    }
    PAINTSTRUCT paint;
    HDC hDC = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    const int x = (rcClient.right - rcClient.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (rcClient.bottom - rcClient.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(hDC, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
    return true;
}

void CTrellowDlg::StateChanged() {
    // Ends written between polls show at once.
    ShowViewChanges();
    ::SetWindowTextA(GetDlgItem(IDC_STARTSTOP), m_controller.StartStopCaption());
    // Set only when it reads differently: four polls a second would
    // otherwise redraw the caption bar each time.
    const std::string strTitle = m_controller.Title();
    if (strTitle != m_strTitle) {
        m_strTitle = strTitle;
        ::SetWindowTextA(m_hWnd, strTitle.c_str());
    }
}

// The rows of the poll may hold a user or command line wider than their
// column: a column that keeps its own width follows them. After the first
// poll the window widens to them as at its first show, unless it took a
// kept place.
void CTrellowDlg::AfterPoll() {
    ShowViewChanges();
    const bool bFit = m_bFitAfterFirstPoll;
    m_bFitAfterFirstPoll = false;
    uint32_t dwOwnShown = 0;
    int anBefore[kDetailColumnCount] = {};
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        anBefore[nDetail] = m_detailWidths.Width(nDetail);
        if (m_abDetailShown[nDetail] && !IsDetailSized(nDetail)) {
            dwOwnShown |= 1u << nDetail;
        }
    }
    if (dwOwnShown == 0 ||
        !m_detailWidths.MeasureRows(m_history.Details(), m_history.Details().RowCount())) {
        return;
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if ((dwOwnShown & (1u << nDetail)) != 0 &&
            m_detailWidths.Width(nDetail) != anBefore[nDetail]) {
            ::SendMessageA(m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH,
                           static_cast<WPARAM>(ListColumnOf(nDetail)),
                           MAKELPARAM(m_detailWidths.Width(nDetail), 0));
        }
    }
    if (bFit) {
        FitWidthToColumns();
    }
}

void CTrellowDlg::OnSave() {
    m_controller.OnSave();
}

// Moved to a monitor of another resolution: the system scales the dialog
// and its font; the columns keep their share of it.
void CTrellowDlg::OnDpiChanged(UINT nDpi, const RECT& rcSuggested) {
    if (nDpi != 0 && nDpi != m_nDpi) {
        uint32_t dwOwnShown = 0;
        for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
            if (m_abDetailShown[nDetail] && !IsDetailSized(nDetail)) {
                dwOwnShown |= 1u << nDetail;
            }
        }
        for (int& nWidth : m_anDetailWidths) {
            nWidth = ScaleToDpi(nWidth, nDpi, m_nDpi);
        }
        for (int nColumn = 0; nColumn < kListColumnCount; ++nColumn) {
            const int nWidth = static_cast<int>(::SendMessageA(
                m_listHistory.m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nColumn), 0));
            ::SendMessageA(
                m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nColumn),
                MAKELPARAM(::MulDiv(nWidth, static_cast<int>(nDpi), static_cast<int>(m_nDpi)), 0));
        }
        ScaleTemplateLayout(nDpi, m_nDpi);
        m_nDpi = nDpi;
        StartDetailWidths(dwOwnShown);
    }
    ::SetWindowPos(m_hWnd, nullptr, rcSuggested.left, rcSuggested.top,
                   rcSuggested.right - rcSuggested.left, rcSuggested.bottom - rcSuggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTrellowDlg::OnListKeyDown(WORD wKey) {
    if (wKey == VK_F1) {
        // Wine makes no help request of F1; where Windows makes one too, it
        // reaches this window while the box is open.
        ShowAbout();
        return;
    }
    if (::GetKeyState(VK_CONTROL) >= 0 || ::GetKeyState(VK_MENU) < 0) {
        return;
    }
    switch (wKey) {
        case 'C':
            OnCopy();
            break;
        case 'A':
            SelectAll();
            break;
        case 'S':
            OnSave();
            break;
        case 'T':
            OnProcessTree();
            break;
        case 'O':
            OpenHistoryFromUser(m_hWnd);
            break;
        case 'F':
            OnFind();
            break;
        default:
            break;
    }
}

HMENU CTrellowDlg::MakeRowMenu() const {
    HMENU hMenu = ::CreatePopupMenu();
    if (hMenu == nullptr) {
        return nullptr;
    }
    const std::vector<int> vecSelected = SelectedRows();
    const auto Enabled = [](bool bEnabled) { return bEnabled ? MF_ENABLED : MF_GRAYED; };
    ::AppendMenuA(hMenu, MF_STRING | Enabled(!vecSelected.empty()), kRowMenuCopy, "&Copy\tCtrl+C");
    ::AppendMenuA(hMenu, MF_STRING, kRowMenuSelectAll, "Select &all\tCtrl+A");
    ::AppendMenuA(hMenu, MF_STRING, kRowMenuSave, "&Save...\tCtrl+S");
    ::AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(hMenu, MF_STRING, kRowMenuTree, "Process &tree...\tCtrl+T");
    ::AppendMenuA(
        hMenu,
        MF_STRING | Enabled(vecSelected.size() == 1 && ParentRow(m_history, vecSelected[0]) >= 0),
        kRowMenuParent, "Go to &parent");
    ::AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(hMenu, MF_STRING, kRowMenuOpen,
                  (std::string(SOpenedWords::kOpenCommand) + "\tCtrl+O").c_str());
    ::AppendMenuA(hMenu, MF_STRING, kRowMenuAbout, "&About Trellow...");
    return hMenu;
}

void CTrellowDlg::OnRowCommand(UINT nCommand) {
    switch (nCommand) {
        case kRowMenuCopy:
            OnCopy();
            break;
        case kRowMenuSelectAll:
            SelectAll();
            break;
        case kRowMenuSave:
            OnSave();
            break;
        case kRowMenuTree:
            OnProcessTree();
            break;
        case kRowMenuParent:
            OnGoToParent();
            break;
        case kRowMenuAbout:
            ShowAbout();
            break;
        case kRowMenuOpen:
            OpenHistoryFromUser(m_hWnd);
            break;
        default:
            break;
    }
}

// A right click on the list's rows, or the menu key while the list has the
// focus (then the menu opens at the selected row, or the list's corner).
bool CTrellowDlg::OnRowContextMenu(HWND hWnd, LPARAM lParam) {
    if (hWnd != m_listHistory.m_hWnd) {
        return false;
    }
    POINT ptScreen = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (lParam == -1) {
        RECT rcItem = {LVIR_BOUNDS, 0, 0, 0};
        const std::vector<int> vecSelected = SelectedRows();
        if (vecSelected.empty() || !::SendMessageA(m_listHistory.m_hWnd, LVM_GETITEMRECT,
                                                   static_cast<WPARAM>(vecSelected[0]),
                                                   reinterpret_cast<LPARAM>(&rcItem))) {
            rcItem = RECT{0, 0, 0, 0};
        }
        ptScreen = POINT{rcItem.left, rcItem.bottom};
        ::ClientToScreen(m_listHistory.m_hWnd, &ptScreen);
    }
    HMENU hMenu = MakeRowMenu();
    if (hMenu == nullptr) {
        return true;
    }
    const UINT nCommand = m_fnTrackMenu(hMenu, ptScreen);
    ::DestroyMenu(hMenu);
    OnRowCommand(nCommand);
    return true;
}

void CTrellowDlg::OnGoToParent() {
    const std::vector<int> vecSelected = SelectedRows();
    if (vecSelected.size() != 1) {
        return;
    }
    const int nParent = ParentRow(m_history, vecSelected[0]);
    if (nParent >= 0) {
        SelectRow(nParent);
    }
}

void CTrellowDlg::OnProcessTree() {
    if (m_pTreeWnd == nullptr) {
        auto pTreeWnd = std::make_unique<CProcessTreeWnd>();
        if (!pTreeWnd->Create(m_hWnd)) {
            return;
        }
        pTreeWnd->SetOnRowChosen([this](int nRow) {
            SelectRow(nRow);
            ::SetForegroundWindow(m_hWnd);
        });
        m_pTreeWnd = std::move(pTreeWnd);
    }
    m_pTreeWnd->Build(m_history);
    ::ShowWindow(m_pTreeWnd->m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_pTreeWnd->m_hWnd);
}

void CTrellowDlg::SelectRow(int nRow) {
    nRow = m_view.PositionOf(nRow);
    if (nRow < 0 || nRow >= m_listHistory.GetItemCount()) {
        return;
    }
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(&item));
    ::SendMessageA(m_listHistory.m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nRow), FALSE);
    ::SetFocus(m_listHistory.m_hWnd);
}

void CTrellowDlg::SelectAll() {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&item));
}

std::string CTrellowDlg::RowToolTip(int nRow) const {
    if (!m_history.IsRow(nRow)) {
        return std::string();
    }
    // As the list shows them: as they are.
    const std::string strName(m_history.Name(nRow));
    SRowDetails details;
    const std::string strTip =
        m_history.Row(nRow, details) ? RowToolTipText(strName, details, false) : strName;
    // A tooltip breaks its lines at CR LF.
    std::string strLines;
    for (const char ch : strTip) {
        if (ch == '\n') {
            strLines += '\r';
        }
        strLines += ch;
    }
    return strLines;
}

// The list asks for a row's tooltip when the pointer rests on its first
// cell; the text replaces the cell's own.
bool CTrellowDlg::OnGetInfoTip(NMHDR* pHeader) {
    if (pHeader->code != LVN_GETINFOTIPA && pHeader->code != LVN_GETINFOTIPW) {
        return false;
    }
    // The two forms differ in their text's characters only.
    auto* pTipA = reinterpret_cast<NMLVGETINFOTIPA*>(pHeader);
    if (pTipA->cchTextMax <= 0 || pTipA->pszText == nullptr) {
        return true;
    }
    const std::string strTip = RowToolTip(m_view.RowAt(pTipA->iItem));
    if (pHeader->code == LVN_GETINFOTIPA) {
        ::lstrcpynA(pTipA->pszText, strTip.c_str(), pTipA->cchTextMax);
    } else {
        auto* pTipW = reinterpret_cast<NMLVGETINFOTIPW*>(pHeader);
        std::wstring strWide(strTip.size() + 1, L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, strTip.c_str(), -1, &strWide[0],
                              static_cast<int>(strWide.size()));
        ::lstrcpynW(pTipW->pszText, strWide.c_str(), pTipW->cchTextMax);
    }
    return true;
}

bool CTrellowDlg::IsDetailColumnShown(int nDetailColumn) const {
    return nDetailColumn >= 0 && nDetailColumn < kDetailColumnCount &&
           m_abDetailShown[nDetailColumn];
}

void CTrellowDlg::ShowDetailColumn(int nDetailColumn, bool bShow) {
    if (nDetailColumn < 0 || nDetailColumn >= kDetailColumnCount ||
        m_abDetailShown[nDetailColumn] == bShow) {
        return;
    }
    const int nListColumn = ListColumnOf(nDetailColumn);
    if (bShow) {
        // The rows polled while it was hidden count for its own width.
        m_detailWidths.MeasureRows(m_history.Details(), m_history.Details().RowCount());
    } else {
        // Shown again at the width it has now, unless dragged shut; at its
        // own width (which may grow meanwhile) where it has that now.
        const int nWidth = ListColumnWidth(nListColumn);
        if (nWidth > 0) {
            m_anDetailWidths[nDetailColumn] = IsDetailSized(nDetailColumn) ? nWidth : 0;
        }
    }
    m_abDetailShown[nDetailColumn] = bShow;
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nListColumn),
                   MAKELPARAM(bShow ? DetailWidth(nDetailColumn) : 0, 0));
    // Words are looked for in the columns shown.
    ApplyFilter();
}

int CTrellowDlg::ListColumnWidth(int nListColumn) const {
    return static_cast<int>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETCOLUMNWIDTH,
                                           static_cast<WPARAM>(nListColumn), 0));
}

int CTrellowDlg::DetailWidth(int nDetailColumn) const {
    return m_anDetailWidths[nDetailColumn] > 0 ? m_anDetailWidths[nDetailColumn]
                                               : m_detailWidths.Width(nDetailColumn);
}

bool CTrellowDlg::IsDetailSized(int nDetailColumn) const {
    if (!m_abDetailShown[nDetailColumn]) {
        return m_anDetailWidths[nDetailColumn] > 0;
    }
    return ListColumnWidth(ListColumnOf(nDetailColumn)) != m_detailWidths.Width(nDetailColumn);
}

void CTrellowDlg::StartDetailWidths(uint32_t dwOwnShown) {
    const std::vector<int> vecCaps = DefaultColumnWidths();
    std::array<int, kDetailColumnCount> anCaps = {};
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        anCaps[static_cast<size_t>(nDetail)] = vecCaps[static_cast<size_t>(ListColumnOf(nDetail))];
    }
    // A cell's text has about one base unit of room on either side.
    RECT rcBase = {0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &rcBase);
    const int nMargins = 2 * (rcBase.right > 0 ? rcBase.right : kHistoryReferenceBaseX);
    HWND hList = m_listHistory.m_hWnd;
    m_detailWidths.Start(
        [hList, nMargins](const std::string& strText) {
            return static_cast<int>(::SendMessageA(hList, LVM_GETSTRINGWIDTHA, 0,
                                                   reinterpret_cast<LPARAM>(strText.c_str()))) +
                   nMargins;
        },
        anCaps);
    m_detailWidths.MeasureRows(m_history.Details(), m_history.Details().RowCount());
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (m_abDetailShown[nDetail] && (dwOwnShown & (1u << nDetail)) != 0) {
            ::SendMessageA(m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH,
                           static_cast<WPARAM>(ListColumnOf(nDetail)),
                           MAKELPARAM(m_detailWidths.Width(nDetail), 0));
        }
    }
}

HMENU CTrellowDlg::MakeColumnMenu() const {
    HMENU hMenu = ::CreatePopupMenu();
    if (hMenu == nullptr) {
        return nullptr;
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        ::AppendMenuA(hMenu, MF_STRING | (m_abDetailShown[nDetail] ? MF_CHECKED : MF_UNCHECKED),
                      kDetailMenuFirst + static_cast<UINT>(nDetail),
                      kDetailColumns[nDetail].pszHeading);
    }
    return hMenu;
}

// A right click on the list's header reaches the dialog from the header
// or, by way of the list, from the list; elsewhere in the list (and from
// the keyboard) it is not the header's.
bool CTrellowDlg::OnContextMenu(HWND hWnd, LPARAM lParam) {
    HWND hHeader =
        reinterpret_cast<HWND>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETHEADER, 0, 0));
    if (hHeader == nullptr || (hWnd != hHeader && hWnd != m_listHistory.m_hWnd) || lParam == -1) {
        return false;
    }
    const POINT ptScreen = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    RECT rcHeader;
    if (!::GetWindowRect(hHeader, &rcHeader) || !::PtInRect(&rcHeader, ptScreen)) {
        return false;
    }
    HMENU hMenu = MakeColumnMenu();
    if (hMenu == nullptr) {
        return true;
    }
    const UINT nCommand = m_fnTrackMenu(hMenu, ptScreen);
    ::DestroyMenu(hMenu);
    if (nCommand >= kDetailMenuFirst &&
        nCommand < kDetailMenuFirst + static_cast<UINT>(kDetailColumnCount)) {
        const int nDetail = static_cast<int>(nCommand - kDetailMenuFirst);
        ShowDetailColumn(nDetail, !m_abDetailShown[nDetail]);
    }
    return true;
}

bool CTrellowDlg::OnGetDispInfo(NMHDR* pHeader) {
    if (pHeader->code != LVN_GETDISPINFOA && pHeader->code != LVN_GETDISPINFOW) {
        return false;
    }
    // The two forms differ in their text's characters only.
    auto* pInfoA = reinterpret_cast<NMLVDISPINFOA*>(pHeader);
    const int nColumn = pInfoA->item.iSubItem;
    if ((pInfoA->item.mask & LVIF_TEXT) == 0 || nColumn < 0 || nColumn >= kListColumnCount ||
        pInfoA->item.cchTextMax <= 0) {
        return true;
    }
    const int nRow = m_view.RowAt(pInfoA->item.iItem);
    std::string strText;
    // The four columns' bytes are the system's, in the ANSI code page; so
    // are the user names. Command lines are read as UTF-8.
    UINT nCodePage = CP_ACP;
    if (nColumn < kHistoryColumnCount) {
        CHistory::CellBuffer buffer;
        strText = std::string(m_history.CellText(nRow, nColumn, buffer));
    } else {
        const int nDetail = nColumn - kHistoryColumnCount;
        SRowDetails row;
        if (m_history.Row(nRow, row)) {
            strText = DetailCellText(row, nDetail);
        }
        nCodePage = nDetail == kDetailCommandLine ? CP_UTF8 : CP_ACP;
    }
    AnswerItemText(pHeader, strText, nCodePage);
    return true;
}

void CTrellowDlg::ShowViewChanges() {
    HWND hList = m_listHistory.m_hWnd;
    if (hList == nullptr) {
        return;
    }
    // Following the newest row only when the user looks at it: someone
    // reading further up is not pulled away; sorted, new rows land anywhere.
    const int nBefore = m_listHistory.GetItemCount();
    const int nTop = static_cast<int>(::SendMessageA(hList, LVM_GETTOPINDEX, 0, 0));
    const int nPage = static_cast<int>(::SendMessageA(hList, LVM_GETCOUNTPERPAGE, 0, 0));
    const bool bFollow = !m_view.IsSorting() && nTop + nPage >= nBefore;
    const CHistoryView::EChange eChange = m_view.Update();
    const int nAfter = m_view.Count();
    if (eChange == CHistoryView::kMoved || nAfter != nBefore) {
        ::SendMessageA(
            hList, LVM_SETITEMCOUNT, static_cast<WPARAM>(nAfter),
            LVSICF_NOSCROLL | (eChange == CHistoryView::kMoved ? 0 : LVSICF_NOINVALIDATEALL));
    }
    if (m_bSelectionKept) {
        m_bSelectionKept = false;
        // Each row's state changed is a notification: only rows that have
        // one are cleared.
        LVITEMA item = {};
        if (::SendMessageA(hList, LVM_GETSELECTEDCOUNT, 0, 0) > 0) {
            item.stateMask = LVIS_SELECTED;
            ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&item));
        }
        if (!m_vecKeptSelection.empty() || m_nKeptFocus != CRowIds::kNoId) {
            std::vector<int> vecPositions(static_cast<size_t>(m_history.Count()), -1);
            for (int nPosition = 0; nPosition < nAfter; ++nPosition) {
                vecPositions[static_cast<size_t>(m_view.RowAt(nPosition))] = nPosition;
            }
            const auto PositionOfId = [&](uint64_t nId) {
                const int nRow = m_history.RowOfId(nId);
                return nRow < 0 ? -1 : vecPositions[static_cast<size_t>(nRow)];
            };
            for (const uint64_t nId : m_vecKeptSelection) {
                const int nPosition = PositionOfId(nId);
                if (nPosition >= 0) {
                    item.stateMask = item.state = LVIS_SELECTED;
                    ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nPosition),
                                   reinterpret_cast<LPARAM>(&item));
                }
            }
            const int nFocus = m_nKeptFocus == CRowIds::kNoId ? -1 : PositionOfId(m_nKeptFocus);
            if (nFocus >= 0) {
                item.stateMask = item.state = LVIS_FOCUSED;
                ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nFocus),
                               reinterpret_cast<LPARAM>(&item));
            }
        }
        m_vecKeptSelection.clear();
        m_nKeptFocus = CRowIds::kNoId;
    }
    // Cells of rows already shown change too (an End written).
    if (eChange != CHistoryView::kUnchanged || m_history.ChangeCount() != m_nShownChanges) {
        m_nShownChanges = m_history.ChangeCount();
        ::InvalidateRect(hList, nullptr, FALSE);
        UpdateMatchCount();
    }
    if (bFollow && nAfter > nBefore) {
        ::SendMessageA(hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nAfter - 1), FALSE);
    }
}

void CTrellowDlg::KeepSelection() {
    HWND hList = m_listHistory.m_hWnd;
    if (hList == nullptr || m_bSelectionKept) {
        return;
    }
    m_bSelectionKept = true;
    m_vecKeptSelection.clear();
    m_nKeptFocus = CRowIds::kNoId;
    if (::SendMessageA(hList, LVM_GETSELECTEDCOUNT, 0, 0) <= 0) {
        return;
    }
    // The focus is kept where it is on a selected row: the list would look
    // through every row for it (as it does for each selected one).
    int nPosition = -1;
    while ((nPosition = static_cast<int>(::SendMessageA(hList, LVM_GETNEXTITEM,
                                                        static_cast<WPARAM>(nPosition),
                                                        MAKELPARAM(LVNI_SELECTED, 0)))) != -1) {
        const int nRow = m_view.RowAt(nPosition);
        if (nRow < 0) {
            continue;
        }
        m_vecKeptSelection.push_back(m_history.RowId(nRow));
        if ((::SendMessageA(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(nPosition), LVIS_FOCUSED) &
             LVIS_FOCUSED) != 0) {
            m_nKeptFocus = m_history.RowId(nRow);
        }
    }
}

void CTrellowDlg::OnColumnClick(int nListColumn) {
    if (nListColumn < 0 || nListColumn >= kListColumnCount) {
        return;
    }
    if (m_view.SortColumn() != nListColumn) {
        m_view.SetOrder(nListColumn, true);
    } else if (m_view.IsUp()) {
        m_view.SetOrder(nListColumn, false);
    } else {
        m_view.SetOrder(-1, true);
    }
    ShowSortArrow();
    ShowViewChanges();
}

void CTrellowDlg::ShowSortArrow() {
    HWND hHeader =
        reinterpret_cast<HWND>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETHEADER, 0, 0));
    for (int nColumn = 0; nColumn < kListColumnCount; ++nColumn) {
        HDITEMA item = {};
        item.mask = HDI_FORMAT;
        if (!::SendMessageA(hHeader, HDM_GETITEMA, static_cast<WPARAM>(nColumn),
                            reinterpret_cast<LPARAM>(&item))) {
            continue;
        }
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (nColumn == m_view.SortColumn()) {
            item.fmt |= m_view.IsUp() ? HDF_SORTUP : HDF_SORTDOWN;
        }
        ::SendMessageA(hHeader, HDM_SETITEMA, static_cast<WPARAM>(nColumn),
                       reinterpret_cast<LPARAM>(&item));
    }
}

void CTrellowDlg::OnFind() {
    if (!m_findBar.IsShown()) {
        HWND hList = m_listHistory.m_hWnd;
        const int nTop = static_cast<int>(::SendMessageA(hList, LVM_GETTOPINDEX, 0, 0));
        const int nPage = static_cast<int>(::SendMessageA(hList, LVM_GETCOUNTPERPAGE, 0, 0));
        m_bFollowAfterFind = !m_view.IsSorting() && nTop + nPage >= m_listHistory.GetItemCount();
        m_findBar.Show(true);
        LayOut();
        ApplyFilter();
    }
    m_findBar.FocusText();
}

void CTrellowDlg::HideFindBar() {
    if (!m_findBar.IsShown()) {
        return;
    }
    m_findBar.Show(false);
    LayOut();
    ApplyFilter();
    // Whoever followed the newest row before finding follows it again, not
    // the row the filtered list left in view.
    const int nCount = m_listHistory.GetItemCount();
    if (m_bFollowAfterFind && !m_view.IsSorting() && nCount > 0) {
        ::SendMessageA(m_listHistory.m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nCount - 1),
                       FALSE);
    }
    ::SetFocus(m_listHistory.m_hWnd);
}

void CTrellowDlg::ApplyFilter() {
    const CRowFilter none;
    const bool bShown = m_findBar.IsShown();
    m_view.SetFilter(bShown ? m_findBar.Filter() : none, bShown && m_findBar.RunningOnly(),
                     ShownDetailMask());
    ShowViewChanges();
    UpdateMatchCount();
}

void CTrellowDlg::UpdateMatchCount() {
    m_findBar.SetMatchCount(m_view.IsFiltering() ? m_view.Count() : -1, m_history.Count());
}

bool CTrellowDlg::IsHiddenColumnTracked(const NMHDR* pHeader) const {
    if (pHeader == nullptr ||
        pHeader->hwndFrom !=
            reinterpret_cast<HWND>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETHEADER, 0, 0))) {
        return false;
    }
    switch (pHeader->code) {
        case HDN_BEGINTRACKA:
        case HDN_BEGINTRACKW:
        case HDN_DIVIDERDBLCLICKA:
        case HDN_DIVIDERDBLCLICKW: {
            const int nDetail =
                reinterpret_cast<const NMHEADERA*>(pHeader)->iItem - kHistoryColumnCount;
            return nDetail >= 0 && nDetail < kDetailColumnCount && !m_abDetailShown[nDetail];
        }
        default:
            return false;
    }
}

std::vector<int> CTrellowDlg::SelectedRows() const {
    std::vector<int> vecRows;
    // The list looks through every row for the next selected one.
    if (::SendMessageA(m_listHistory.m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0) <= 0) {
        return vecRows;
    }
    int nPosition = -1;
    while ((nPosition = static_cast<int>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETNEXTITEM,
                                                        static_cast<WPARAM>(nPosition),
                                                        MAKELPARAM(LVNI_SELECTED, 0)))) != -1) {
        const int nRow = m_view.RowAt(nPosition);
        if (nRow >= 0) {
            vecRows.push_back(nRow);
        }
    }
    return vecRows;
}

void CTrellowDlg::OnCopy() {
    const std::vector<int> vecRows = SelectedRows();
    if (!vecRows.empty()) {
        SetClipboardText(m_hWnd, m_controller.CopyText(vecRows, "\r\n"));
    }
}

std::vector<int> CTrellowDlg::ColumnWidths() const {
    std::vector<int> vecWidths;
    for (int nColumn = 0; nColumn < kListColumnCount; ++nColumn) {
        vecWidths.push_back(static_cast<int>(::SendMessageA(
            m_listHistory.m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nColumn), 0)));
    }
    return vecWidths;
}

std::vector<int> CTrellowDlg::SettingsColumnWidths() const {
    std::vector<int> vecWidths = ColumnWidths();
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (!m_abDetailShown[nDetail]) {
            vecWidths[static_cast<size_t>(ListColumnOf(nDetail))] = DetailWidth(nDetail);
        }
    }
    return vecWidths;
}

uint32_t CTrellowDlg::SizedDetailMask() const {
    uint32_t dwMask = 0;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (IsDetailSized(nDetail)) {
            dwMask |= 1u << nDetail;
        }
    }
    return dwMask;
}

uint32_t CTrellowDlg::ShownDetailMask() const {
    uint32_t dwMask = 0;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (m_abDetailShown[nDetail]) {
            dwMask |= 1u << nDetail;
        }
    }
    return dwMask;
}

void CTrellowDlg::SetColumnWidths(const std::vector<int>& vecWidths) {
    for (size_t nColumn = 0; nColumn < vecWidths.size(); ++nColumn) {
        ::SendMessageA(m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nColumn),
                       MAKELPARAM(vecWidths[nColumn], 0));
    }
}

void CTrellowDlg::TakeTemplateLayout() {
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    m_sizeTemplateClient = SIZE{rcClient.right, rcClient.bottom};
    for (size_t i = 0; i < std::size(kLayoutControls); ++i) {
        HWND hControl = GetDlgItem(kLayoutControls[i]);
        RECT rc = {0, 0, 0, 0};
        ::GetWindowRect(hControl, &rc);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        m_arcTemplate[i] = rc;
    }
}

void CTrellowDlg::ScaleTemplateLayout(UINT nNewDpi, UINT nOldDpi) {
    m_sizeTemplateClient.cx = ScaleToDpi(m_sizeTemplateClient.cx, nNewDpi, nOldDpi);
    m_sizeTemplateClient.cy = ScaleToDpi(m_sizeTemplateClient.cy, nNewDpi, nOldDpi);
    m_sizeMinWindow.cx = ScaleToDpi(m_sizeMinWindow.cx, nNewDpi, nOldDpi);
    m_sizeMinWindow.cy = ScaleToDpi(m_sizeMinWindow.cy, nNewDpi, nOldDpi);
    for (RECT& rc : m_arcTemplate) {
        rc = ScaleRect(rc, nNewDpi, nOldDpi);
    }
}

// The template's frame cannot be dragged: a sizing frame replaces it, the
// client area keeping its size, which is also the smallest size allowed.
void CTrellowDlg::MakeResizable() {
    const LONG_PTR nStyle = ::GetWindowLongPtrA(m_hWnd, GWL_STYLE) | WS_THICKFRAME;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, nStyle);
    RECT rcWindow = {0, 0, m_sizeTemplateClient.cx, m_sizeTemplateClient.cy};
    ::AdjustWindowRectEx(&rcWindow, static_cast<DWORD>(nStyle), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)));
    m_sizeMinWindow = SIZE{rcWindow.right - rcWindow.left, rcWindow.bottom - rcWindow.top};
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_sizeMinWindow.cx, m_sizeMinWindow.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// What the client area has beyond the template's size goes to the list;
// every control keeps its distances to the edges it belongs to.
void CTrellowDlg::LayOut() {
    if (m_sizeTemplateClient.cx <= 0) {
        return;
    }
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    const int nDx = rcClient.right - m_sizeTemplateClient.cx;
    const int nDy = rcClient.bottom - m_sizeTemplateClient.cy;
    for (size_t i = 0; i < std::size(kLayoutControls); ++i) {
        RECT rc = m_arcTemplate[i];
        if (i == kLayoutList) {
            rc.right = std::max(rc.left, rc.right + nDx);
            rc.bottom = std::max(rc.top, rc.bottom + nDy);
            if (m_findBar.IsShown()) {
                // The find bar under the list, in the list's room.
                RECT rcGap = {0, 0, 0, 4};
                ::MapDialogRect(m_hWnd, &rcGap);
                const int nBar = m_findBar.Height();
                m_findBar.Place(RECT{rc.left, rc.bottom - nBar, rc.right, rc.bottom});
                rc.bottom = std::max(rc.top, rc.bottom - nBar - rcGap.bottom);
            }
        } else {
            ::OffsetRect(&rc, i == kLayoutClose ? nDx : 0, nDy);
        }
        ::SetWindowPos(GetDlgItem(kLayoutControls[i]), nullptr, rc.left, rc.top, rc.right - rc.left,
                       rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Wide enough for the columns shown (the four, and the detail columns
// chosen) side by side with room for the vertical scroll bar, so that no
// horizontal one is needed, as far as the monitor's work area allows; moved
// left where it would stick out.
void CTrellowDlg::FitWidthToColumns() {
    const std::vector<int> vecWidths = ColumnWidths();
    int nColumns = 0;
    for (const int nWidth : vecWidths) {
        nColumns += nWidth;
    }
    RECT rcList;
    RECT rcListClient;
    ::GetWindowRect(m_listHistory.m_hWnd, &rcList);
    ::GetClientRect(m_listHistory.m_hWnd, &rcListClient);
    const int nListFrame = (rcList.right - rcList.left) - rcListClient.right;
    const int nListWanted = nColumns + nListFrame + ::GetSystemMetrics(SM_CXVSCROLL);
    RECT rcWindow;
    ::GetWindowRect(m_hWnd, &rcWindow);
    const RECT rcWork = WorkAreaOf(m_hWnd);
    int nWidth = (rcWindow.right - rcWindow.left) + nListWanted - (rcList.right - rcList.left);
    nWidth = std::min(nWidth, static_cast<int>(rcWork.right - rcWork.left));
    if (nWidth <= rcWindow.right - rcWindow.left) {
        return;
    }
    const int nLeft =
        std::max(std::min(static_cast<int>(rcWindow.left), static_cast<int>(rcWork.right) - nWidth),
                 static_cast<int>(rcWork.left));
    ::SetWindowPos(m_hWnd, nullptr, nLeft, rcWindow.top, nWidth, rcWindow.bottom - rcWindow.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// The place and widths of the last session, scaled to this resolution and
// kept within the work area of the monitor it is on. A place on no monitor
// of this machine, one smaller than the template, or widths that would hide
// a column, leave the defaults.
void CTrellowDlg::RestoreSettings() {
    if (m_strSettingsKey.empty()) {
        return;
    }
    const SWindowSettings settings = SWindowSettings::Load(m_strSettingsKey);
    if (!settings.bHasPlace) {
        return;
    }
    RECT rcWindow = ScaleRect(settings.rcWindow, m_nDpi, settings.nDpi);
    // The same position, not scaled: the window stays where it was.
    ::OffsetRect(&rcWindow, settings.rcWindow.left - rcWindow.left,
                 settings.rcWindow.top - rcWindow.top);
    const int nWidth = rcWindow.right - rcWindow.left;
    const int nHeight = rcWindow.bottom - rcWindow.top;
    constexpr int kLargest = 100000;
    HMONITOR hMonitor = ::MonitorFromRect(&rcWindow, MONITOR_DEFAULTTONULL);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (nWidth >= m_sizeMinWindow.cx && nHeight >= m_sizeMinWindow.cy && nWidth <= kLargest &&
        nHeight <= kLargest && hMonitor != nullptr && ::GetMonitorInfoA(hMonitor, &monitor)) {
        // Kept on a larger desktop, it may reach past this one's edges.
        rcWindow = SWindowSettings::FitToWorkArea(rcWindow, monitor.rcWork, m_sizeMinWindow);
        m_bFitAfterFirstPoll = false;
        ::SetWindowPos(m_hWnd, nullptr, rcWindow.left, rcWindow.top, rcWindow.right - rcWindow.left,
                       rcWindow.bottom - rcWindow.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The four columns' widths, and those of the detail columns where
    // they were kept.
    const size_t nSavedCount = settings.vecColumnWidths.size();
    if (nSavedCount != static_cast<size_t>(kHistoryColumnCount) &&
        nSavedCount != static_cast<size_t>(kListColumnCount)) {
        return;
    }
    RECT rcNarrowest = {0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &rcNarrowest);
    std::vector<int> vecWidths;
    for (const int nSaved : settings.vecColumnWidths) {
        if (nSaved <= 0 || nSaved > kLargest) {
            return;
        }
        const int nColumnWidth = ScaleToDpi(nSaved, m_nDpi, settings.nDpi);
        if (nColumnWidth < rcNarrowest.right) {
            return;
        }
        vecWidths.push_back(nColumnWidth);
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        const size_t nColumn = static_cast<size_t>(ListColumnOf(nDetail));
        if (nColumn >= vecWidths.size()) {
            vecWidths.push_back(0);
        }
        // A width given it is kept, also for when a hidden column is shown;
        // a column without (as every one before such widths were kept)
        // takes its own.
        const bool bSized = settings.bHasSizedDetailColumns && nColumn < nSavedCount &&
                            (settings.dwSizedDetailColumns & (1u << nDetail)) != 0;
        m_anDetailWidths[nDetail] = bSized ? vecWidths[nColumn] : 0;
        vecWidths[nColumn] = m_abDetailShown[nDetail] ? DetailWidth(nDetail) : 0;
    }
    SetColumnWidths(vecWidths);
}

// The detail columns shown when the window last closed; none before.
void CTrellowDlg::RestoreDetailColumns() {
    if (m_strSettingsKey.empty()) {
        return;
    }
    const SWindowSettings settings = SWindowSettings::Load(m_strSettingsKey);
    if (!settings.bHasDetailColumns) {
        return;
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        ShowDetailColumn(nDetail, (settings.dwDetailColumns & (1u << nDetail)) != 0);
    }
}

void CTrellowDlg::SaveSettings() const {
    if (m_strSettingsKey.empty()) {
        return;
    }
    SWindowSettings settings;
    // Where the window would be restored to, when it is minimised or
    // maximised now.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (::IsIconic(m_hWnd) || ::IsZoomed(m_hWnd)) {
        ::GetWindowPlacement(m_hWnd, &placement);
        settings.rcWindow = placement.rcNormalPosition;
    } else {
        ::GetWindowRect(m_hWnd, &settings.rcWindow);
    }
    settings.bHasPlace = true;
    settings.nDpi = m_nDpi;
    settings.vecColumnWidths = SettingsColumnWidths();
    settings.bHasDetailColumns = true;
    settings.dwDetailColumns = ShownDetailMask();
    settings.bHasSizedDetailColumns = true;
    settings.dwSizedDetailColumns = SizedDetailMask();
    settings.Save(m_strSettingsKey);
}

void CTrellowDlg::OnDestroy() {
    SaveSettings();
    // Esc and Enter close without a question; what was recorded stays.
    std::string strError;
    if (!m_strKeptFolder.empty() &&
        !m_controller.KeepOnClose(CKeptHistories(m_strKeptFolder), strError)) {
        m_controller.ShowKeepError(m_strKeptFolder, strError);
    }
}
