/*
 * Binds C++ objects to window handles and turns Win32 callbacks into virtual calls. A subclassed
 * control's messages run through SubclassProc to WindowProc, and Default passes them on to the
 * procedure that was there before. A dialog's messages come from the dialog manager to DialogProc,
 * which finds the object in DWLP_USER and calls OnMessage. Both routes bind with Attach, which
 * sets m_hWnd and the window property that FromHandlePermanent reads. WM_NCDESTROY undoes the
 * binding on either route, so an object can outlive its window.
 */
#include "app/win32/Wnd.h"

namespace {

// The window property that binds a window to its CWnd.
constexpr const char* kObjectProperty = "Trellow.CWnd";

bool IsDirectResultMessage(UINT uMsg) {
    // A dialog procedure returns these results itself instead of through
    // DWLP_MSGRESULT.
    switch (uMsg) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A non-null m_pfnSuper marks a subclassed window, whose procedure must be restored before the
// object goes; a window that is only attached just loses its binding.
CWnd::~CWnd() {
    if (m_pfnSuper != nullptr) {
        UnsubclassWindow();
    } else if (m_hWnd != nullptr) {
        Detach();
    }
}

bool CWnd::SubclassWindow(HWND hWnd) {
    // One object binds one window and the reverse. A second binding would overwrite the property,
    // and messages would no longer find the first object.
    if (hWnd == nullptr || !::IsWindow(hWnd) || m_hWnd != nullptr ||
        FromHandlePermanent(hWnd) != nullptr) {
        return false;
    }
    // Bound before the procedure is swapped, because SubclassProc finds its object through the
    // property.
    Attach(hWnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
    if (m_pfnSuper == nullptr) {
        Detach();
        return false;
    }
    return true;
}

bool CWnd::SubclassDlgItem(int nId, HWND hParent) {
    // An unknown id gives a null handle, which SubclassWindow refuses.
    return SubclassWindow(::GetDlgItem(hParent, nId));
}

void CWnd::UnsubclassWindow() {
    if (m_hWnd == nullptr || m_pfnSuper == nullptr) {
        return;
    }
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) {
        return nullptr;
    }
    return static_cast<CWnd*>(::GetPropA(hWnd, kObjectProperty));
}

HBRUSH CWnd::CtlColor(HDC /*hDC*/, UINT /*nCtlColor*/) {
    return nullptr;
}

LRESULT CWnd::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return Default(uMsg, wParam, lParam);
}

LRESULT CWnd::Default(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        // The saved procedure may be a handle rather than a plain function address, so it has to
        // go through CallWindowProc.
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, uMsg, wParam, lParam);
    }
    return ::DefWindowProcA(m_hWnd, uMsg, wParam, lParam);
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    ::SetPropA(hWnd, kObjectProperty, this);
}

void CWnd::Detach() {
    if (m_hWnd != nullptr) {
        ::RemovePropA(m_hWnd, kObjectProperty);
    }
    m_hWnd = nullptr;
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = FromHandlePermanent(hWnd);
    if (pWnd == nullptr) {
        return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
    if (uMsg == WM_NCDESTROY) {
        // The window goes: hand it back to its own procedure for its last
        // message and forget it.
        const WNDPROC pfnSuper = pWnd->m_pfnSuper;
        // This clears m_pfnSuper and m_hWnd, which is why the procedure was copied first and the
        // call below uses hWnd.
        pWnd->UnsubclassWindow();
        return ::CallWindowProcA(pfnSuper, hWnd, uMsg, wParam, lParam);
    }
    return pWnd->WindowProc(uMsg, wParam, lParam);
}

CDialog::CDialog(UINT nIdTemplate, HWND hParent) : m_nIdTemplate(nIdTemplate), m_hParent(hParent) {}

// DestroyWindow sends WM_NCDESTROY before it returns, and DialogProc then detaches, so the base
// destructor finds no window left. Messages sent meanwhile reach CDialog's own handlers, not those
// of a derived class, whose part is already destroyed.
CDialog::~CDialog() {
    // A modeless dialog still open goes with its object.
    if (m_hWnd != nullptr && !m_bModal) {
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialog::DoModal() {
    // Set before the dialog exists, since EndDialog chooses by it how to close and may be called
    // as early as OnInitDialog.
    m_bModal = true;
    // With no parent given, the window the user is working in owns the
    // dialog and is disabled while it runs.
    HWND hOwner = m_hParent != nullptr ? m_hParent : ::GetActiveWindow();
    // Returns only once the dialog has ended, with the value given to EndDialog, or with 0 or -1
    // when the dialog could not be run. The object travels as the parameter of WM_INITDIALOG.
    const INT_PTR nResult =
        ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIdTemplate), hOwner,
                          &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    m_bModal = false;
    return nResult;
}

bool CDialog::Create(HWND hParent) {
    m_bModal = false;
    // Replaces the parent given to the constructor, even when hParent is null.
    m_hParent = hParent;
    return ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIdTemplate),
                                m_hParent, &CDialog::DialogProc,
                                reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(INT_PTR nResult) {
    if (m_hWnd == nullptr) {
        return;
    }
    if (m_bModal) {
        ::EndDialog(m_hWnd, nResult);
    } else {
        ::DestroyWindow(m_hWnd);
    }
}

// Runs after Attach, so DoDataExchange can already look up the controls through m_hWnd.
BOOL CDialog::OnInitDialog() {
    DoDataExchange();
    return TRUE;
}

bool CDialog::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // The WM_CTLCOLOR* messages are numbered in a row in the order of the CTLCOLOR_* kinds, so the
    // subtraction below gives the kind: WM_CTLCOLORSTATIC becomes 6, CTLCOLOR_STATIC.
    if (uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC) {
        // Reflected to the control the message is about, when this layer
        // binds it; a null brush leaves the default colouring.
        CWnd* pControl = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        // WM_CTLCOLORDLG names the dialog itself, which is not a control to reflect to.
        if (pControl != nullptr && pControl != this) {
            HBRUSH hBrush =
                pControl->CtlColor(reinterpret_cast<HDC>(wParam), uMsg - WM_CTLCOLORMSGBOX);
            if (hBrush != nullptr) {
                lResult = reinterpret_cast<LRESULT>(hBrush);
                return true;
            }
        }
        return false;
    }
    // Enter and Esc arrive as the commands of IDOK and IDCANCEL, like the
    // clicks of those buttons.
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return true;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return true;
        }
    }
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CDialog* pDialog = nullptr;
    if (uMsg == WM_INITDIALOG) {
        pDialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(pDialog));
        pDialog->Attach(hWnd);
        return pDialog->OnInitDialog();
    }
    pDialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the object.
    if (pDialog == nullptr) {
        return FALSE;
    }
    // The last message of the window. Clearing m_hWnd here keeps the object from using a dead
    // handle and lets it open the dialog again.
    if (uMsg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        pDialog->Detach();
        return FALSE;
    }
    LRESULT lResult = 0;
    if (!pDialog->OnMessage(uMsg, wParam, lParam, lResult)) {
        return FALSE;
    }
    if (IsDirectResultMessage(uMsg)) {
        return static_cast<INT_PTR>(lResult);
    }
    ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
    // TRUE only says that the message was handled; the dialog manager takes the result from
    // DWLP_MSGRESULT. That is set last because a message handled in between could overwrite it.
    return TRUE;
}
