// The About box's link controls, driven with the messages a static control
// receives: the colouring its dialog reflects to it, mouse moves and clicks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win32/AboutDlg.h"
#include "res/Resource.h"
#include "Win32TestSupport.h"

namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kPurple = RGB(128, 0, 128);

struct SOpenCall {
    HWND hOwner;
    std::string strTarget;
};
// Shared by the fake opener and the tests, so each fixture set-up and the modal test clear it
// before they count calls.
std::vector<SOpenCall> g_vecOpened;
// What the fake opener answers. 42 counts as success, because results above 32 do, as with
// ShellExecute.
INT_PTR g_nOpenResult = 42;

// Takes the place of the link's opener through m_pfnOpen: it records the call and launches
// nothing.
INT_PTR FakeOpen(HWND hOwner, const char* pszTarget) {
    g_vecOpened.push_back({hOwner, pszTarget});
    return g_nOpenResult;
}

// Packs client coordinates as a mouse message carries them. The cast through short keeps the sign:
// -20 becomes the word 0xFFEC, which reads back as -20.
LPARAM Point(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                      static_cast<WORD>(static_cast<short>(y)));
}

class HLinkCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControlClasses();
        g_vecOpened.clear();
        g_nOpenResult = 42;
        // Set before the box exists, so no click can reach the real opener.
        m_dlg.m_linkWeb.m_pfnOpen = &FakeOpen;
        m_dlg.m_linkMail.m_pfnOpen = &FakeOpen;
        ASSERT_TRUE(m_dlg.Create());
        m_hWeb = m_dlg.m_linkWeb.m_hWnd;
        ASSERT_EQ(m_hWeb, m_dlg.GetDlgItem(IDC_WEB_LINK));
        ASSERT_EQ(m_dlg.m_linkMail.m_hWnd, m_dlg.GetDlgItem(IDC_MAIL_LINK));
        // A memory DC for the dialog to colour; the tests read the text colour, background mode
        // and font back from it.
        m_hDC = ::CreateCompatibleDC(nullptr);
    }
    void TearDown() override {
        ::ReleaseCapture();
        ::DeleteDC(m_hDC);
    }

    // What the dialog answers when the static asks for its colours.
    HBRUSH Colour(HWND hStatic) {
        ::SetTextColor(m_hDC, RGB(1, 2, 3));
        // Sent to the dialog, not to the static, because Windows asks the parent for a static's
        // colours. The RGB(1, 2, 3) set just before equals none of the link colours, so a handler
        // that leaves the text colour alone cannot pass for one that sets it.
        return reinterpret_cast<HBRUSH>(::SendMessageA(m_dlg.m_hWnd, WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(m_hDC),
                                                       reinterpret_cast<LPARAM>(hStatic)));
    }
    // The colour is set only in answer to the message, so the link is coloured afresh before the
    // DC is read.
    COLORREF WebColour() {
        Colour(m_hWeb);
        return ::GetTextColor(m_hDC);
    }
    void Move(int x, int y) { ::SendMessageA(m_hWeb, WM_MOUSEMOVE, 0, Point(x, y)); }
    void MoveInside() { Move(2, 2); }
    // A negative x lies left of the client area. A window receives such a position only while it
    // holds the capture.
    void MoveOutside() { Move(-20, 3); }
    // The button going down is enough to open the target; no release is sent.
    void ClickWeb() { ::SendMessageA(m_hWeb, WM_LBUTTONDOWN, MK_LBUTTON, Point(2, 2)); }
    LONG_PTR Style(HWND hWnd) { return ::GetWindowLongPtrA(hWnd, GWL_STYLE); }

    CAboutDlg m_dlg;
    HWND m_hWeb = nullptr;
    HDC m_hDC = nullptr;
};

