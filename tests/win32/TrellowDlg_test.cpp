// The main dialog, created by the test and driven with messages: its window,
// the polls that fill the list, the buttons that reach the controller, the
// system menu's About item and Ctrl+C. The controller's own behaviour is
// tested without a window (tests/app).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/SaveUi.h"
#include "app/win32/TrellowDlg.h"
#include "app/win32/Win32SaveUi.h"
#include "app/win32/WindowSettings.h"
#include "res/Resource.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "support/ScratchDir.h"
#include "util/TimeStamp.h"
#include "util/win32/Win32ThreadTimer.h"
#include "Win32TestSupport.h"

namespace {

#ifndef WM_DPICHANGED
// Windows headers set for an older target leave this message out. The tests send it themselves, so
// its number is all they need.
#define WM_DPICHANGED 0x02E0
#endif

// The time FixedClock hands out. SetUp puts it back to 14:05:09.042 and tests assign it to let
// time pass; the 42 milliseconds count in the durations.
CTimeStamp g_now(2008, 11, 19, 14, 5, 9, 42);

// A registry key of this test program's own for the window's settings, so
// that no test reads what another left, nor the program's real key.
std::string TestSettingsKey() {
    // The process id keeps two test programs running at once apart. Tests within one run share the
    // key, which is why the fixture deletes it before and after each of them.
    return "Software\\Trellow\\Tests\\" + std::to_string(::GetCurrentProcessId());
}
// An absent key is no error here: the result is ignored, as on the first SetUp of a run.
void DeleteTestSettings() {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, TestSettingsKey().c_str());
}

// In screen coordinates. It starts as zeros, so a failed call gives an empty rectangle and not
// leftover values.
RECT WindowRect(HWND hWnd) {
    RECT rc = {0, 0, 0, 0};
    ::GetWindowRect(hWnd, &rc);
    return rc;
}
// A control's rectangle in its dialog's client area.
RECT ClientRectOf(HWND hDlg, int nId) {
    // GetWindowRect gives screen coordinates, so both corners are mapped from the screen (the null
    // window) into the dialog. Results then compare across moves of the dialog.
    RECT rc = WindowRect(::GetDlgItem(hDlg, nId));
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}
::testing::AssertionResult SameRect(const RECT& rcActual, const RECT& rcExpected) {
    // A failure prints both rectangles, which EXPECT_TRUE on EqualRect alone would not.
    if (::EqualRect(&rcActual, &rcExpected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << rcActual.left << "," << rcActual.top << ")-(" << rcActual.right << ","
           << rcActual.bottom << "), expected (" << rcExpected.left << "," << rcExpected.top
           << ")-(" << rcExpected.right << "," << rcExpected.bottom << ")";
}
// SetClock takes a plain function, which cannot carry state. Reading the global at each call lets
// a test change the time with an assignment.
CTimeStamp FixedClock() {
    return g_now;
}

// The dialog on a fake process source, a fixed clock and a thread timer the
// test fires by hand.
class TrellowDlgTest : public ::testing::Test {
protected:
    // The template names SysListView32, and a dialog with a control of an unregistered class is
    // not created.
    static void SetUpTestSuite() { InitCommonControlClasses(); }

    // Clock and timer are replaced before the dialog opens, because opening already starts the
    // polling. The kept settings go before it too, since the window takes its place and column
    // widths from them.
    void SetUp() override {
        g_now = CTimeStamp(2008, 11, 19, 14, 5, 9, 42);
        CTimeStamp::SetClock(&FixedClock);
        // From here on a poll happens when a test fires m_timer, so none comes in between on its
        // own.
        CWinTimer::UseThreadTimer(&m_timer);
        m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100),
                                 CProcessInfo("C:\\Apps\\with, comma.exe", 200)});
        DeleteTestSettings();
        OpenDialog();
    }
    // The dialog goes first: it writes its settings while closing, so deleting them earlier would
    // leave the key behind, and its timer belongs to the fake that is taken away afterwards.
    void TearDown() override {
        m_pDlg.reset();
        DeleteTestSettings();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    // A new dialog in place of the current one, which closes first.
    void OpenDialog() {
        // Closing comes before creating, as the old window's settings have to be written before
        // the new one reads them. Assigning over the old pointer would build the new dialog first.
        m_pDlg.reset();
        m_pDlg = std::make_unique<CTrellowDlg>(m_source);
        m_pDlg->SetSaveUi(m_saveUi);
        // Set before Create, which reads the settings from this key.
        m_pDlg->SetSettingsKey(TestSettingsKey());
        ASSERT_TRUE(m_pDlg->Create());
        // Each opening makes new windows. Handles a test copied earlier, such as the list's, are
        // dead after this and have to be fetched again.
        m_hDlg = m_pDlg->m_hWnd;
    }

    // Sends the notification a button gives its dialog, without the button itself taking part.
    void Click(int nId) {
        ::SendMessageA(m_hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(m_hDlg, nId)));
    }
    // One event of the poll timer, as the message loop would deliver it.
    bool Poll() { return m_timer.Fire(m_pDlg->Controller().m_nTimerId); }
    // Rows count by their place in the list, which under a filter or a sort is not the history's
    // index.
    std::string Cell(int nRow, int nColumn) const {
        return m_pDlg->m_listHistory.GetItemText(nRow, nColumn);
    }
    std::string StartStopCaption() const { return WindowText(::GetDlgItem(m_hDlg, IDC_STARTSTOP)); }

    // Members are destroyed in reverse order, so the fakes and the scratch folder declared before
    // m_pDlg outlive the dialog that uses them.
    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    CScratchDir m_scratch;
    std::unique_ptr<CTrellowDlg> m_pDlg;
    // Renewed by OpenDialog, and left stale when a test closes the window by itself.
    HWND m_hDlg = nullptr;
};

