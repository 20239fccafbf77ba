#pragma once

#include <windows.h>

#include <string>

#include "app/win32/Wnd.h"
#include "util/LinkState.h"

// A static text control of a dialog that draws itself as a hyperlink and
// opens its target through the shell: underlined, blue, red while the
// pointer is over it, purple once opened, with a pointing-hand cursor.
class CHLinkCtrl : public CWnd {
public:
    // How the target is handed to the shell (ShellExecuteA "open"); its
    // result counts as success above 32. Tests put a fake in.
    using OpenFn = INT_PTR (*)(HWND hOwner, const char* pszTarget);

    CHLinkCtrl(WORD nCursorId, const char* pszTarget);
    ~CHLinkCtrl() override;

    HBRUSH CtlColor(HDC hDC, UINT nCtlColor) override;

    const CLinkState& State() const { return m_state; }
    HFONT UnderlineFont() const { return m_hFontUnderline; }

    static INT_PTR OpenWithShell(HWND hOwner, const char* pszTarget);

    std::string m_strTarget;
    HCURSOR m_hCursor;
    OpenFn m_pfnOpen = &CHLinkCtrl::OpenWithShell;

protected:
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnMouseMove(POINT point);
    void OnLButtonDown();

    CLinkState m_state;
    HFONT m_hFontUnderline = nullptr;
    HFONT m_hFontOriginal = nullptr;  // the window's own, given back at the end
};
