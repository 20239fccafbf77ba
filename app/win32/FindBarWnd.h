#pragma once

#include <windows.h>

#include <string>

#include "app/RowFilter.h"

// The find bar under the history list: a filter's text (words and field
// terms, see CRowFilter), a "Running only" switch, where the filter is
// wrong and why, how many rows match, and a button that hides the bar. Its
// controls are children of the dialog, which passes their WM_COMMAND on to
// OnCommand. A filter with an error leaves Filter() as the last one without.
class CFindBarWnd {
public:
    // The controls, hidden, in hParent with its font.
    bool Create(HWND hParent);

    bool IsShown() const { return m_bShown; }
    void Show(bool bShow);
    // Puts the focus in the text, all of it selected.
    void FocusText();
    // Whether the focus is on one of its controls.
    bool HasFocus() const;
    // The bar's height: one line of its controls.
    int Height() const;
    // Lays its controls out in rc, of the parent's client area.
    void Place(const RECT& rc);

    // What a WM_COMMAND of one of its controls did.
    enum ECommand { kNotMine, kNothing, kFilterChanged, kHide };
    ECommand OnCommand(WPARAM wParam);

    // The last filter typed without an error.
    const CRowFilter& Filter() const { return m_filter; }
    bool RunningOnly() const;
    // "3 of 120 rows"; nothing while nShown is negative (nothing hidden).
    void SetMatchCount(int nShown, int nTotal);

private:
    HWND Control(int nId) const { return ::GetDlgItem(m_hParent, nId); }
    // The text changed: parsed, or its error shown.
    bool OnTextChanged();

    HWND m_hParent = nullptr;
    bool m_bShown = false;
    CRowFilter m_filter;
};