TEST_F(TrellowDlgTest, WindowControlsAndColumns) {
    EXPECT_EQ(WindowText(m_hDlg), "Trellow");
    struct SControl {
        int nId;
        const char* pszClass;
        const char* pszText;
    };
    for (const SControl& control :
         {SControl{IDC_HISTORY, "SysListView32", ""}, SControl{IDC_STARTSTOP, "Button", "Stop"},
          SControl{IDC_SAVE, "Button", "Save"}, SControl{IDOK, "Button", "Close"}}) {
        HWND hControl = ::GetDlgItem(m_hDlg, control.nId);
        ASSERT_NE(hControl, nullptr) << control.nId;
        EXPECT_EQ(::lstrcmpiA(ClassName(hControl).c_str(), control.pszClass), 0)
            << ClassName(hControl);
        EXPECT_EQ(WindowText(hControl), control.pszText);
    }
    // The low four bits hold the button's type. The default push button is the one Enter presses.
    EXPECT_EQ(::GetWindowLongPtrA(::GetDlgItem(m_hDlg, IDOK), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);

    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    ASSERT_EQ(hList, ::GetDlgItem(m_hDlg, IDC_HISTORY));
    HWND hHeader = reinterpret_cast<HWND>(::SendMessageA(hList, LVM_GETHEADER, 0, 0));
    // The four columns, then the detail columns without width until shown.
    EXPECT_EQ(::SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0), 4 + kDetailColumnCount);
    // The detail columns follow the four fixed ones, so detail i is column 4 + i throughout these
    // tests.
    for (int i = 0; i < kDetailColumnCount; ++i) {
        char szHeading[64] = {};
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.pszText = szHeading;
        column.cchTextMax = sizeof(szHeading);
        ASSERT_TRUE(
            ::SendMessageA(hList, LVM_GETCOLUMNA, 4 + i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(szHeading, kDetailColumns[i].pszHeading);
        // Hiding sets the width to 0 and keeps the column, so the numbers of the others do not
        // change.
        EXPECT_EQ(column.cx, 0) << szHeading << " is hidden";
        EXPECT_FALSE(m_pDlg->IsDetailColumnShown(i)) << szHeading;
    }
    struct SColumn {
        const char* pszHeading;
        int nWidth;
    };
    const SColumn kColumns[] = {{"PID", 70}, {"Process", 400}, {"Start", 120}, {"End", 120}};
    // The widths follow the dialog font's base unit, which follows the
    // resolution: the reference widths at 96 dpi, where it is 6 pixels.
    RECT rcBase = {0, 0, 4, 8};
    ::MapDialogRect(m_hDlg, &rcBase);
    // Four horizontal dialog units make one base unit, which is what rcBase.right now holds. At a
    // base of 6 the Process column is 400 pixels wide, at 12 it is 800.
    const std::vector<int> vecWidths = m_pDlg->DefaultColumnWidths();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vecWidths[static_cast<size_t>(i)],
                  ::MulDiv(kColumns[i].nWidth, rcBase.right, kHistoryReferenceBaseX))
            << "column " << i << ", base unit " << rcBase.right;
        char szHeading[64] = {};
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.pszText = szHeading;
        column.cchTextMax = sizeof(szHeading);
        ASSERT_TRUE(::SendMessageA(hList, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(szHeading, kColumns[i].pszHeading);
        EXPECT_EQ(column.cx, vecWidths[static_cast<size_t>(i)]) << szHeading;
        // The plain numbers hold at the reference base alone; at another resolution the scaled
        // comparison above has to do.
        if (rcBase.right == kHistoryReferenceBaseX) {
            EXPECT_EQ(column.cx, kColumns[i].nWidth) << szHeading;
        }
        // The format can carry more bits than the alignment, so the rest is masked off.
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << szHeading;
    }
    EXPECT_EQ(::SendMessageA(m_hDlg, WM_GETICON, ICON_BIG, 0),
              reinterpret_cast<LRESULT>(m_pDlg->m_hIcon));
    EXPECT_EQ(::SendMessageA(m_hDlg, WM_GETICON, ICON_SMALL, 0),
              reinterpret_cast<LRESULT>(m_pDlg->m_hIcon));
}

// Asks the control for the four fixed columns. The dialog's own ColumnWidths() covers the detail
// columns as well.
std::vector<int> ColumnWidths(HWND hList) {
    std::vector<int> vecWidths;
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        vecWidths.push_back(
            static_cast<int>(::SendMessageA(hList, LVM_GETCOLUMNWIDTH, nColumn, 0)));
    }
    return vecWidths;
}

TEST_F(TrellowDlgTest, ADpiChangeRescalesTheColumnsAndTakesTheSuggestedPlace) {
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    HDC hDC = ::GetDC(m_hDlg);
    // The test doubles whatever resolution the machine has, so its factor is 2 on any screen.
    const int nDpi = ::GetDeviceCaps(hDC, LOGPIXELSX);
    ::ReleaseDC(m_hDlg, hDC);
    ASSERT_GT(nDpi, 0);
    const std::vector<int> vecBefore = ColumnWidths(hList);
    RECT rcClient;
    ::GetClientRect(m_hDlg, &rcClient);
    const RECT rcCloseBefore = ClientRectOf(m_hDlg, IDOK);
    const SIZE sizeMinBefore = m_pDlg->MinimumWindowSize();

    // The system suggests a place for the new resolution: as large as the
    // doubled smallest size at least, and within the largest the screen
    // allows.
    const RECT rcSuggested = {20, 10, 20 + 2 * sizeMinBefore.cx + 10,
                              10 + 2 * sizeMinBefore.cy + 10};
    // Windows would cut a larger window to these limits, and the exact comparisons below would
    // fail. These checks tell a small screen apart from wrong scaling.
    ASSERT_LE(rcSuggested.right - rcSuggested.left, ::GetSystemMetrics(SM_CXMAXTRACK));
    ASSERT_LE(rcSuggested.bottom - rcSuggested.top, ::GetSystemMetrics(SM_CYMAXTRACK));
    ::SendMessageA(m_hDlg, WM_DPICHANGED, MAKEWPARAM(2 * nDpi, 2 * nDpi),
                   reinterpret_cast<LPARAM>(&rcSuggested));
    // The message was sent, not posted, so the columns and the window have changed by now.
    const std::vector<int> vecAfter = ColumnWidths(hList);
    for (size_t i = 0; i < vecBefore.size(); ++i) {
        EXPECT_EQ(vecAfter[i], 2 * vecBefore[i]) << "column " << i;
    }
    RECT rcWindow;
    ::GetWindowRect(m_hDlg, &rcWindow);
    EXPECT_EQ(rcWindow.left, rcSuggested.left);
    EXPECT_EQ(rcWindow.top, rcSuggested.top);
    EXPECT_EQ(rcWindow.right, rcSuggested.right);
    EXPECT_EQ(rcWindow.bottom, rcSuggested.bottom);
    // The controls keep their distances to the edges, twice as large now,
    // and so does the smallest size.
    RECT rcClientAfter;
    ::GetClientRect(m_hDlg, &rcClientAfter);
    const RECT rcCloseAfter = ClientRectOf(m_hDlg, IDOK);
    // A client area starts at 0, so its right edge is its width and the difference is the margin
    // beside the button.
    EXPECT_EQ(rcClientAfter.right - rcCloseAfter.right, 2 * (rcClient.right - rcCloseBefore.right));
    EXPECT_EQ(rcClientAfter.bottom - rcCloseAfter.bottom,
              2 * (rcClient.bottom - rcCloseBefore.bottom));
    EXPECT_EQ(rcCloseAfter.right - rcCloseAfter.left,
              2 * (rcCloseBefore.right - rcCloseBefore.left));
    // Were the smallest size not doubled too, the window could shrink below its enlarged controls.
    EXPECT_EQ(m_pDlg->MinimumWindowSize().cx, 2 * sizeMinBefore.cx);
    EXPECT_EQ(m_pDlg->MinimumWindowSize().cy, 2 * sizeMinBefore.cy);
}

TEST_F(TrellowDlgTest, TheTitleShowsTheRunningAndEndedCounts) {
    EXPECT_EQ(WindowText(m_hDlg), "Trellow");
    // The counts enter the title with the first poll; until then it is the bare name.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(WindowText(m_hDlg), "Trellow - 2 running, 0 ended");
    // PID 200 is no longer served, so the next poll takes it as ended: one running, one ended.
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    ASSERT_TRUE(Poll());
    EXPECT_EQ(WindowText(m_hDlg), "Trellow - 1 running, 1 ended");
    Click(IDC_STARTSTOP);
    // Pausing adds its mark and keeps the counts of the last poll.
    EXPECT_EQ(WindowText(m_hDlg), "Trellow - 1 running, 1 ended (paused)");
}

// The template's size in pixels, with the frame the window has now.
SIZE TemplateWindowSize(HWND hDlg) {
    // The size in IDD_TRELLOW_DIALOG, in dialog units. The frame is added from the live styles, as
    // the sizing frame is not in the template.
    RECT rc = {0, 0, 320, 200};
    ::MapDialogRect(hDlg, &rc);
    ::AdjustWindowRectEx(&rc, static_cast<DWORD>(::GetWindowLongPtrA(hDlg, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(hDlg, GWL_EXSTYLE)));
    // Adding the frame moves left and top below 0, so the size is a difference and not just right
    // and bottom.
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

TEST_F(TrellowDlgTest, TheWindowCanGrowButNotShrinkBelowItsTemplate) {
    EXPECT_NE(::GetWindowLongPtrA(m_hDlg, GWL_STYLE) & WS_THICKFRAME, 0) << "a sizing frame";
    const SIZE sizeTemplate = TemplateWindowSize(m_hDlg);
    // Starts as zeros, so the sizes found below are the dialog's answer.
    MINMAXINFO info = {};
    ::SendMessageA(m_hDlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, sizeTemplate.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, sizeTemplate.cy);

    const RECT rcWindow = WindowRect(m_hDlg);
    ::SetWindowPos(m_hDlg, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    // 100 by 80 was asked for; the window's answer to WM_GETMINMAXINFO holds it at the template's
    // size.
    const RECT rcSmall = WindowRect(m_hDlg);
    EXPECT_EQ(rcSmall.right - rcSmall.left, sizeTemplate.cx);
    EXPECT_EQ(rcSmall.bottom - rcSmall.top, sizeTemplate.cy);
    EXPECT_GE(rcWindow.right - rcWindow.left, sizeTemplate.cx);
}

TEST_F(TrellowDlgTest, TheListTakesTheExtraRoomAndTheButtonsKeepToTheirEdges) {
    const int kIds[] = {IDC_HISTORY, IDC_STARTSTOP, IDC_SAVE, IDOK};
    RECT arcBefore[4];
    for (int i = 0; i < 4; ++i) {
        // Taken in client coordinates before the resize, as the base that the expected rectangles
        // are built from.
        arcBefore[i] = ClientRectOf(m_hDlg, kIds[i]);
    }
    const RECT rcWindow = WindowRect(m_hDlg);
    // Two different amounts, so that width and height mixed up would show.
    const int nDx = 230;
    const int nDy = 140;
    ::SetWindowPos(m_hDlg, nullptr, 0, 0, rcWindow.right - rcWindow.left + nDx,
                   rcWindow.bottom - rcWindow.top + nDy, SWP_NOMOVE | SWP_NOZORDER);
    // Growth of the list's right and bottom edges, and moves of each
    // control's place, per control in the order of kIds.
    struct SExpected {
        int nGrowX, nGrowY, nMoveX, nMoveY;
    };
    // The list grows by both amounts, Stop and Save move down by 140, and Close moves 230 right
    // and 140 down, all three buttons keeping their size.
    const SExpected kExpected[] = {
        {nDx, nDy, 0, 0}, {0, 0, 0, nDy}, {0, 0, 0, nDy}, {0, 0, nDx, nDy}};
    for (int i = 0; i < 4; ++i) {
        RECT rcExpected = arcBefore[i];
        rcExpected.right += kExpected[i].nGrowX;
        rcExpected.bottom += kExpected[i].nGrowY;
        ::OffsetRect(&rcExpected, kExpected[i].nMoveX, kExpected[i].nMoveY);
        EXPECT_TRUE(SameRect(ClientRectOf(m_hDlg, kIds[i]), rcExpected)) << "control " << kIds[i];
    }
}

int Sum(const std::vector<int>& vecValues) {
    int nSum = 0;
    for (const int n : vecValues) {
        nSum += n;
    }
    return nSum;
}

// The part of the nearest monitor that the taskbar leaves free. GetMonitorInfoA fails unless
// cbSize is set first.
RECT WorkArea(HWND hWnd) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ::GetMonitorInfoA(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

TEST_F(TrellowDlgTest, AtItsFirstShowTheWindowFitsTheFourColumns) {
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    RECT rcListClient;
    ::GetClientRect(hList, &rcListClient);
    const RECT rcWork = WorkArea(m_hDlg);
    const RECT rcWindow = WindowRect(m_hDlg);
    const int nColumns = Sum(ColumnWidths(hList));
    // On a narrow screen the work area would limit the window before the columns did. The 200
    // pixels leave room for the frame and the scroll bar.
    ASSERT_LT(nColumns + 200, rcWork.right - rcWork.left) << "the screen has the room";
    // Room for the columns and a vertical scroll bar beside them.
    EXPECT_GE(rcListClient.right, nColumns + ::GetSystemMetrics(SM_CXVSCROLL));
    // Wider than the template allows at least, so the width comes from fitting the columns and not
    // from the minimum size.
    EXPECT_GT(rcWindow.right - rcWindow.left, TemplateWindowSize(m_hDlg).cx);
    EXPECT_LE(rcWindow.right, rcWork.right);
    EXPECT_GE(rcWindow.left, rcWork.left);
}

TEST_F(TrellowDlgTest, PlaceSizeAndColumnWidthsComeBackAtTheNextOpening) {
    const RECT rcDefault = WindowRect(m_hDlg);
    // Larger than the default by 90 and 70, so neither the default nor the minimum size can pass
    // for the restored one.
    const RECT rcChosen = {37, 41, 37 + (rcDefault.right - rcDefault.left) + 90,
                           41 + (rcDefault.bottom - rcDefault.top) + 70};
    ::SetWindowPos(m_hDlg, nullptr, rcChosen.left, rcChosen.top, rcChosen.right - rcChosen.left,
                   rcChosen.bottom - rcChosen.top, SWP_NOZORDER);
    ::SendMessageA(m_pDlg->m_listHistory.m_hWnd, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(251, 0));
    // Read back from the dialog, so that the comparison after the reopening covers the hidden
    // columns too.
    std::vector<int> vecWidths = m_pDlg->ColumnWidths();
    ASSERT_EQ(vecWidths[1], 251);

    // Closing the old window writes place and widths to the registry key, and the new one reads
    // them from there.
    OpenDialog();
    EXPECT_TRUE(SameRect(WindowRect(m_hDlg), rcChosen));
    EXPECT_EQ(m_pDlg->ColumnWidths(), vecWidths);
    // The layout follows the restored size.
    RECT rcClient;
    ::GetClientRect(m_hDlg, &rcClient);
    const RECT rcClose = ClientRectOf(m_hDlg, IDOK);
    // Six units, the margin the template leaves to the right of Close: 320 - (264 + 50).
    RECT rcBase = {0, 0, 6, 6};
    ::MapDialogRect(m_hDlg, &rcBase);
    EXPECT_EQ(rcClient.right - rcClose.right, rcBase.right) << "Close keeps its right margin";
}

// What a damaged or foreign registry key may hold; each must leave the
// window as a first opening makes it.
struct SBadSettings {
    const char* pszWhat;
    // Left, top, right and bottom, as they are kept. The values may be absurd or in the wrong
    // order.
    RECT rcWindow;
    UINT nDpi;
    // May hold fewer entries than the list has columns.
    std::vector<int> vecWidths;
};

// Takes over the whole fixture, so each case starts from a window opened without kept settings.
class TrellowDlgBadSettingsTest : public TrellowDlgTest,
                                  public ::testing::WithParamInterface<SBadSettings> {};

TEST_P(TrellowDlgBadSettingsTest, LeaveTheDefaults) {
    // SetUp deleted the settings before opening, so this window shows the defaults the damaged key
    // has to lead back to.
    const RECT rcDefault = WindowRect(m_hDlg);
    const std::vector<int> vecDefault = m_pDlg->ColumnWidths();
    // The window writes its own settings when it closes. Saving the damaged ones before that would
    // have them overwritten.
    m_pDlg.reset();
    SWindowSettings settings;
    settings.bHasPlace = true;
    settings.rcWindow = GetParam().rcWindow;
    settings.nDpi = GetParam().nDpi;
    settings.vecColumnWidths = GetParam().vecWidths;
    ASSERT_TRUE(settings.Save(TestSettingsKey()));

    OpenDialog();
    const RECT rcWindow = WindowRect(m_hDlg);
    // Compared by size and not by place.
    EXPECT_EQ(rcWindow.right - rcWindow.left, rcDefault.right - rcDefault.left)
        << GetParam().pszWhat;
    EXPECT_EQ(rcWindow.bottom - rcWindow.top, rcDefault.bottom - rcDefault.top)
        << GetParam().pszWhat;
    EXPECT_EQ(m_pDlg->ColumnWidths(), vecDefault) << GetParam().pszWhat;
}

// Each case gives a bad place together with widths of its own, among them a list of three, a zero,
// a huge and a negative one. In the last the right edge, 5, lies before the left, 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrellowDlgBadSettingsTest,
    ::testing::Values(
        SBadSettings{"on no monitor", {-30000, -30000, -29000, -29400}, 96, {70, 400, 120}},
        SBadSettings{"smaller than the template", {10, 10, 60, 40}, 96, {70, 400, 120, 0}},
        SBadSettings{"absurdly large", {0, 0, 900000, 900000}, 96, {70, 400, 120, 2000000}},
        SBadSettings{"a column hidden", {10, 10, 5, 5}, 96, {70, -4, 120, 120}}));

TEST_F(TrellowDlgTest, PollingStartsAtOpeningAndEachPollUpdatesTheList) {
    ASSERT_FALSE(m_timer.m_vecCalls.empty());
    // Looks at the latest call to the timer, which has to be the one that set up the polling.
    EXPECT_EQ(m_timer.m_vecCalls.back().nPeriodMs, 250u);
    EXPECT_NE(m_pDlg->Controller().m_nTimerId, 0u);
    EXPECT_EQ(m_pDlg->m_listHistory.GetItemCount(), 0) << "the first poll comes one period later";

    ASSERT_TRUE(Poll());
    ASSERT_EQ(m_pDlg->m_listHistory.GetItemCount(), 2);
    // The clock stands at 14:05:09.042, and the cells leave out the milliseconds. A running
    // process has an empty End.
    const std::vector<std::vector<std::string>> vecFirst = {
        {"100", "C:\\Apps\\first.exe", "2008/11/19 14:05:09", ""},
        {"200", "C:\\Apps\\with, comma.exe", "2008/11/19 14:05:09", ""}};
    for (int nRow = 0; nRow < 2; ++nRow) {
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            EXPECT_EQ(Cell(nRow, nColumn), vecFirst[nRow][nColumn]) << nRow << "," << nColumn;
        }
    }

    // The clock moves before the poll, because the ended row takes the poll's time as its End.
    g_now = CTimeStamp(2008, 11, 19, 14, 6, 0, 0);
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    ASSERT_TRUE(Poll());
    // An ended process keeps its row: the list is a history and not a picture of the moment.
    EXPECT_EQ(m_pDlg->m_listHistory.GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 3), "");
    EXPECT_EQ(Cell(1, 3), "2008/11/19 14:06:00");
}

TEST_F(TrellowDlgTest, TheStopStartButtonPausesAndResumesThePolling) {
    // Remembered before the click, so that the check below asks about the timer that was running
    // and not about whatever the controller holds after stopping.
    const uintptr_t nPollId = m_pDlg->Controller().m_nTimerId;
    Click(IDC_STARTSTOP);
    EXPECT_EQ(StartStopCaption(), "Start");
    EXPECT_FALSE(m_timer.IsActive(nPollId));
    // No poll has happened yet, hence no counts beside the mark.
    EXPECT_EQ(WindowText(m_hDlg), "Trellow (paused)");

    Click(IDC_STARTSTOP);
    EXPECT_EQ(StartStopCaption(), "Stop");
    // Poll asks the controller for its present timer, so it works even if starting again gave a
    // new id.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(m_pDlg->m_listHistory.GetItemCount(), 2);
}

TEST_F(TrellowDlgTest, SystemMenuEndsWithSeparatorAndAboutItem) {
    // FALSE returns the window's own copy with its added items; TRUE would put the standard menu
    // back.
    HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE);
    ASSERT_NE(hMenu, nullptr);
    const int nCount = ::GetMenuItemCount(hMenu);
    // The checks below count back from the end and need two items.
    ASSERT_GE(nCount, 2);
    char szText[64] = {};
    ::GetMenuStringA(hMenu, nCount - 1, szText, sizeof(szText), MF_BYPOSITION);
    EXPECT_STREQ(szText, "&About Trellow...");
    EXPECT_EQ(::GetMenuItemID(hMenu, nCount - 1), static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_NE(::GetMenuState(hMenu, nCount - 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
}

TEST_F(TrellowDlgTest, DragIconIsTheApplicationIcon) {
    ASSERT_NE(m_pDlg->m_hIcon, nullptr);
    EXPECT_EQ(::SendMessageA(m_hDlg, WM_QUERYDRAGICON, 0, 0),
              reinterpret_cast<LRESULT>(m_pDlg->m_hIcon));
}

// Closes the About box from inside its modal loop: a window timer of the
// thread looks for the box, notes what it sees and presses OK.
struct SAboutSeen {
    // The window the search passes over; a test sets it before starting the timer.
    HWND hMain = nullptr;
    std::string strTitle;
    // Whether the main window was disabled while the box stood open, the sign of a modal box.
    bool bMainDisabled = false;
    // Counts the timer events that found no box, so that the search ends at some point.
    int nChecks = 0;
};
// Global because a timer callback receives no pointer of the caller's.
SAboutSeen g_about;

// Stops at the first visible window of the thread that is not the main one, by returning FALSE.
// Hidden windows are passed over, as a thread may own some that are no dialogs.
BOOL CALLBACK FindOtherDialog(HWND hWnd, LPARAM lParam) {
    if (hWnd != g_about.hMain && ::IsWindowVisible(hWnd)) {
        *reinterpret_cast<HWND*>(lParam) = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the box's modal loop, which delivers the thread's timer messages while the test
// waits in its own call.
VOID CALLBACK CloseAboutBox(HWND, UINT, UINT_PTR nId, DWORD) {
    HWND hOther = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindOtherDialog,
                        reinterpret_cast<LPARAM>(&hOther));
    // The count rises just when no box was found. After 500 tries at 20 ms, about 10 seconds, the
    // timer ends and the test fails on the empty title.
    if (hOther != nullptr || ++g_about.nChecks > 500) {
        ::KillTimer(nullptr, nId);
    }
    // Everything is noted before OK is posted. Posting lets this callback return before the box
    // closes; sending would close it in the middle of the call.
    if (hOther != nullptr) {
        g_about.strTitle = WindowText(hOther);
        g_about.bMainDisabled = !::IsWindowEnabled(g_about.hMain);
        ::PostMessageA(hOther, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
}

// The parameter is the command id as the system may pass it: 0x0013 and 0x001F both become 0x0010
// once the low four bits are masked off.
class TrellowDlgAboutTest : public TrellowDlgTest, public ::testing::WithParamInterface<WPARAM> {};

TEST_P(TrellowDlgAboutTest, SystemCommandOpensTheAboutBoxModally) {
    // Clears what an earlier box left, which could otherwise pass for this one's title.
    g_about = SAboutSeen();
    g_about.hMain = m_hDlg;
    // Started before the command is sent, since that call does not return until the box has
    // closed.
    ASSERT_NE(::SetTimer(nullptr, 0, 20, &CloseAboutBox), 0u);
    ::SendMessageA(m_hDlg, WM_SYSCOMMAND, GetParam(), 0);
    EXPECT_EQ(g_about.strTitle, "About Trellow");
    EXPECT_TRUE(g_about.bMainDisabled) << "the box runs modally over the main window";
    // The main window has to take input again once the box is gone.
    EXPECT_TRUE(::IsWindowEnabled(m_hDlg));
}

// The low four bits belong to the system and do not matter.
INSTANTIATE_TEST_SUITE_P(CommandIds, TrellowDlgAboutTest,
                         ::testing::Values(0x0010, 0x0013, 0x001F));

TEST_F(TrellowDlgTest, OtherSystemCommandsKeepTheirDefaultHandling) {
    ::SendMessageA(m_hDlg, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The dialog handles WM_SYSCOMMAND for its About item; this shows that it passes the others
    // on.
    EXPECT_TRUE(::IsIconic(m_hDlg));
    ::UpdateWindow(m_hDlg);  // painted as the icon
    ::SendMessageA(m_hDlg, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(::IsIconic(m_hDlg));
}

TEST_F(TrellowDlgTest, TheSaveButtonWritesTheListToTheChosenFile) {
    ASSERT_TRUE(Poll());
    g_now = CTimeStamp(2008, 11, 19, 14, 6, 0, 0);
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    ASSERT_TRUE(Poll());

    m_saveUi.m_strPath = m_scratch.Path("history.csv");
    Click(IDC_SAVE);
    EXPECT_EQ(m_saveUi.m_nAsked, 1);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty()) << "no message on success";
    // A name with a comma is put in quotes, or it would split into two columns. The running row's
    // empty End leaves a comma at the end of its line.
    EXPECT_EQ(ReadFileBytes(m_saveUi.m_strPath),
              "PID,Filename,Start,End\r\n"
              "100,C:\\Apps\\first.exe,2008/11/19 14:05:09,\r\n"
              "200,\"C:\\Apps\\with, comma.exe\",2008/11/19 14:05:09,2008/11/19 14:06:00\r\n");
}

TEST_F(TrellowDlgTest, SaveWithDetailsWritesTheNineColumns) {
    SProcessDetails details;
    details.bHasParent = true;
    details.dwParentId = 4;
    details.bHasUser = true;
    details.strUserName = "WORKGROUP\\ann";
    // Set before the first poll, the one that records the row and its details.
    m_source.m_mapDetails[200] = details;
    ASSERT_TRUE(Poll());
    g_now = CTimeStamp(2008, 11, 19, 14, 6, 0, 0);
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    ASSERT_TRUE(Poll());

    m_saveUi.m_strPath = m_scratch.Path("details.csv");
    m_saveUi.m_bWithDetails = true;
    Click(IDC_SAVE);
    EXPECT_TRUE(m_saveUi.m_vecErrors.empty()) << "no message on success";
    // From 14:05:09.042 to 14:06:00.000 is 50.958 seconds, hence 50958. PID 100 has no details and
    // has not ended, so six empty fields follow its Start. Exit stays empty on the ended row
    // because a poll does not learn it.
    EXPECT_EQ(ReadFileBytes(m_saveUi.m_strPath),
              "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n"
              "100,C:\\Apps\\first.exe,2008/11/19 14:05:09,,,,,,\r\n"
              "200,\"C:\\Apps\\with, comma.exe\",2008/11/19 14:05:09,2008/11/19 14:06:00,4,"
              "WORKGROUP\\ann,,,50958\r\n");
}

TEST(Win32SaveUiTest, TheSaveDialogOffersThePlainFileAndTheOneWithDetails) {
    // The filter is pairs of strings, each ended by a null, with one more null after the last. It
    // is joined from pieces because a literal with nulls inside would be cut at the first.
    const std::string strFilter = CWin32SaveUi::Filter();
    const std::string strExpected = std::string(kCsvFileType) + '\0' + "*.csv" + '\0' +
                                    kCsvDetailsFileType + '\0' + "*.csv" + '\0' + '\0';
    EXPECT_EQ(strFilter, strExpected);
    EXPECT_STREQ(kCsvDetailsFileType, "CSV Files with details, owner only (*.csv)");
    // The save dialog counts its file types from 1, so 2 is the second pair.
    EXPECT_EQ(CWin32SaveUi::kDetailsFilterIndex, 2u) << "the second type";
}

// The text a list cell shows, asked of the control (detail cells come from
// the window's answer to the list's request).
std::string ShownCell(HWND hList, int nRow, int nColumn) {
    char szText[512] = {};
    LVITEMA item = {};
    item.iSubItem = nColumn;
    item.pszText = szText;
    item.cchTextMax = sizeof(szText);
    ::SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(&item));
    // A list may point pszText at a buffer of its own and leave szText alone, so the text is read
    // through the item.
    return item.pszText != nullptr ? std::string(item.pszText) : std::string();
}

TEST_F(TrellowDlgTest, TheHeadersContextMenuTogglesADetailColumnAndTheChoiceIsKept) {
    SProcessDetails details;
    details.bHasUser = true;
    details.strUserName = "WORKGROUP\\ann";
    details.bHasParent = true;
    details.dwParentId = 4;
    m_source.m_mapDetails[100] = details;
    ASSERT_TRUE(Poll());
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    HWND hHeader = reinterpret_cast<HWND>(::SendMessageA(hList, LVM_GETHEADER, 0, 0));
    RECT rcHeader;
    ASSERT_TRUE(::GetWindowRect(hHeader, &rcHeader));
    // In screen coordinates, as WM_CONTEXTMENU carries them. It is used again after the reopening,
    // where the window comes back to the same place.
    const LPARAM lPoint = MAKELPARAM(rcHeader.left + 5, rcHeader.top + 2);

    // A right click on the header: the menu lists the detail columns, none
    // checked; "User" is chosen.
    std::vector<std::string> vecItems;
    std::vector<bool> vecChecked;
    int nMenus = 0;
    // Stands in for showing the menu, which would wait for a user. It notes the items and returns
    // the id of the one chosen; 0 would mean none.
    m_pDlg->SetMenuTracker([&](HMENU hMenu, POINT) -> UINT {
        ++nMenus;
        vecItems.clear();
        vecChecked.clear();
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
            char szItem[64] = {};
            ::GetMenuStringA(hMenu, static_cast<UINT>(i), szItem, sizeof(szItem), MF_BYPOSITION);
            vecItems.emplace_back(szItem);
            vecChecked.push_back(
                (::GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        // A detail column's command is its index added to the first id.
        return CTrellowDlg::kDetailMenuFirst + kDetailUser;
    });
    ::SendMessageA(hHeader, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hHeader), lPoint);
    // The message went to the header, which hands it up through the list to the dialog.
    ASSERT_EQ(nMenus, 1) << "the header's right click reaches the window";
    EXPECT_EQ(vecItems,
              (std::vector<std::string>{"Parent PID", "User", "Command line", "Exit", "Duration"}));
    EXPECT_EQ(vecChecked, std::vector<bool>(5, false));
    EXPECT_TRUE(m_pDlg->IsDetailColumnShown(kDetailUser));
    const int nUserColumn = 4 + kDetailUser;
    EXPECT_GT(m_pDlg->ColumnWidths()[nUserColumn], 0);
    EXPECT_EQ(ShownCell(hList, 0, nUserColumn), "WORKGROUP\\ann");
    // PID 200 has no entry in the fake's details, so its user is unknown.
    EXPECT_EQ(ShownCell(hList, 1, nUserColumn), "") << "unknown";

    // A hidden column's divider cannot be dragged open; a shown one's can.
    auto TrackRefused = [&](int nColumn) {
        // The notification a header sends when a divider is grabbed. A nonzero answer refuses the
        // drag, which would otherwise open a hidden column without the dialog knowing it as shown.
        NMHEADERA notify = {};
        notify.hdr.hwndFrom = hHeader;
        notify.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(hHeader));
        notify.hdr.code = HDN_BEGINTRACKA;
        notify.iItem = nColumn;
        return ::SendMessageA(m_hDlg, WM_NOTIFY, notify.hdr.idFrom,
                              reinterpret_cast<LPARAM>(&notify)) != FALSE;
    };
    EXPECT_TRUE(TrackRefused(4 + kDetailExit));
    EXPECT_FALSE(TrackRefused(nUserColumn));
    EXPECT_FALSE(TrackRefused(1));

    // A right click on the rows gets the rows' menu, not the header's.
    RECT rcList;
    ::GetWindowRect(hList, &rcList);
    ::SendMessageA(m_hDlg, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hList),
                   MAKELPARAM(rcList.left + 5, rcList.bottom - 5));
    // The same tracker answered again, with the id of "User" once more.
    EXPECT_EQ(nMenus, 2);
    ASSERT_FALSE(vecItems.empty());
    EXPECT_EQ(vecItems[0], "&Copy\tCtrl+C");
    // The rows' menu does not act on that id, so the column stays as it was.
    EXPECT_TRUE(m_pDlg->IsDetailColumnShown(kDetailUser));

    // Kept at the next opening, with the width given it.
    ::SendMessageA(hList, LVM_SETCOLUMNWIDTH, nUserColumn, MAKELPARAM(137, 0));
    // Read after the width was set to 137, as the state the next window has to restore.
    const std::vector<int> vecWidths = m_pDlg->ColumnWidths();
    OpenDialog();
    EXPECT_TRUE(m_pDlg->IsDetailColumnShown(kDetailUser));
    EXPECT_FALSE(m_pDlg->IsDetailColumnShown(kDetailExit));
    EXPECT_EQ(m_pDlg->ColumnWidths(), vecWidths);

    // Chosen again it goes, and stays gone.
    m_pDlg->SetMenuTracker([&](HMENU hMenu, POINT) -> UINT {
        ++nMenus;
        // The column is shown now, so its item has to carry the check mark that was absent the
        // first time.
        EXPECT_NE(::GetMenuState(hMenu, static_cast<UINT>(kDetailUser), MF_BYPOSITION) & MF_CHECKED,
                  0u);
        return CTrellowDlg::kDetailMenuFirst + kDetailUser;
    });
    // The reopening destroyed the old list and header. The new dialog needed a tracker of its own
    // for the same reason.
    hList = m_pDlg->m_listHistory.m_hWnd;
    hHeader = reinterpret_cast<HWND>(::SendMessageA(hList, LVM_GETHEADER, 0, 0));
    ::SendMessageA(hHeader, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hHeader), lPoint);
    EXPECT_EQ(nMenus, 3);
    EXPECT_FALSE(m_pDlg->IsDetailColumnShown(kDetailUser));
    EXPECT_EQ(m_pDlg->ColumnWidths()[nUserColumn], 0);
    OpenDialog();
    EXPECT_FALSE(m_pDlg->IsDetailColumnShown(kDetailUser));
    EXPECT_EQ(m_pDlg->ColumnWidths()[nUserColumn], 0);
    m_pDlg->ShowDetailColumn(kDetailUser, true);
    // The last close happened with the column hidden at width 0, so the 137 has to be kept apart
    // from the current width.
    EXPECT_EQ(m_pDlg->ColumnWidths()[nUserColumn], 137) << "its width when last shown";
}

TEST_F(TrellowDlgTest, AnExitAndDurationShowOnceTheRowEnds) {
    ASSERT_TRUE(Poll());
    m_pDlg->ShowDetailColumn(kDetailExit, true);
    m_pDlg->ShowDetailColumn(kDetailDuration, true);
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    EXPECT_EQ(ShownCell(hList, 1, 4 + kDetailDuration), "") << "still running";
    // 1.250 seconds after 14:05:09.042, when the row was recorded.
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 10, 292);
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    ASSERT_TRUE(Poll());
    EXPECT_EQ(ShownCell(hList, 1, 4 + kDetailDuration), "1.250 s");
    EXPECT_EQ(ShownCell(hList, 1, 4 + kDetailExit), "") << "a poll does not know how it ended";
    // Rows that come later have their detail cells too.
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\first.exe", 100), CProcessInfo("C:\\Apps\\third.exe", 300)});
    ASSERT_TRUE(Poll());
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100)});
    // PID 300 was recorded with the clock still at 14:05:10.292, so its end at 14:05:12.292 makes
    // 2.000 seconds.
    g_now = CTimeStamp(2008, 11, 19, 14, 5, 12, 292);
    ASSERT_TRUE(Poll());
    EXPECT_EQ(ShownCell(hList, 2, 4 + kDetailDuration), "2.000 s");
}

std::string ClipboardText() {
    std::string strText;
    // Another program may hold the clipboard open; the returned text then shows up in the failed
    // comparison.
    if (!::OpenClipboard(nullptr)) {
        return "(clipboard busy)";
    }
    // The handle belongs to the clipboard: it is locked to be read, and not freed. Without text on
    // the clipboard it is null and the result is empty.
    HANDLE hData = ::GetClipboardData(CF_TEXT);
    if (hData != nullptr) {
        const char* pszText = static_cast<const char*>(::GlobalLock(hData));
        if (pszText != nullptr) {
            strText = pszText;
            ::GlobalUnlock(hData);
        }
    }
    ::CloseClipboard();
    return strText;
}

void SetClipboardText(const char* pszText) {
    // A failure here leaves this helper, while the calling test goes on.
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // CF_TEXT ends with a null, so the terminator is copied too.
    const size_t nSize = std::strlen(pszText) + 1;
    // The clipboard demands movable memory. Once SetClipboardData has taken the handle it belongs
    // to the system, so there is no GlobalFree.
    HGLOBAL hMemory = ::GlobalAlloc(GMEM_MOVEABLE, nSize);
    std::memcpy(::GlobalLock(hMemory), pszText, nSize);
    ::GlobalUnlock(hMemory);
    ::SetClipboardData(CF_TEXT, hMemory);
    ::CloseClipboard();
}

// A key pressed in the list with Ctrl held, as the keyboard would.
void CtrlKeyInList(HWND hList, WORD wKey) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE saved[256];
    // The state from before is put back at the end, or Ctrl would count as held in later tests.
    std::memcpy(saved, keys, sizeof(saved));
    // The high bit marks a key as down. Setting the thread's key table is enough for a window that
    // asks GetKeyState during the message.
    keys[VK_CONTROL] = 0x80;
    keys[VK_LCONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageA(hList, WM_KEYDOWN, wKey, 1);
    ::SendMessageA(hList, WM_KEYUP, wKey, 0xC0000001);
    ::SetKeyboardState(saved);
}

TEST_F(TrellowDlgTest, CtrlCCopiesTheSelectedRowsWithAHeader) {
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\first.exe", 100), CProcessInfo("C:\\Apps\\with, comma.exe", 200),
         CProcessInfo("C:\\Apps\\third.exe", 300), CProcessInfo("C:\\Apps\\fourth.exe", 400)});
    ASSERT_TRUE(Poll());
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    LVITEMA item = {};
    // With the mask set and the state left at 0, the message to item -1 clears the selection of
    // every row before the three are chosen.
    item.stateMask = LVIS_SELECTED;
    ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    for (const int nRow : {0, 2, 3}) {
        ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow),
                       reinterpret_cast<LPARAM>(&item));
    }
    ASSERT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{0, 2, 3}));

    // A known text beforehand shows that the key really replaced it.
    SetClipboardText("before");
    CtrlKeyInList(hList, 'C');
    // Cells are parted by tabs, and the empty End leaves a tab at the end of a line. PID 200 was
    // not selected and is left out.
    EXPECT_EQ(ClipboardText(),
              "PID\tProcess\tStart\tEnd\r\n"
              "100\tC:\\Apps\\first.exe\t2008/11/19 14:05:09\t\r\n"
              "300\tC:\\Apps\\third.exe\t2008/11/19 14:05:09\t\r\n"
              "400\tC:\\Apps\\fourth.exe\t2008/11/19 14:05:09\t\r\n");

    // C without Ctrl is not a copy.
    SetClipboardText("kept");
    ::SendMessageA(hList, WM_KEYDOWN, 'C', 1);
    EXPECT_EQ(ClipboardText(), "kept");
}