TEST_F(HLinkCtrlTest, FirstColouringAddsNotifyAndTheUnderlinedFont) {
    EXPECT_EQ(Style(m_hWeb) & SS_NOTIFY, 0) << "not in the template";
    EXPECT_EQ(m_dlg.m_linkWeb.UnderlineFont(), nullptr);
    // Taken before the first colouring, since afterwards WM_GETFONT answers with the underlined
    // font.
    LOGFONTA dialogFont = {};
    ASSERT_NE(::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(m_hWeb, WM_GETFONT, 0, 0)),
                           sizeof(dialogFont), &dialogFont),
              0);

    HBRUSH hBrush = Colour(m_hWeb);
    EXPECT_EQ(hBrush, ::GetStockObject(NULL_BRUSH)) << "the dialog shows through";
    EXPECT_NE(Style(m_hWeb) & SS_NOTIFY, 0);
    EXPECT_EQ(::GetTextColor(m_hDC), kBlue);
    EXPECT_EQ(::GetBkMode(m_hDC), TRANSPARENT);

    HFONT hUnderline = m_dlg.m_linkWeb.UnderlineFont();
    ASSERT_NE(hUnderline, nullptr);
    // The handler leaves its font selected in the DC, which is how the static comes to draw with
    // it.
    EXPECT_EQ(::GetCurrentObject(m_hDC, OBJ_FONT), hUnderline);
    LOGFONTA underline = {};
    ::GetObjectA(hUnderline, sizeof(underline), &underline);
    EXPECT_EQ(underline.lfUnderline, 1);
    EXPECT_EQ(underline.lfHeight, dialogFont.lfHeight);
    EXPECT_STREQ(underline.lfFaceName, dialogFont.lfFaceName);
    // The static draws its text with it, whichever font it selects itself.
    EXPECT_EQ(::SendMessageA(m_hWeb, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(hUnderline));

    // Made once: a font set later is not followed.
    HFONT hOther = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    ::SendMessageA(m_hWeb, WM_SETFONT, reinterpret_cast<WPARAM>(hOther), FALSE);
    Colour(m_hWeb);
    EXPECT_EQ(m_dlg.m_linkWeb.UnderlineFont(), hUnderline);
}

TEST_F(HLinkCtrlTest, HoverTurnsRedAndHoldsTheCaptureUntilThePointerLeaves) {
    MoveInside();
    EXPECT_EQ(::GetCapture(), m_hWeb);
    EXPECT_EQ(WebColour(), kRed);
    MoveInside();
    // The second move must not save the state again: with the hover saved over kNormal, leaving
    // the link could not bring blue back.
    EXPECT_EQ(m_dlg.m_linkWeb.State().SavedState(), CLinkState::kNormal);

    MoveOutside();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(WebColour(), kBlue);
}

TEST_F(HLinkCtrlTest, ClickOpensTheTargetAndTurnsVisitedOnlyOnSuccess) {
    struct SCase {
        INT_PTR nResult;
        COLORREF crAfter;
    };
    // 32 and 33 are the two sides of the success limit. The success comes last because all three
    // clicks go to the same link, which must still be unvisited for the failures to show blue.
    for (const SCase& c : {SCase{32, kBlue}, SCase{2, kBlue}, SCase{33, kPurple}}) {
        g_nOpenResult = c.nResult;
        g_vecOpened.clear();
        ClickWeb();
        ASSERT_EQ(g_vecOpened.size(), 1u);
        EXPECT_EQ(g_vecOpened[0].hOwner, m_dlg.m_hWnd);
        EXPECT_EQ(g_vecOpened[0].strTarget, CAboutDlg::WebTarget());
        EXPECT_EQ(WebColour(), c.crAfter) << "shell result " << c.nResult;
    }

    // The result is still 33 from the last case, so this first click on the mail link succeeds and
    // marks it visited.
    g_vecOpened.clear();
    ::SendMessageA(m_dlg.m_linkMail.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 1));
    ASSERT_EQ(g_vecOpened.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(g_vecOpened[0].strTarget.rfind("mailto:", 0), 0u) << g_vecOpened[0].strTarget;
    EXPECT_EQ(m_dlg.m_linkMail.State().State(), CLinkState::kVisited);
}

