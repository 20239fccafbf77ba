/*
 * Runs a filter strip whose controls are direct children of the parent dialog, with no window of
 * their own around them. Create must come first, as it stores the parent that layout and unit
 * conversion use. The parent passes its WM_COMMAND to OnCommand, which answers with what is left
 * to do; a change of the text goes through OnTextChanged, which parses it into m_filter, shows or
 * clears the error and lays the strip out again.
 */
#include "app/win32/FindBarWnd.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "res/Resource.h"

namespace {

// Show and HasFocus go through this list, so a control added in Create must be added here too.
constexpr int kControls[] = {IDC_FIND_TEXT, IDC_FIND_RUNNING, IDC_FIND_ERROR, IDC_FIND_COUNT,
                             IDC_FIND_HIDE};

// The buffer has one byte more than the reported length for the closing NUL, and is then cut to
// what was copied: for "ann" 4 bytes, then 3. An empty or failed read gives an empty string.
std::string WindowTextOf(HWND hWnd) {
    const int nLength = ::GetWindowTextLengthA(hWnd);
    std::string strText(static_cast<size_t>(nLength > 0 ? nLength : 0) + 1, '\0');
    const int nCopied = ::GetWindowTextA(hWnd, &strText[0], static_cast<int>(strText.size()));
    strText.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    return strText;
}

}  // namespace

bool CFindBarWnd::Create(HWND hParent) {
    m_hParent = hParent;
    HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
    struct SControl {
        int nId;
        const char* pszClass;
        const char* pszText;
        DWORD dwStyle;
        DWORD dwExStyle;
    };
    // The order of creation is also the tab order: text, switch, button. The controls start
    // without WS_VISIBLE and with no size, so nothing appears before Place and Show.
    const SControl aControls[] = {
        {IDC_FIND_TEXT, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
        {IDC_FIND_RUNNING, "BUTTON", "&Running only", WS_TABSTOP | BS_AUTOCHECKBOX, 0},
        {IDC_FIND_ERROR, "STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE, 0},
        {IDC_FIND_COUNT, "STATIC", "", SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, 0},
        {IDC_FIND_HIDE, "BUTTON", "Hide", WS_TABSTOP | BS_PUSHBUTTON, 0},
    };
    // Controls made by CreateWindowEx start with the system font; the parent's makes them match
    // the rest of the dialog.
    const LPARAM hFont = static_cast<LPARAM>(::SendMessageA(hParent, WM_GETFONT, 0, 0));
    for (const SControl& control : aControls) {
        HWND hControl = ::CreateWindowExA(
            control.dwExStyle, control.pszClass, control.pszText, WS_CHILD | control.dwStyle, 0, 0,
            0, 0, hParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.nId)), hInstance,
            nullptr);
        if (hControl == nullptr) {
            // Controls already made stay children of the parent and are destroyed with it.
            return false;
        }
        ::SendMessageA(hControl, WM_SETFONT, static_cast<WPARAM>(hFont), FALSE);
    }
    ::SendMessageA(Control(IDC_FIND_TEXT), EM_SETCUEBANNER, FALSE,
                   reinterpret_cast<LPARAM>(L"Filter: words, user:ann exe:python exit:!0 "
                                            L"dur:>2s running -word"));
    return true;
}

// The error stays hidden while it has no text, even when the strip is shown. m_bShown is kept for
// OnTextChanged, which must not bring up the error in a hidden strip.
void CFindBarWnd::Show(bool bShow) {
    m_bShown = bShow;
    for (const int nId : kControls) {
        const bool bError = nId == IDC_FIND_ERROR && ::GetWindowTextLengthA(Control(nId)) == 0;
        ::ShowWindow(Control(nId), bShow && !bError ? SW_SHOW : SW_HIDE);
    }
}

// Selects the whole text too, so that typing replaces the old filter.
void CFindBarWnd::FocusText() {
    HWND hText = Control(IDC_FIND_TEXT);
    ::SetFocus(hText);
    ::SendMessageA(hText, EM_SETSEL, 0, -1);
}

bool CFindBarWnd::HasFocus() const {
    HWND hFocus = ::GetFocus();
    // GetFocus gives null when the focus is not with this thread's windows.
    return hFocus != nullptr && std::any_of(std::begin(kControls), std::end(kControls),
                                            [&](int nId) { return Control(nId) == hFocus; });
}

int CFindBarWnd::Height() const {
    // 14 vertical dialog units, an eighth of the font's height each: with a base height of 16
    // pixels the strip is 28 pixels high.
    RECT rc = {0, 0, 0, 14};
    ::MapDialogRect(m_hParent, &rc);
    return rc.bottom;
}