// The list's own place of a cell, in its client area.
POINT CellPoint(HWND hList, int nRow, int nColumn) {
    RECT rc = {};
    // The message reads its question from the rectangle: the column from top, the wanted part from
    // left. It then overwrites both with the answer.
    rc.top = nColumn;
    rc.left = LVIR_BOUNDS;
    ::SendMessageA(hList, LVM_GETSUBITEMRECT, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(&rc));
    // Four pixels inside the cell's left edge and halfway down it.
    return POINT{rc.left + 4, (rc.top + rc.bottom) / 2};
}

// Takes the row's place in the list, while the dialog's SelectedRows() speaks in the history's
// indices.
bool IsRowSelected(HWND hList, int nRow) {
    return (::SendMessageA(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(nRow), LVIS_SELECTED) &
            LVIS_SELECTED) != 0;
}

// The PIDs of the rows the list shows, top to bottom, as it shows them.
std::vector<std::string> ListPids(const CTrellowDlg& dlg) {
    std::vector<std::string> vecPids;
    for (int nRow = 0; nRow < dlg.m_listHistory.GetItemCount(); ++nRow) {
        // Read through GetItemText like Cell, so the order is the one after filter and sort.
        vecPids.push_back(dlg.m_listHistory.GetItemText(nRow, 0));
    }
    return vecPids;
}