TEST_F(HLinkCtrlTest, ASuccessfulClickWhileHoveringReleasesTheCaptureAndEndsInVisited) {
    MoveInside();
    ClickWeb();
    EXPECT_EQ(WebColour(), kPurple) << "visited at once";
    // Held on, the capture would hand the next click anywhere in the box
    // (on OK, say) to the link, which would open its target again.
    EXPECT_EQ(::GetCapture(), nullptr);

    MoveInside();
    EXPECT_EQ(::GetCapture(), m_hWeb);
    EXPECT_EQ(WebColour(), kRed);
    // The state to go back to is now the visited one, so leaving ends in purple instead of blue.
    EXPECT_EQ(m_dlg.m_linkWeb.State().SavedState(), CLinkState::kVisited);
    MoveOutside();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(WebColour(), kPurple);
}

TEST_F(HLinkCtrlTest, AFailedClickWhileHoveringKeepsTheHover) {
    // 2 is not above 32, so the click fails and the link must not become visited, neither at once
    // nor after the pointer leaves.
    g_nOpenResult = 2;
    MoveInside();
    ClickWeb();
    EXPECT_EQ(::GetCapture(), m_hWeb) << "still hovering, still tracking the pointer";
    EXPECT_EQ(WebColour(), kRed);
    MoveOutside();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(WebColour(), kBlue);
}

TEST_F(HLinkCtrlTest, PointerOverTheLinkIsTheHandCursor) {
    ASSERT_NE(m_dlg.m_linkWeb.m_hCursor, nullptr);
    // Loading the same cursor resource again gives the same shared handle, so the handles can be
    // compared.
    EXPECT_EQ(m_dlg.m_linkWeb.m_hCursor,
              ::LoadCursorA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_HAND_CURSOR)));
    // The low word says the pointer is in the client area, the high word which mouse message
    // caused this. TRUE means the cursor has been set and no further handling is wanted.
    EXPECT_EQ(::SendMessageA(m_hWeb, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWeb),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(::GetCursor(), m_dlg.m_linkWeb.m_hCursor);
}

// Looks through the direct children only and returns the first with exactly this text, or null.
HWND FindChildByText(HWND hParent, const std::string& strText) {
    for (HWND hChild = ::GetWindow(hParent, GW_CHILD); hChild != nullptr;
         hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        if (WindowText(hChild) == strText) {
            return hChild;
        }
    }
    return nullptr;
}

TEST_F(HLinkCtrlTest, StaticThatIsNotPlainTextGetsTheMouseButNoLinkLook) {
    // The version text has SS_NOPREFIX in its style's low byte.
    HWND hVersion = FindChildByText(m_dlg.m_hWnd, "Trellow Version 1.0\nNovember 2008");
    ASSERT_NE(hVersion, nullptr);
    // A second link object, put over a static that the dialog itself does not treat as a link.
    CHLinkCtrl link(IDC_HAND_CURSOR, "https://example.invalid/");
    link.m_pfnOpen = &FakeOpen;
    ASSERT_TRUE(link.SubclassWindow(hVersion));

    EXPECT_NE(Colour(hVersion), ::GetStockObject(NULL_BRUSH));
    EXPECT_NE(Style(hVersion) & SS_NOTIFY, 0);
    EXPECT_EQ(link.UnderlineFont(), nullptr);
    EXPECT_NE(::GetTextColor(m_hDC), kBlue);

    ::SendMessageA(hVersion, WM_MOUSEMOVE, 0, Point(1, 1));
    EXPECT_EQ(::GetCapture(), hVersion);
    ::SendMessageA(hVersion, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 1));
    ASSERT_EQ(g_vecOpened.size(), 1u);
    EXPECT_EQ(g_vecOpened[0].strTarget, "https://example.invalid/");
    // The link object ends with this function but the static lives on with the dialog, so its
    // window procedure must be given back first.
    link.UnsubclassWindow();
}

// The About box run modally and used with the real mouse: a click on the
// web link, then a click on OK. A timer of the thread plays the user, one
// step per tick, from inside the box's message loop.
struct SMouseScript {
    // Null until FindAboutBox sees the box; the steps begin only after that.
    HWND hBox = nullptr;
    int nStep = 0;
    // Counts every tick, also those spent looking for the box or waiting for it to close, so the
    // limit holds in each phase.
    int nTicks = 0;
};
// Global because a timer procedure has no parameter for the caller's own data.
SMouseScript g_script;

