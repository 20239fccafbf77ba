#include "app/win32/TrellowDlg.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "app/HistoryColumns.h"
#include "app/win32/AboutDlg.h"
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

}  // namespace

CTrellowDlg::CTrellowDlg(IProcessSource& source)
    : CDialog(IDD_TRELLOW_DIALOG),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_tracker(m_listHistory, source),
      m_saveUi(*this),
      m_controller(m_listHistory, m_tracker, m_saveUi, *this) {}

// The controller stops a running timer first; the window, when still open,
// goes with the dialog base.
CTrellowDlg::~CTrellowDlg() = default;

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
            const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
            if (pHeader != nullptr && pHeader->idFrom == IDC_HISTORY &&
                pHeader->code == LVN_KEYDOWN) {
                OnListKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
                return true;
            }
            break;
        }
        case WM_DPICHANGED:
            OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return true;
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
}

void CTrellowDlg::OnSave() {
    m_controller.OnSave();
}

// Moved to a monitor of another resolution: the system scales the dialog
// and its font; the columns keep their share of it.
void CTrellowDlg::OnDpiChanged(UINT nDpi, const RECT& rcSuggested) {
    if (nDpi != 0 && nDpi != m_nDpi) {
        for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
            const int nWidth = static_cast<int>(::SendMessageA(
                m_listHistory.m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nColumn), 0));
            ::SendMessageA(
                m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nColumn),
                MAKELPARAM(::MulDiv(nWidth, static_cast<int>(nDpi), static_cast<int>(m_nDpi)), 0));
        }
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