// A click on a column's header, as the list tells it.
void ClickHeader(HWND hDlg, HWND hList, int nColumn) {
    NMLISTVIEW notify = {};
    notify.hdr.hwndFrom = hList;
    notify.hdr.idFrom = IDC_HISTORY;
    notify.hdr.code = LVN_COLUMNCLICK;
    // A click on a header belongs to no row, which the list tells by -1.
    notify.iItem = -1;
    notify.iSubItem = nColumn;
    ::SendMessageA(hDlg, WM_NOTIFY, IDC_HISTORY, reinterpret_cast<LPARAM>(&notify));
}

// The sort arrow of a header item: 1 up, -1 down, 0 none.
int SortArrow(HWND hList, int nColumn) {
    // The arrow is a format bit of the header's item, so the header is asked and not the list.
    HWND hHeader = reinterpret_cast<HWND>(::SendMessageA(hList, LVM_GETHEADER, 0, 0));
    HDITEMA item = {};
    item.mask = HDI_FORMAT;
    ::SendMessageA(hHeader, HDM_GETITEMA, static_cast<WPARAM>(nColumn),
                   reinterpret_cast<LPARAM>(&item));
    return (item.fmt & HDF_SORTUP) != 0 ? 1 : (item.fmt & HDF_SORTDOWN) != 0 ? -1 : 0;
}

