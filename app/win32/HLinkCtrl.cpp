#include "app/win32/HLinkCtrl.h"

#include <shellapi.h>
#include <windowsx.h>

namespace {

COLORREF ToColorRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

CHLinkCtrl::CHLinkCtrl(WORD nCursorId, const char* pszTarget)
    : m_strTarget(pszTarget != nullptr ? pszTarget : ""),
      m_hCursor(::LoadCursorA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nCursorId))) {}

CHLinkCtrl::~CHLinkCtrl() {
    // The cursor is a shared resource and stays.
    if (m_hFontUnderline != nullptr) {
        // A window that outlives the control gets its own font back first.
        if (m_hWnd != nullptr && ::IsWindow(m_hWnd) &&
            reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)) == m_hFontUnderline) {
            ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFontOriginal), FALSE);
        }
        ::DeleteObject(m_hFontUnderline);
    }
}

INT_PTR CHLinkCtrl::OpenWithShell(HWND hOwner, const char* pszTarget) {
    return reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(hOwner, "open", pszTarget, nullptr, nullptr, SW_SHOWNORMAL));
}

HBRUSH CHLinkCtrl::CtlColor(HDC hDC, UINT /*nCtlColor*/) {
    // Without SS_NOTIFY a static lets the mouse through to its parent; with
    // it, the moves and clicks below reach the control from its first paint.
    const LONG_PTR nStyle = ::GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    if ((nStyle & SS_NOTIFY) == 0) {
        ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, nStyle | SS_NOTIFY);
    }
    // Only plain left, centred or right-aligned text is drawn as a link.
    if ((nStyle & 0xFF) > SS_RIGHT) {
        return nullptr;
    }
    if (m_hFontUnderline == nullptr) {
        // Made once, from the font the control has at its first paint.
        m_hFontOriginal = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
        HGDIOBJ hFont = m_hFontOriginal;
        if (hFont == nullptr) {
            hFont = ::GetStockObject(SYSTEM_FONT);
        }
        LOGFONTA logFont = {};
        if (::GetObjectA(hFont, sizeof(logFont), &logFont) != 0) {
            logFont.lfUnderline = 1;
            m_hFontUnderline = ::CreateFontIndirectA(&logFont);
        }
        // Static controls that select their own font after asking for the
        // colours (those of the common controls do) would otherwise draw
        // the text without the underline: the control gets the font too.
        if (m_hFontUnderline != nullptr) {
            ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFontUnderline), FALSE);
        }
    }
    if (m_hFontUnderline != nullptr) {
        ::SelectObject(hDC, m_hFontUnderline);
    }
    ::SetTextColor(hDC, ToColorRef(m_state.TextColor()));
    ::SetBkMode(hDC, TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

LRESULT CHLinkCtrl::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_SETCURSOR:
            ::SetCursor(m_hCursor);
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown();
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        default:
            return CWnd::WindowProc(uMsg, wParam, lParam);
    }
}

// While hovering the control holds the mouse capture, so it sees the first
// move outside and can end the hover there.
void CHLinkCtrl::OnMouseMove(POINT point) {
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    const bool bInside = ::PtInRect(&rcClient, point) != FALSE;
    switch (m_state.OnMouseMove(bInside)) {
        case CLinkState::kCaptureAndRepaint:
            ::SetCapture(m_hWnd);
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            break;
        case CLinkState::kRepaintAndRelease:
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            ::ReleaseCapture();
            break;
        case CLinkState::kNone:
            break;
    }
}

void CHLinkCtrl::OnLButtonDown() {
    // The wait cursor for the length of the shell call.
    HCURSOR hPrevious = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    const INT_PTR nResult = m_pfnOpen(::GetParent(m_hWnd), m_strTarget.c_str());
    ::SetCursor(hPrevious);
    const bool bOpened = nResult > 32;
    m_state.OnOpened(bOpened);
    // The capture belongs to the hover, which the visit has just replaced.
    // Held on, it would send every later click in the box (on OK, say) to
    // this control and open the target again; the next move inside starts
    // a new hover and captures again.
    if (bOpened && ::GetCapture() == m_hWnd) {
        ::ReleaseCapture();
    }
}
