#include "app/win32/TrellowDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "app/win32/AboutDlg.h"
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
      m_detailsSource(source),
      m_saveUi(*this),
      m_strSettingsKey(SWindowSettings::kDefaultKey),
      // Only the build's own source names real processes to read facts of
      // and to wait on.
      m_controller(m_history,
                   &source == &DefaultProcessSource()
                       ? static_cast<IProcessSource&>(m_detailsSource)
                       : source,
                   m_saveUi, *this, RecordingOptions(&source == &DefaultProcessSource())) {
    m_fnTrackMenu = [this](HMENU hMenu, POINT ptScreen) {
        return TrackPopup(m_hWnd, hMenu, ptScreen);
    };
}

SRecordingOptions CTrellowDlg::RecordingOptions(bool bRealProcesses) {
    SRecordingOptions options;
    options.fnChangeCount = [this] { return m_history.ChangeCount(); };
    options.bKeepDetails = true;
    if (bRealProcesses) {
        options.fnMakeEventFeed = [this](CHistoryTracker& tracker) {
            auto pWaits = std::make_unique<CProcessExitWaits>(tracker, m_waitPlatform);
            pWaits->SetOnEndWritten([this] { StateChanged(); });
            m_pExitWaits = pWaits.get();
            return std::unique_ptr<IEventFeed>(std::move(pWaits));
        };
    }
    return options;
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
}

BOOL CTrellowDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    AddAboutItem();
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_nDpi = WindowDpi(m_hWnd);
    const std::vector<int> vecWidths = DefaultColumnWidths();
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        m_listHistory.InsertColumn(nColumn, kHistoryColumns[nColumn].pszHeading, LVCFMT_LEFT,
                                   vecWidths[static_cast<size_t>(nColumn)], -1);
    }
    // The detail columns are there from the start, without width until
    // shown.
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        m_anDetailWidths[nDetail] = vecWidths[static_cast<size_t>(ListColumnOf(nDetail))];
        m_listHistory.InsertColumn(ListColumnOf(nDetail), kDetailColumns[nDetail].pszHeading,
                                   LVCFMT_LEFT, 0, -1);
    }
    TakeTemplateLayout();
    MakeResizable();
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
    for (const SHistoryColumn& column : kDetailColumns) {
        vecWidths.push_back(::MulDiv(column.nWidth, nBaseX, kHistoryReferenceBaseX));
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
            break;
        case WM_NOTIFY: {
            auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY &&
                pHeader->code == LVN_KEYDOWN) {
                OnListKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
                return true;
            }
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY && OnGetDispInfo(pHeader)) {
                return true;
            }
            if (IsHiddenColumnTracked(pHeader)) {
                lResult = TRUE;  // refused
                return true;
            }
            break;
        }
        case WM_CONTEXTMENU:
            if (OnContextMenu(reinterpret_cast<HWND>(wParam), lParam)) {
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
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
    return true;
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
    ::SetWindowTextA(GetDlgItem(IDC_STARTSTOP), m_controller.StartStopCaption());
    // Set only when it reads differently: four polls a second would
    // otherwise redraw the caption bar each time.
    const std::string strTitle = m_controller.Title();
    if (strTitle != m_strTitle) {
        m_strTitle = strTitle;
        ::SetWindowTextA(m_hWnd, strTitle.c_str());
    }
}

void CTrellowDlg::OnSave() {
    m_controller.OnSave();
}

// Moved to a monitor of another resolution: the system scales the dialog
// and its font; the columns keep their share of it.
void CTrellowDlg::OnDpiChanged(UINT nDpi, const RECT& rcSuggested) {
    if (nDpi != 0 && nDpi != m_nDpi) {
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
    }
    ::SetWindowPos(m_hWnd, nullptr, rcSuggested.left, rcSuggested.top,
                   rcSuggested.right - rcSuggested.left, rcSuggested.bottom - rcSuggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTrellowDlg::OnListKeyDown(WORD wKey) {
    if (wKey == 'C' && ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0) {
        OnCopy();
    }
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
        m_listHistory.SetCallbackColumns(kHistoryColumnCount, kDetailColumnCount);
    } else {
        // Shown again at the width it has now, unless dragged shut.
        const int nWidth = static_cast<int>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETCOLUMNWIDTH,
                                                           static_cast<WPARAM>(nListColumn), 0));
        if (nWidth > 0) {
            m_anDetailWidths[nDetailColumn] = nWidth;
        }
    }
    m_abDetailShown[nDetailColumn] = bShow;
    ::SendMessageA(m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nListColumn),
                   MAKELPARAM(bShow ? m_anDetailWidths[nDetailColumn] : 0, 0));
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
    const int nDetail = pInfoA->item.iSubItem - kHistoryColumnCount;
    if ((pInfoA->item.mask & LVIF_TEXT) == 0 || nDetail < 0 || nDetail >= kDetailColumnCount ||
        pInfoA->item.cchTextMax <= 0) {
        return false;
    }
    SRowDetails row;
    const std::string strText =
        m_history.Row(pInfoA->item.iItem, row) ? DetailCellText(row, nDetail) : std::string();
    if (pHeader->code == LVN_GETDISPINFOA) {
        ::lstrcpynA(pInfoA->item.pszText, strText.c_str(), pInfoA->item.cchTextMax);
    } else {
        auto* pInfoW = reinterpret_cast<NMLVDISPINFOW*>(pHeader);
        std::wstring strWide(strText.size() + 1, L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, strText.c_str(), -1, &strWide[0],
                              static_cast<int>(strWide.size()));
        ::lstrcpynW(pInfoW->item.pszText, strWide.c_str(), pInfoW->item.cchTextMax);
    }
    return true;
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
    int nRow = -1;
    while ((nRow = static_cast<int>(::SendMessageA(m_listHistory.m_hWnd, LVM_GETNEXTITEM,
                                                   static_cast<WPARAM>(nRow),
                                                   MAKELPARAM(LVNI_SELECTED, 0)))) != -1) {
        vecRows.push_back(nRow);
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
            vecWidths[static_cast<size_t>(ListColumnOf(nDetail))] = m_anDetailWidths[nDetail];
        }
    }
    return vecWidths;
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

// The place and widths of the last session, scaled to this resolution. A
// place on no monitor of this machine, one smaller than the template, or
// widths that would hide a column, leave the defaults.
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
    if (nWidth >= m_sizeMinWindow.cx && nHeight >= m_sizeMinWindow.cy && nWidth <= kLargest &&
        nHeight <= kLargest && ::MonitorFromRect(&rcWindow, MONITOR_DEFAULTTONULL) != nullptr) {
        ::SetWindowPos(m_hWnd, nullptr, rcWindow.left, rcWindow.top, nWidth, nHeight,
                       SWP_NOZORDER | SWP_NOACTIVATE);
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
    for (int nDetail = 0;
         nDetail < kDetailColumnCount && nSavedCount == static_cast<size_t>(kListColumnCount);
         ++nDetail) {
        // A hidden column keeps its width for when it is shown.
        int& nDetailWidth = vecWidths[static_cast<size_t>(ListColumnOf(nDetail))];
        m_anDetailWidths[nDetail] = nDetailWidth;
        if (!m_abDetailShown[nDetail]) {
            nDetailWidth = 0;
        }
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
    settings.Save(m_strSettingsKey);
}

void CTrellowDlg::OnDestroy() {
    SaveSettings();
}