class TrellowDlgFindTest : public TrellowDlgTest {
protected:
    void SetUp() override {
        // The base opens the dialog with two processes served, but does not poll. The three below
        // replace them in time, so PIDs 100, 200 and 300 become history rows 0, 1 and 2.
        TrellowDlgTest::SetUp();
        m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100),
                                 CProcessInfo("C:\\Apps\\with, comma.exe", 200),
                                 CProcessInfo("C:\\Apps\\third.exe", 300)});
        ASSERT_TRUE(Poll());
        m_hList = m_pDlg->m_listHistory.m_hWnd;
    }
    void OpenFindBar() {
        CtrlKeyInList(m_hList, 'F');
        // Looked at right after the key was sent. A failure leaves this helper, not the test.
        ASSERT_TRUE(m_pDlg->FindBar().IsShown());
    }
    // Typed into the bar's text: the edit tells the dialog of the change.
    void Type(const char* pszText) {
        ::SetWindowTextA(::GetDlgItem(m_hDlg, IDC_FIND_TEXT), pszText);
    }
    std::string BarText(int nId) const { return WindowText(::GetDlgItem(m_hDlg, nId)); }
    // IsWindowVisible counts the parents too, so this also needs the dialog to be shown.
    bool IsVisible(int nId) const { return ::IsWindowVisible(::GetDlgItem(m_hDlg, nId)) != 0; }

    HWND m_hList = nullptr;
};