// Returning FALSE ends the enumeration at the first match. A box that is not yet visible is passed
// over and looked for again on the next tick.
BOOL CALLBACK FindAboutBox(HWND hWnd, LPARAM) {
    if (::IsWindowVisible(hWnd) && WindowText(hWnd) == "About Trellow") {
        g_script.hBox = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Moves to the middle of the target and applies dwFlags there, so 0 is a plain move.
void SendMouse(DWORD dwFlags, HWND hTarget) {
    RECT rc;
    ::GetWindowRect(hTarget, &rc);
    const int x = (rc.left + rc.right) / 2;
    const int y = (rc.top + rc.bottom) / 2;
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute input runs from 0 to 65535 across the primary screen. With a width of 1920, x = 960
    // becomes 960 * 65535 / 1919, rounded to 32785, and the last pixel, 1919, becomes 65535.
    input.mi.dx = ::MulDiv(x, 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = ::MulDiv(y, 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = dwFlags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    ::SendInput(1, &input, sizeof(input));
}

VOID CALLBACK PlayTheUser(HWND, UINT, UINT_PTR nId, DWORD) {
    // At 30 ms a tick, 400 ticks are about 12 seconds.
    if (++g_script.nTicks > 400) {
        // Something went wrong: close the box so that the test ends.
        ::KillTimer(nullptr, nId);
        if (g_script.hBox != nullptr) {
            ::PostMessageA(g_script.hBox, WM_COMMAND, IDCANCEL, 0);
        }
        return;
    }
    if (g_script.hBox == nullptr) {
        ::EnumThreadWindows(::GetCurrentThreadId(), &FindAboutBox, 0);
        // nStep has not moved, so step 0 still comes first once the box is found.
        return;
    }
    HWND hLink = ::GetDlgItem(g_script.hBox, IDC_WEB_LINK);
    HWND hOk = ::GetDlgItem(g_script.hBox, IDOK);
    // Moves come twice: the first may only bring the pointer there.
    switch (g_script.nStep++) {
        case 0:
            // Above any window another test shows meanwhile.
            ::SetWindowPos(g_script.hBox, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(g_script.hBox);
            break;
        case 1:
        case 2:
            SendMouse(0, hLink);
            break;
        case 3:
            // Press and release are separate ticks, so the box's message loop can handle one
            // before the other arrives.
            SendMouse(MOUSEEVENTF_LEFTDOWN, hLink);
            break;
        case 4:
            SendMouse(MOUSEEVENTF_LEFTUP, hLink);
            break;
        case 5:
        case 6:
            SendMouse(0, hOk);
            break;
        case 7:
            SendMouse(MOUSEEVENTF_LEFTDOWN, hOk);
            break;
        case 8:
            SendMouse(MOUSEEVENTF_LEFTUP, hOk);
            break;
        default:
            break;  // waiting for the box to close
    }
}

TEST(AboutBoxWithTheMouse, ALinkClickThenOkOpensTheTargetOnceAndClosesTheBox) {
    InitCommonControlClasses();
    g_vecOpened.clear();
    g_nOpenResult = 42;
    g_script = SMouseScript();
    CAboutDlg dlg;
    dlg.m_linkWeb.m_pfnOpen = &FakeOpen;
    dlg.m_linkMail.m_pfnOpen = &FakeOpen;
    // Started before DoModal, which does not return until the box closes. A timer without a window
    // has its procedure called by the thread's message loop, here the box's own.
    const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 30, &PlayTheUser);
    ASSERT_NE(nTimer, 0u);
    const INT_PTR nResult = dlg.DoModal();
    ::KillTimer(nullptr, nTimer);
    // The pointer goes out of the way of windows shown later.
    ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
    // The time limit closes the box with IDCANCEL, so IDOK shows that the click on the button did
    // it.
    EXPECT_EQ(nResult, IDOK) << "OK closed the box (steps played: " << g_script.nStep << ")";
    // Exactly one call: the click on OK must not reach the link as well.
    ASSERT_EQ(g_vecOpened.size(), 1u);
    EXPECT_EQ(g_vecOpened[0].strTarget, CAboutDlg::WebTarget());
}

}  // namespace
