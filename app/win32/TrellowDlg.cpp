#include "app/win32/TrellowDlg.h"

#include <commctrl.h>

#include <string>

#include "app/CsvExport.h"
#include "app/win32/AboutDlg.h"
#include "res/Resource.h"

namespace {

struct SColumn {
    const char* pszHeading;
    int nWidth;
};

constexpr SColumn kColumns[] = {{"PID", 70}, {"Process", 400}, {"Start", 120}, {"End", 120}};

}  // namespace

CTrellowDlg::CTrellowDlg(IProcessSource& source)
    : CDialog(IDD_TRELLOW_DIALOG),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_tracker(m_listHistory, source),
      m_pSaveUi(&CWin32SaveUi::Instance()) {}

// The timer base stops a running timer after this; the window, when still
// open, goes with the dialog base.
CTrellowDlg::~CTrellowDlg() = default;

void CTrellowDlg::DoDataExchange() {
    m_listHistory.Attach(GetDlgItem(IDC_HISTORY));
}

BOOL CTrellowDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    AddAboutItem();
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    int nColumn = 0;
    for (const SColumn& column : kColumns) {
        m_listHistory.InsertColumn(nColumn++, column.pszHeading, LVCFMT_LEFT, column.nWidth, -1);
    }
    // The first poll comes one period from now.
    Start(kPollPeriodMs, false);
    return TRUE;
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
                OnStartStop();
                return true;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SAVE) {
                OnSave();
                return true;
            }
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

// The caption follows the timer's real state afterwards, so a timer that
// failed to start shows "Start" and the next press tries again.
void CTrellowDlg::OnStartStop() {
    if (m_nTimerId != 0) {
        Stop();
    } else {
        Start(kPollPeriodMs, false);
    }
    ::SetWindowTextA(GetDlgItem(IDC_STARTSTOP), m_nTimerId != 0 ? "Stop" : "Start");
}

void CTrellowDlg::OnSave() {
    // Polls go on while the file dialog is open; nothing below dispatches a
    // message, so the rows written are those present when it closed.
    std::string strPath;
    if (!m_pSaveUi->AskSavePath(m_hWnd, strPath)) {
        return;
    }
    std::string strError;
    if (!ExportHistoryCsv(m_listHistory, strPath.c_str(), &strError)) {
        // Said aloud, so that nobody closes the program believing the
        // history is safe on disk.
        const std::string strText =
            "The history could not be saved to\n" + strPath + "\n\n" + strError;
        m_pSaveUi->ShowError(m_hWnd, "Trellow", strText.c_str());
    }
}

void CTrellowDlg::OnTimer(uint32_t /*dwTime*/) {
    m_tracker.Poll();
}