TEST_F(TrellowDlgFindTest, CtrlFOpensTheBarWhoseFilterNarrowsTheRows) {
    EXPECT_FALSE(IsVisible(IDC_FIND_TEXT));
    // Taken while the bar is closed, to show below that opening it shortens the list.
    const RECT rcList = ClientRectOf(m_hDlg, IDC_HISTORY);
    OpenFindBar();
    EXPECT_TRUE(IsVisible(IDC_FIND_TEXT));
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(m_hDlg, IDC_FIND_TEXT));
    EXPECT_EQ(BarText(IDC_FIND_RUNNING), "&Running only");
    // The bar takes its room from the list, under it.
    const RECT rcShorter = ClientRectOf(m_hDlg, IDC_HISTORY);
    EXPECT_LT(rcShorter.bottom, rcList.bottom);
    EXPECT_GE(ClientRectOf(m_hDlg, IDC_FIND_TEXT).top, rcShorter.bottom);

    struct SCase {
        const char* pszFilter;
        std::vector<std::string> vecPids;
        const char* pszCount;
    };
    // In turn: a plain word whatever its case, a comparison of numbers, and two terms that both
    // have to hold, the minus turning one round. The empty filter shows all rows and no count.
    for (const SCase& test : {
             SCase{"THIRD", {"300"}, "1 of 3 rows"},
             SCase{"pid:>150", {"200", "300"}, "2 of 3 rows"},
             SCase{"-comma exe:apps", {"100", "300"}, "2 of 3 rows"},
             SCase{"", {"100", "200", "300"}, ""},
         }) {
        // The rows are compared with no poll in between, so typing alone has to refilter them.
        Type(test.pszFilter);
        EXPECT_EQ(ListPids(*m_pDlg), test.vecPids) << test.pszFilter;
        EXPECT_EQ(BarText(IDC_FIND_COUNT), test.pszCount) << test.pszFilter;
    }

    // Running only, and rows that come and end while the bar filters.
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\first.exe", 100),
                             CProcessInfo("C:\\Apps\\third.exe", 300),
                             CProcessInfo("C:\\Apps\\fourth.exe", 400)});
    ::SendMessageA(::GetDlgItem(m_hDlg, IDC_FIND_RUNNING), BM_CLICK, 0, 0);
    // The history now has four rows: 100, 200, 300 and 400. PID 200 is no longer served and has
    // ended, so "Running only" leaves three.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"100", "300", "400"}));
    EXPECT_EQ(BarText(IDC_FIND_COUNT), "3 of 4 rows");
    // The cells are the history's, whatever the row's place.
    EXPECT_EQ(Cell(2, 1), "C:\\Apps\\fourth.exe");
    EXPECT_EQ(Cell(2, 2), "2008/11/19 14:05:09");
}

TEST_F(TrellowDlgFindTest, ABadTermShowsWhereAndKeepsTheLastGoodFiltersRows) {
    OpenFindBar();
    Type("third");
    EXPECT_FALSE(IsVisible(IDC_FIND_ERROR));
    Type("third usr:x");
    EXPECT_TRUE(IsVisible(IDC_FIND_ERROR));
    // Characters count from 1: "third" takes 1 to 5, the space is 6 and "usr" starts at 7. A find
    // at position 0 tests just the beginning, leaving the wording after it free.
    EXPECT_EQ(BarText(IDC_FIND_ERROR).rfind("at character 7: ", 0), 0u) << BarText(IDC_FIND_ERROR);
    // The bad text also begins with "third", but the rows stay those of the last filter that could
    // be read.
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"300"}));
    Type("first");
    EXPECT_FALSE(IsVisible(IDC_FIND_ERROR));
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"100"}));
}

TEST_F(TrellowDlgFindTest, EscInTheBarClosesItAndEveryRowShowsAgain) {
    OpenFindBar();
    Type("third");
    ASSERT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"300"}));
    // As the message loop hands the key to the dialog manager.
    MSG msg = {};
    // Addressed to the edit, since what Esc does depends on where the focus is.
    msg.hwnd = ::GetDlgItem(m_hDlg, IDC_FIND_TEXT);
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_ESCAPE;
    msg.lParam = 1;
    // The dialog manager turns Esc into the cancel command, the same one that closes the window
    // elsewhere. The dialog has to let the bar take it first.
    EXPECT_TRUE(::IsDialogMessageA(m_hDlg, &msg));
    ASSERT_TRUE(::IsWindow(m_hDlg)) << "the window stays open";
    EXPECT_FALSE(m_pDlg->FindBar().IsShown());
    EXPECT_FALSE(IsVisible(IDC_FIND_TEXT));
    EXPECT_EQ(::GetFocus(), m_hList);
    // The filter goes with the bar; left in force, it would hide rows with nothing on screen to
    // tell why.
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"100", "200", "300"}));
    // Esc elsewhere still closes the window.
    msg.hwnd = m_hList;
    ::IsDialogMessageA(m_hDlg, &msg);
    // The same message, now from the list, closes the dialog.
    EXPECT_FALSE(::IsWindow(m_hDlg));
    // The window is already gone; this drops the object that stood for it. TearDown's own reset
    // then finds an empty pointer.
    m_pDlg.reset();
}

TEST_F(TrellowDlgFindTest, AHeaderClickSortsASecondReversesAThirdRestores) {
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\a.exe", 10),
                             CProcessInfo("C:\\Apps\\B.exe", 9),
                             CProcessInfo("C:\\Apps\\c.exe", 1000)});
    ASSERT_TRUE(Poll());
    // The first three PIDs are no longer served and end at this poll, all at the same time. Their
    // rows stay ahead of the new ones.
    ASSERT_EQ(ListPids(*m_pDlg),
              (std::vector<std::string>{"100", "200", "300", "10", "9", "1000"}));
    struct SStep {
        int nColumn;
        std::vector<std::string> vecPids;
        int nArrow;
    };
    // The steps build on each other: three clicks on PID go up, down and back to the recorded
    // order, then a click on another column starts upward again. As text, "1000" would sort before
    // "9".
    for (const SStep& step : {
             // Numbers as numbers.
             SStep{0, {"9", "10", "100", "200", "300", "1000"}, 1},
             SStep{0, {"1000", "300", "200", "100", "10", "9"}, -1},
             SStep{0, {"100", "200", "300", "10", "9", "1000"}, 0},
             // Names ignoring case; the ended rows' End (the same time, so
             // in the order recorded) before the running ones' empty one.
             SStep{1, {"10", "9", "1000", "100", "300", "200"}, 1},
             SStep{3, {"100", "200", "300", "10", "9", "1000"}, 1},
         }) {
        ClickHeader(m_hDlg, m_hList, step.nColumn);
        EXPECT_EQ(ListPids(*m_pDlg), step.vecPids) << step.nColumn;
        EXPECT_EQ(SortArrow(m_hList, step.nColumn), step.nArrow) << step.nColumn;
    }
    // The last click was on End, so Process has to have lost its arrow.
    EXPECT_EQ(SortArrow(m_hList, 1), 0) << "one arrow at a time";
}

