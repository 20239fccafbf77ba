#pragma once

#include <windows.h>

// A small window layer of our own, in the manner of MFC: a CWnd is bound to
// one window handle; a subclassed control's messages reach its virtual
// WindowProc, and a dialog's reach its virtual OnMessage. ANSI throughout.
class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // A window still subclassed gets its original procedure back.
    virtual ~CWnd();

    // Routes the messages of an existing window (a dialog's control) through
    // WindowProc. False when the window does not exist or is bound already.
    bool SubclassWindow(HWND hWnd);
    bool SubclassDlgItem(int nId, HWND hParent);
    void UnsubclassWindow();

    // The object bound to a window by this layer, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // A WM_CTLCOLOR* message that the parent dialog reflects to the control
    // it is about: a brush to paint with, or null to leave the colouring to
    // the parent. nCtlColor is the CTLCOLOR_* kind.
    virtual HBRUSH CtlColor(HDC hDC, UINT nCtlColor);

    HWND m_hWnd = nullptr;

protected:
    virtual LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The window's original handling of a message.
    LRESULT Default(UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Binding used by dialogs, whose procedure is the dialog manager's.
    void Attach(HWND hWnd);
    void Detach();

private:
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    WNDPROC m_pfnSuper = nullptr;
};

// A dialog from a template of the module's resources, run modally (DoModal)
// or modeless (Create, which tests use to drive a dialog with messages).
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIdTemplate, HWND hParent = nullptr);
    ~CDialog() override;

    INT_PTR DoModal();
    bool Create(HWND hParent = nullptr);
    // Ends a modal dialog with nResult; destroys a modeless one.
    void EndDialog(INT_PTR nResult);

    HWND GetDlgItem(int nId) const { return ::GetDlgItem(m_hWnd, nId); }

protected:
    // Calls DoDataExchange; TRUE gives the focus to the first control.
    virtual BOOL OnInitDialog();
    // Binds the template's controls to their objects.
    virtual void DoDataExchange() {}
    // One message of the dialog. True when handled, with its result in
    // lResult; false leaves it to the dialog manager's default handling.
    virtual bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    UINT m_nIdTemplate;
    HWND m_hParent;
    bool m_bModal = false;
};