// Text, switch, error, count and the button, left to right; the text takes
// what the others leave, the error what the text leaves beyond half.
void CFindBarWnd::Place(const RECT& rc) {
    // With a base width of 8 pixels the gap is 8, the switch 120, the count 184 and the button 80.
    // In a strip 1000 wide nRest is then 584: text and error get 292 each, or the text alone 592,
    // and both sums fill the 1000.
    RECT rcUnits = {4, 0, 60, 0};
    ::MapDialogRect(m_hParent, &rcUnits);
    const int nGap = rcUnits.left;
    const int nSwitch = rcUnits.right;
    const int nCount = rcUnits.right + nGap * 8;
    const int nButton = rcUnits.right * 2 / 3;
    const int nHeight = rc.bottom - rc.top;
    const int nWidth = rc.right - rc.left;
    // In a strip too narrow for the fixed parts this is 0, and the controls run past its right
    // edge.
    const int nRest = std::max(0, nWidth - nSwitch - nCount - nButton - 4 * nGap);
    const bool bError = ::GetWindowTextLengthA(Control(IDC_FIND_ERROR)) > 0;
    // Without the error, one gap fewer.
    const int nText = bError ? nRest / 2 : nRest + nGap;
    int x = rc.left;
    const auto PlaceNext = [&](int nId, int nControlWidth) {
        ::SetWindowPos(Control(nId), nullptr, x, rc.top, nControlWidth, nHeight,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        x += nControlWidth + nGap;
    };
    PlaceNext(IDC_FIND_TEXT, nText);
    PlaceNext(IDC_FIND_RUNNING, nSwitch);
    if (bError) {
        PlaceNext(IDC_FIND_ERROR, nRest - nText);
    }
    PlaceNext(IDC_FIND_COUNT, nCount);
    PlaceNext(IDC_FIND_HIDE, nButton);
    // The dialog does not clip its children: the strip is painted anew,
    // the controls over it.
    RECT rcStrip = rc;
    ::RedrawWindow(m_hParent, &rcStrip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The low word is the control's id, the high word its notification. Other notifications of the
// strip's own controls give kNothing, which tells the caller that they are dealt with, unlike
// kNotMine. The check box has already switched itself when BN_CLICKED comes, so RunningOnly gives
// the new state.
CFindBarWnd::ECommand CFindBarWnd::OnCommand(WPARAM wParam) {
    switch (LOWORD(wParam)) {
        case IDC_FIND_TEXT:
            return HIWORD(wParam) == EN_CHANGE && OnTextChanged() ? kFilterChanged : kNothing;
        case IDC_FIND_RUNNING:
            return HIWORD(wParam) == BN_CLICKED ? kFilterChanged : kNothing;
        case IDC_FIND_HIDE:
            return HIWORD(wParam) == BN_CLICKED ? kHide : kNothing;
        case IDC_FIND_ERROR:
        case IDC_FIND_COUNT:
            return kNothing;
        default:
            return kNotMine;
    }
}

// Returns whether the text parsed; on false OnCommand answers kNothing, so the caller is not told
// to filter again.
bool CFindBarWnd::OnTextChanged() {
    const std::string strText = WindowTextOf(Control(IDC_FIND_TEXT));
    SFilterError error;
    const bool bParsed = CRowFilter::Parse(strText, m_filter, error);
    // The list stays as the last right filter left it: a term half typed
    // neither empties it nor shows every row for a moment.
    const std::string strError = bParsed ? std::string() : error.Describe(strText);
    HWND hError = Control(IDC_FIND_ERROR);
    ::SetWindowTextA(hError, strError.c_str());
    ::ShowWindow(hError, m_bShown && !strError.empty() ? SW_SHOW : SW_HIDE);
    // The strip's rectangle is not stored; it is rebuilt from the left, top and bottom of the text
    // and the right edge of the button, then turned from screen into parent coordinates for Place.
    RECT rcBar;
    ::GetWindowRect(Control(IDC_FIND_TEXT), &rcBar);
    RECT rcHide;
    ::GetWindowRect(Control(IDC_FIND_HIDE), &rcHide);
    rcBar.right = rcHide.right;
    ::MapWindowPoints(nullptr, m_hParent, reinterpret_cast<POINT*>(&rcBar), 2);
    // Must follow the setting of the error's text, whose length decides how Place shares out the
    // width.
    Place(rcBar);
    return bParsed;
}

bool CFindBarWnd::RunningOnly() const {
    return ::SendMessageA(Control(IDC_FIND_RUNNING), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// 3 and 120 give "3 of 120 rows"; a negative nShown clears the count.
void CFindBarWnd::SetMatchCount(int nShown, int nTotal) {
    const std::string strCount =
        nShown < 0 ? std::string()
                   : std::to_string(nShown) + " of " + std::to_string(nTotal) + " rows";
    ::SetWindowTextA(Control(IDC_FIND_COUNT), strCount.c_str());
}