TEST_F(TrellowDlgFindTest, ANewRowLandsInPlaceAndTheSelectionStaysWithItsRow) {
    ClickHeader(m_hDlg, m_hList, 0);
    ClickHeader(m_hDlg, m_hList, 0);
    // The second click turned the order round, so PID 250 will have to land between 300 and 200.
    ASSERT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"300", "200", "100"}));
    // SelectRow counts in the history, where PID 200 is row 1. In this order it also happens to be
    // row 1 of the list, until the new row comes.
    m_pDlg->SelectRow(1);  // the history's row of PID 200
    ASSERT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{1}));
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\first.exe", 100), CProcessInfo("C:\\Apps\\with, comma.exe", 200),
         CProcessInfo("C:\\Apps\\third.exe", 300), CProcessInfo("C:\\Apps\\new.exe", 250)});
    ASSERT_TRUE(Poll());
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"300", "250", "200", "100"}));
    // PID 250 is added at the history's end, as row 3, so PID 200 keeps index 1 there.
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{1}));
    // In the list it moved from place 1 to place 2. A virtual list keeps its selection by place,
    // so the dialog has to move the mark along; otherwise PID 250 would now be selected.
    EXPECT_TRUE(IsRowSelected(m_hList, 2));
    EXPECT_FALSE(IsRowSelected(m_hList, 1));
}

TEST_F(TrellowDlgFindTest, TheRowLimitDropsRowsWhileTheBarFilters) {
    // Set with three rows in the history, so nothing is dropped until the next poll.
    m_pDlg->Controller().Tracker().LimitRows(4);
    OpenFindBar();
    Type("exe:apps -comma");
    ASSERT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"100", "300"}));
    m_pDlg->SelectRow(2);  // the history's row of PID 300
    // 100 and 200 end; four new rows come: the two ended rows go.
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\third.exe", 300), CProcessInfo("C:\\Apps\\d.exe", 400),
         CProcessInfo("C:\\Other\\e.exe", 500), CProcessInfo("C:\\Apps\\f.exe", 600)});
    ASSERT_TRUE(Poll());
    // Three rows and three new ones make six, two over the limit. The ended 100 and 200 go, which
    // leaves 300, 400, 500 and 600.
    ASSERT_EQ(m_pDlg->History().Count(), 4);
    // PID 500 lies outside "Apps" and fails the filter, though it counts among the four rows.
    EXPECT_EQ(ListPids(*m_pDlg), (std::vector<std::string>{"300", "400", "600"}));
    EXPECT_EQ(WindowText(::GetDlgItem(m_hDlg, IDC_FIND_COUNT)), "3 of 4 rows");
    // Before, PID 100 stood above it and it was at place 1.
    EXPECT_TRUE(IsRowSelected(m_hList, 0)) << "PID 300 moved up and stayed selected";
    EXPECT_FALSE(IsRowSelected(m_hList, 1));
    ASSERT_EQ(m_pDlg->SelectedRows().size(), 1u);
    // Asked by PID, because dropping two rows moved it from index 2 to 0 in the history.
    EXPECT_EQ(m_pDlg->History().ProcessId(m_pDlg->SelectedRows()[0]), 300u);
}

TEST_F(TrellowDlgTest, AClickOnAnyCellSelectsTheWholeRow) {
    ASSERT_TRUE(Poll());
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    // Without this style a click beside the first column would select nothing.
    EXPECT_NE(::SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, 0);
    // The Start cell of the second row, away from its PID.
    const POINT pt = CellPoint(hList, 1, 2);
    LVHITTESTINFO hit = {};
    hit.pt = pt;
    // The hit test returns the row found at the point, so this also confirms that the point lies
    // in row 1.
    EXPECT_EQ(::SendMessageA(hList, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_NE(hit.flags & LVHT_ONITEM, 0u);

    ::PostMessageA(hList, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    ::PostMessageA(hList, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    // Both mouse messages were posted, not sent: a list waits for the button's release inside its
    // handling of the press, and finds it in the queue.
    EXPECT_TRUE(PumpUntil([&] { return IsRowSelected(hList, 1); }, 5000));
    EXPECT_FALSE(IsRowSelected(hList, 0));
}

// F1 in the list (which has the focus from the start), and the system's
// request for help that F1 makes where another control has it.
TEST_F(TrellowDlgTest, F1OpensTheAboutBox) {
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    ::SetFocus(hList);
    // What F1 leads to in a control that does not handle the key itself: the system sends WM_HELP
    // with the control described here.
    HELPINFO help = {};
    help.cbSize = sizeof(help);
    help.iContextType = HELPINFO_WINDOW;
    help.iCtrlId = IDC_SAVE;
    help.hItemHandle = ::GetDlgItem(m_hDlg, IDC_SAVE);
    // First the key, then the request for help; both have to end in the same box.
    for (const bool bKey : {true, false}) {
        // Cleared for each round, or the second would pass on the title the first one left.
        g_about = SAboutSeen();
        g_about.hMain = m_hDlg;
        const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 20, &CloseAboutBox);
        ASSERT_NE(nTimer, 0u);
        if (bKey) {
            // A key as the keyboard gives it, through the message loop.
            ::PostMessageA(hList, WM_KEYDOWN, VK_F1, 1);
            ::PostMessageA(hList, WM_KEYUP, VK_F1, 0xC0000001);
        } else {
            ::SendMessageA(m_hDlg, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        // Posted, the key is handled while this pumps, and the box opens and closes inside it. The
        // sent request returns after the box has closed, so the title is already there.
        EXPECT_TRUE(PumpUntil([] { return !g_about.strTitle.empty(); }, 5000)) << bKey;
        // Left running, it would close the next test's window.
        ::KillTimer(nullptr, nTimer);
        EXPECT_EQ(g_about.strTitle, "About Trellow") << bKey;
        EXPECT_TRUE(g_about.bMainDisabled) << "the box runs modally over the main window";
    }
}

TEST_F(TrellowDlgTest, AWindowKeptOnALargerDesktopOpensWithinTheWorkArea) {
    const RECT rcWork = WorkArea(m_hDlg);
    // Closed before the settings are saved, as its own would replace them.
    m_pDlg.reset();
    SWindowSettings settings;
    settings.bHasPlace = true;
    // Wider and taller than the work area, its title bar above it.
    settings.rcWindow = {rcWork.left + 200, rcWork.top - 120, rcWork.right + 900,
                         rcWork.bottom + 700};
    settings.nDpi = 96;
    ASSERT_TRUE(settings.Save(TestSettingsKey()));
    OpenDialog();
    const RECT rcWindow = WindowRect(m_hDlg);
    // The kept window is 900 - 200 = 700 pixels wider than the work area and 820 taller, so it is
    // cut to exactly the area on all four sides.
    EXPECT_EQ(rcWindow.left, rcWork.left);
    EXPECT_EQ(rcWindow.top, rcWork.top) << "the title bar in view";
    EXPECT_EQ(rcWindow.right, rcWork.right);
    EXPECT_EQ(rcWindow.bottom, rcWork.bottom);
}

// The width a detail column takes by itself for a text: the text's and
// about a base unit on either side.
int OwnWidth(HWND hDlg, HWND hList, const char* pszText) {
    // Four units across make one base unit. At a base of 6 the column is the text's width plus 12
    // pixels.
    RECT rcBase = {0, 0, 4, 8};
    ::MapDialogRect(hDlg, &rcBase);
    return static_cast<int>(
               ::SendMessageA(hList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(pszText))) +
           2 * rcBase.right;
}

TEST_F(TrellowDlgTest, DetailColumnsAreAsWideAsWhatTheyHold) {
    ASSERT_TRUE(Poll());
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    // All are shown, so that the reopening below can tell the one given a width from those left to
    // themselves.
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        m_pDlg->ShowDetailColumn(nDetail, true);
    }
    const int nCommandColumn = 4 + kDetailCommandLine;
    // No command line known: as wide as its heading.
    EXPECT_EQ(m_pDlg->ColumnWidths()[nCommandColumn], OwnWidth(m_hDlg, hList, "Command line"));
    // No row has ended, so this width comes from a sample text kept ready and not from a cell.
    EXPECT_EQ(m_pDlg->ColumnWidths()[4 + kDetailExit], OwnWidth(m_hDlg, hList, "exit -1073741819"));
    // A new row's command line widens it, up to its cap.
    SProcessDetails details;
    details.bHasArgs = true;
    // Arguments are kept one after the other, each ended by a null. The length is given because
    // the text holds nulls: 17 + 1 for the path and 5 + 1 for "--all" make 24.
    details.strArgs = std::string("C:\\Tools\\tool.exe\0--all\0", 24);
    m_source.m_mapDetails[300] = details;
    details.strArgs = std::string(2000, 'x') + '\0';
    m_source.m_mapDetails[400] = details;
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\first.exe", 100), CProcessInfo("C:\\Tools\\tool.exe", 300)});
    ASSERT_TRUE(Poll());
    // The column fits the text as shown, quotes included, not the stored bytes.
    EXPECT_EQ(m_pDlg->ColumnWidths()[nCommandColumn],
              OwnWidth(m_hDlg, hList, "'C:\\Tools\\tool.exe' --all"));
    m_source.ServeProcesses(
        {CProcessInfo("C:\\Apps\\first.exe", 100), CProcessInfo("C:\\Tools\\long.exe", 400)});
    ASSERT_TRUE(Poll());
    // The column's default width is also the most it takes by itself; 2000 characters would need
    // far more.
    const int nCap = m_pDlg->DefaultColumnWidths()[static_cast<size_t>(nCommandColumn)];
    EXPECT_EQ(m_pDlg->ColumnWidths()[nCommandColumn], nCap);

    // Given a width, it keeps it, at the next opening too; the others take
    // their own again.
    ::SendMessageA(hList, LVM_SETCOLUMNWIDTH, nCommandColumn, MAKELPARAM(150, 0));
    // The new dialog starts with an empty history, so a column without a width of its own falls
    // back to its heading.
    OpenDialog();
    EXPECT_EQ(m_pDlg->ColumnWidths()[nCommandColumn], 150);
    EXPECT_EQ(m_pDlg->ColumnWidths()[4 + kDetailUser],
              OwnWidth(m_hDlg, m_pDlg->m_listHistory.m_hWnd, "User"));
    // Long enough to widen the column if it were still free to follow its contents.
    details.strArgs = std::string(300, 'y') + '\0';
    m_source.m_mapDetails[500] = details;
    m_source.ServeProcesses({CProcessInfo("C:\\Tools\\other.exe", 500)});
    ASSERT_TRUE(Poll());
    EXPECT_EQ(m_pDlg->ColumnWidths()[nCommandColumn], 150) << "not widened past the user's width";
}

// Command lines are kept in UTF-8, the list's other texts in the ANSI code
// page: each cell shows its characters.
TEST_F(TrellowDlgTest, ACommandLineShowsItsCharactersBeyondAscii) {
    // The user's name below holds the byte e9, which is an accented e in code page 1252 but may be
    // something else in another.
    if (::GetACP() != 1252) {
        GTEST_SKIP() << "the test's characters need the Western code page, not " << ::GetACP();
    }
    SProcessDetails details;
    details.bHasArgs = true;
    // Five bytes of text, the last two being one character in UTF-8, and the null that ends the
    // argument.
    details.strArgs = std::string("caf\xc3\xa9\0", 6);
    details.bHasUser = true;
    details.strUserName = "PC\\Ren\xe9";  // as LookupAccountSidA gives it
    m_source.m_mapDetails[100] = details;
    ASSERT_TRUE(Poll());
    m_pDlg->ShowDetailColumn(kDetailCommandLine, true);
    m_pDlg->ShowDetailColumn(kDetailUser, true);
    HWND hList = m_pDlg->m_listHistory.m_hWnd;
    // Asked with the wide message, so the result shows the real characters and not bytes that have
    // gone through the code page again.
    auto WideCell = [&](int nColumn) {
        wchar_t szText[256] = {};
        LVITEMW item = {};
        item.iSubItem = nColumn;
        item.pszText = szText;
        item.cchTextMax = 256;
        ::SendMessageW(hList, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
        return std::wstring(item.pszText);
    };
    // Two bytes in one source and one byte in the other have to arrive as the same character.
    EXPECT_EQ(WideCell(4 + kDetailCommandLine), L"'caf\u00e9'");
    EXPECT_EQ(WideCell(4 + kDetailUser), L"PC\\Ren\u00e9");
}

TEST_F(TrellowDlgTest, AfterTheFirstPollTheWindowWidensToTheCommandLinesShown) {
    // Closed first, since the closing window would write over the settings prepared here.
    m_pDlg.reset();
    SWindowSettings settings;  // no place kept, the Command line column shown
    settings.bHasDetailColumns = true;
    // One bit for each detail column, at the column's index.
    settings.dwDetailColumns = 1u << kDetailCommandLine;
    ASSERT_TRUE(settings.Save(TestSettingsKey()));
    SProcessDetails details;
    details.bHasArgs = true;
    details.strArgs = std::string(20, 'x') + '\0';
    // In place before the dialog opens, but the list is empty until the first poll, so the window
    // opens at the heading's width.
    m_source.m_mapDetails[100] = details;
    OpenDialog();
    ASSERT_TRUE(m_pDlg->IsDetailColumnShown(kDetailCommandLine));
    const RECT rcBefore = WindowRect(m_hDlg);
    ASSERT_TRUE(Poll());
    const RECT rcAfter = WindowRect(m_hDlg);
    // The first poll brought the command line, and the window grew with its column, as no place
    // was kept for it.
    EXPECT_GT(rcAfter.right - rcAfter.left, rcBefore.right - rcBefore.left);
    EXPECT_LE(rcAfter.right, WorkArea(m_hDlg).right);

    // Later polls widen the column, and leave the window's size to the user.
    const int nCommandColumn = 4 + kDetailCommandLine;
    // Read after the first poll, so that a further widening can be told from that one.
    const int nWidthBefore = m_pDlg->ColumnWidths()[nCommandColumn];
    details.strArgs = std::string(300, 'y') + '\0';
    m_source.m_mapDetails[200] = details;
    // A new row with a longer command line comes with the second poll.
    m_source.ServeProcesses({CProcessInfo("C:\\Apps\\other.exe", 200)});
    ASSERT_TRUE(Poll());
    EXPECT_GT(m_pDlg->ColumnWidths()[nCommandColumn], nWidthBefore);
    EXPECT_TRUE(SameRect(WindowRect(m_hDlg), rcAfter));
}

// The whole chain on the real machine: the thread timer's events through
// the message loop, the real process list, the list control.
TEST(TrellowDlgLiveTest, RowsAppearAfterAPollOfTheRealProcessList) {
    InitCommonControlClasses();
    CWin32ThreadTimer backend;
    // Set before the dialog is made, since opening it starts a timer on whatever backend is in
    // force.
    CWinTimer::UseThreadTimer(&backend);
    {
        // The inner block ends the dialog, and so its timer and the writing of its settings,
        // before the backend is taken away and the key deleted.
        CTrellowDlg dlg;
        dlg.SetSettingsKey(TestSettingsKey());
        ASSERT_TRUE(dlg.Create());
        const std::string strSelf = std::to_string(::GetCurrentProcessId());
        int nSelfRow = -1;
        // Pumping messages is what drives the polls here. The condition looks through the rows
        // again until this process turns up or the time is over.
        const bool bFound = PumpUntil([&] {
            for (int nRow = 0; nRow < dlg.m_listHistory.GetItemCount(); ++nRow) {
                if (dlg.m_listHistory.GetItemText(nRow, 0) == strSelf) {
                    nSelfRow = nRow;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(bFound) << "this test's own process is listed";
        // Paths may differ in case between the two sources, so they are compared without it.
        EXPECT_EQ(
            ::lstrcmpiA(dlg.m_listHistory.GetItemText(nSelfRow, 1).c_str(), ModulePath().c_str()),
            0)
            << dlg.m_listHistory.GetItemText(nSelfRow, 1);
        // The real clock runs here, so just the form of the time can be checked.
        EXPECT_TRUE(std::regex_match(dlg.m_listHistory.GetItemText(nSelfRow, 2),
                                     std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
        EXPECT_EQ(dlg.m_listHistory.GetItemText(nSelfRow, 3), "");
    }
    CWinTimer::UseThreadTimer(nullptr);
    DeleteTestSettings();
}

// A child's command line, read from the real system at its row's start,
// reaches the row's details and the file saved with them.
TEST(TrellowDlgLiveTest, AChildsCommandLineIsSavedWithTheDetails) {
    InitCommonControlClasses();
    CWin32ThreadTimer backend;
    CWinTimer::UseThreadTimer(&backend);
    {
        const std::string strChild = FolderOf(ModulePath()) + "\\trellow_test_child.exe";
        // Started before the dialog opens and ended by its own scope, so it is running when the
        // first poll comes. The quoted part has to arrive as one argument.
        CChildProcess child(strChild, "alpha \"two words\" caf\xc3\xa9");
        ASSERT_TRUE(child.m_bStarted);
        // Declared ahead of the dialog, so that both outlive it.
        CFakeSaveUi saveUi;
        CScratchDir scratch;
        CTrellowDlg dlg;
        dlg.SetSaveUi(saveUi);
        dlg.SetSettingsKey(TestSettingsKey());
        ASSERT_TRUE(dlg.Create());
        const std::string strId = std::to_string(child.m_info.dwProcessId);
        int nRow = -1;
        ASSERT_TRUE(PumpUntil([&] {
            for (int nAt = 0; nAt < dlg.m_listHistory.GetItemCount(); ++nAt) {
                if (dlg.m_listHistory.GetItemText(nAt, 0) == strId) {
                    nRow = nAt;
                    return true;
                }
            }
            return false;
        })) << "the child is listed";
        SRowDetails row;
        // The list is neither sorted nor filtered, so the row's place in it is also its index in
        // the details.
        ASSERT_TRUE(dlg.Details().Row(nRow, row));
        ASSERT_TRUE(row.bHasArgs);
        // Four arguments, the program's path first, each ended by a null; the quotes of the
        // command line are gone.
        EXPECT_EQ(row.strArgs, std::string(strChild + '\0' + "alpha" + '\0' + "two words" + '\0' +
                                           "caf\xc3\xa9" + '\0'));

        saveUi.m_strPath = scratch.Path("details.csv");
        saveUi.m_bWithDetails = true;
        ::SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_SAVE, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, IDC_SAVE)));
        EXPECT_TRUE(saveUi.m_vecErrors.empty());
        const std::string strCsv = ReadFileBytes(saveUi.m_strPath);
        // With the line break ahead and the comma behind it, the number cannot be found inside a
        // longer PID or in another column.
        const std::string strLineStart = "\r\n" + strId + ",";
        const size_t nLine = strCsv.find(strLineStart);
        ASSERT_NE(nLine, std::string::npos) << strCsv;
        // The 2 steps over the line break that was part of the search; the line runs up to the
        // next break.
        const std::string strLine =
            strCsv.substr(nLine + 2, strCsv.find("\r\n", nLine + 2) - nLine - 2);
        // Matched from the end of the program's name on, as its folder differs between machines.
        // The file puts quotes round arguments with a space or with characters beyond ASCII, and
        // the comma shows that the field ends there.
        EXPECT_NE(strLine.find(".exe' alpha 'two words' 'caf\xc3\xa9',"), std::string::npos)
            << strLine;
    }
    CWinTimer::UseThreadTimer(nullptr);
    DeleteTestSettings();
}

}  // namespace
