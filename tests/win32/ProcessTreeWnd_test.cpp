// The main window's row menu, its keys, a row's tooltip, "Go to parent" and
// the Process tree window, driven with messages over a fake process source.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/History.h"
#include "app/win32/ProcessTreeWnd.h"
#include "app/win32/TrellowDlg.h"
#include "res/Resource.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "util/TimeStamp.h"
#include "Win32TestSupport.h"

namespace {

CTimeStamp FixedClock() {
    return CTimeStamp(2008, 11, 19, 14, 5, 9, 42);
}

// A served process with the parent it names.
struct SServed {
    uint32_t dwPid;
    const char* pszName;
    uint32_t dwParent;  // 0: none known
};

// A key pressed in a list, with Ctrl held or not, as the keyboard would.
void KeyInList(HWND hList, WORD wKey, bool bControl) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE saved[256];
    std::memcpy(saved, keys, sizeof(saved));
    keys[VK_CONTROL] = bControl ? 0x80 : 0;
    keys[VK_LCONTROL] = bControl ? 0x80 : 0;
    ::SetKeyboardState(keys);
    ::SendMessageA(hList, WM_KEYDOWN, wKey, 1);
    ::SendMessageA(hList, WM_KEYUP, wKey, 0xC0000001);
    ::SetKeyboardState(saved);
}

// The text a list shows in a cell, asked of the control (a virtual list's
// texts come from its window's answer).
std::string ShownCell(HWND hList, int nItem, int nColumn) {
    char szText[512] = {};
    LVITEMA item = {};
    item.iSubItem = nColumn;
    item.pszText = szText;
    item.cchTextMax = sizeof(szText);
    ::SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem),
                   reinterpret_cast<LPARAM>(&item));
    return item.pszText != nullptr ? std::string(item.pszText) : std::string();
}

void SelectOnly(HWND hList, int nItem) {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem),
                   reinterpret_cast<LPARAM>(&item));
}

class ProcessTreeWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitCommonControlClasses(); }

    void SetUp() override {
        CTimeStamp::SetClock(&FixedClock);
        CWinTimer::UseThreadTimer(&m_timer);
    }
    void TearDown() override {
        m_pDlg.reset();
        CWinTimer::UseThreadTimer(nullptr);
        CTimeStamp::SetClock(nullptr);
    }

    // The window after one poll of these processes.
    void OpenWith(const std::vector<SServed>& vecServed) {
        std::vector<CProcessInfo> vecProcesses;
        for (const SServed& served : vecServed) {
            vecProcesses.emplace_back(served.pszName, served.dwPid);
            if (served.dwParent != 0) {
                SProcessDetails details;
                details.bHasParent = true;
                details.dwParentId = served.dwParent;
                m_source.m_mapDetails[served.dwPid] = details;
            }
        }
        m_source.ServeProcesses(vecProcesses);
        m_pDlg = std::make_unique<CTrellowDlg>(m_source);
        m_pDlg->SetSaveUi(m_saveUi);
        m_pDlg->SetSettingsKey("");
        ASSERT_TRUE(m_pDlg->Create());
        m_hDlg = m_pDlg->m_hWnd;
        m_hList = m_pDlg->m_listHistory.m_hWnd;
        ASSERT_TRUE(m_timer.Fire(m_pDlg->Controller().m_nTimerId));
        ASSERT_EQ(m_pDlg->m_listHistory.GetItemCount(), static_cast<int>(vecServed.size()));
    }

    // A right click on the list's rows, below its header; the menu's items
    // (a separator as "-", a grayed item with "(off)") and the command the
    // tracker chose.
    std::vector<std::string> RowMenu(UINT nChoice) {
        std::vector<std::string> vecItems;
        m_pDlg->SetMenuTracker([&](HMENU hMenu, POINT) -> UINT {
            for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
                char szItem[64] = {};
                ::GetMenuStringA(hMenu, static_cast<UINT>(i), szItem, sizeof(szItem),
                                 MF_BYPOSITION);
                const UINT nState = ::GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION);
                vecItems.push_back((nState & MF_SEPARATOR) != 0 ? std::string("-")
                                   : (nState & MF_GRAYED) != 0  ? std::string(szItem) + " (off)"
                                                                : std::string(szItem));
            }
            return nChoice;
        });
        RECT rcList;
        ::GetWindowRect(m_hList, &rcList);
        ::SendMessageA(m_hDlg, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hList),
                       MAKELPARAM(rcList.left + 20, rcList.bottom - 10));
        return vecItems;
    }

    std::string ToolTip(int nRow) {
        char szTip[1024] = "cell text";
        NMLVGETINFOTIPA tip = {};
        tip.hdr.hwndFrom = m_hList;
        tip.hdr.idFrom = IDC_HISTORY;
        tip.hdr.code = LVN_GETINFOTIPA;
        tip.pszText = szTip;
        tip.cchTextMax = sizeof(szTip);
        tip.iItem = nRow;
        ::SendMessageA(m_hDlg, WM_NOTIFY, IDC_HISTORY, reinterpret_cast<LPARAM>(&tip));
        return szTip;
    }

    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    std::unique_ptr<CTrellowDlg> m_pDlg;
    HWND m_hDlg = nullptr;
    HWND m_hList = nullptr;
};

// A family: 10 with children 20 and 40, 20 with child 30; 50 names a parent
// that was never recorded.
const std::vector<SServed> kFamily = {
    {10, "C:\\a.exe", 0},  {20, "C:\\b.exe", 10}, {30, "C:\\c.exe", 20},
    {40, "C:\\d.exe", 10}, {50, "C:\\e.exe", 99},
};

TEST_F(ProcessTreeWndTest, CtrlTShowsEachProcessUnderItsParent) {
    OpenWith(kFamily);
    EXPECT_EQ(m_pDlg->TreeWnd(), nullptr);
    KeyInList(m_hList, 'T', true);
    CProcessTreeWnd* pTree = m_pDlg->TreeWnd();
    ASSERT_NE(pTree, nullptr);
    EXPECT_TRUE(::IsWindowVisible(pTree->m_hWnd));
    EXPECT_EQ(::GetWindow(pTree->m_hWnd, GW_OWNER), m_hDlg);

    // Every line as the list shows it: the branch mark and the name, the PID.
    const struct {
        const char* pszProcess;
        const char* pszPid;
        int nDepth;
    } kLines[] = {
        {"-  C:\\a.exe", "10", 0}, {"-  C:\\b.exe", "20", 1}, {"   C:\\c.exe", "30", 2},
        {"   C:\\d.exe", "40", 1}, {"   C:\\e.exe", "50", 0},
    };
    ASSERT_EQ(::SendMessageA(pTree->m_hList, LVM_GETITEMCOUNT, 0, 0), 5);
    for (int nLine = 0; nLine < 5; ++nLine) {
        EXPECT_EQ(ShownCell(pTree->m_hList, nLine, 0), kLines[nLine].pszProcess) << nLine;
        EXPECT_EQ(ShownCell(pTree->m_hList, nLine, 1), kLines[nLine].pszPid) << nLine;
        EXPECT_EQ(pTree->Lines().Depth(nLine), kLines[nLine].nDepth) << nLine;
    }

    // Left closes 20's line, Left again goes to its parent's; Right opens it.
    SelectOnly(pTree->m_hList, 1);
    KeyInList(pTree->m_hList, VK_LEFT, false);
    ASSERT_EQ(::SendMessageA(pTree->m_hList, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(ShownCell(pTree->m_hList, 1, 0), "+  C:\\b.exe");
    EXPECT_EQ(ShownCell(pTree->m_hList, 2, 1), "40");
    KeyInList(pTree->m_hList, VK_LEFT, false);
    EXPECT_EQ(pTree->CurrentLine(), 0);
    SelectOnly(pTree->m_hList, 1);
    KeyInList(pTree->m_hList, VK_RIGHT, false);
    ASSERT_EQ(::SendMessageA(pTree->m_hList, LVM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_EQ(ShownCell(pTree->m_hList, 2, 1), "30");
}

TEST_F(ProcessTreeWndTest, ADoubleClickOrEnterInTheTreeSelectsTheRowInTheMainList) {
    OpenWith(kFamily);
    m_pDlg->OnProcessTree();
    CProcessTreeWnd* pTree = m_pDlg->TreeWnd();
    ASSERT_NE(pTree, nullptr);
    ::UpdateWindow(pTree->m_hWnd);

    // A double click on the line of 30 (the third).
    RECT rcItem = {LVIR_LABEL, 0, 0, 0};
    ASSERT_TRUE(
        ::SendMessageA(pTree->m_hList, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rcItem)));
    const LPARAM lPoint = MAKELPARAM(rcItem.left + 4, (rcItem.top + rcItem.bottom) / 2);
    ::SendMessageA(pTree->m_hList, WM_LBUTTONDOWN, MK_LBUTTON, lPoint);
    ::SendMessageA(pTree->m_hList, WM_LBUTTONUP, 0, lPoint);
    ::SendMessageA(pTree->m_hList, WM_LBUTTONDBLCLK, MK_LBUTTON, lPoint);
    ::SendMessageA(pTree->m_hList, WM_LBUTTONUP, 0, lPoint);
    EXPECT_EQ(pTree->CurrentLine(), 2);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{2}));

    // Enter on the line of 40: in the list, and as the dialog's default
    // command where a message loop gives the window its dialog keys.
    SelectOnly(pTree->m_hList, 3);
    KeyInList(pTree->m_hList, VK_RETURN, false);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{3}));
    SelectOnly(pTree->m_hList, 0);
    ::SendMessageA(pTree->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{0}));
    // Esc hides the window, in either way; the next Process tree shows it.
    KeyInList(pTree->m_hList, VK_ESCAPE, false);
    EXPECT_FALSE(::IsWindowVisible(pTree->m_hWnd));
    m_pDlg->OnProcessTree();
    ::SendMessageA(pTree->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(::IsWindowVisible(pTree->m_hWnd));
    m_pDlg->OnProcessTree();
    EXPECT_EQ(m_pDlg->TreeWnd(), pTree);
    EXPECT_TRUE(::IsWindowVisible(pTree->m_hWnd));
}

TEST_F(ProcessTreeWndTest, TheRowMenuOffersItsCommandsAndGoToParentSelectsTheParent) {
    OpenWith(kFamily);
    // Nothing selected: no copy, no parent.
    const std::vector<std::string> vecNone = RowMenu(0);
    EXPECT_EQ(vecNone, (std::vector<std::string>{"&Copy\tCtrl+C (off)", "Select &all\tCtrl+A",
                                                 "&Save...\tCtrl+S", "-",
                                                 "Process &tree...\tCtrl+T", "Go to &parent (off)",
                                                 "-", "&Open...\tCtrl+O", "&About Trellow..."}));

    // 30's parent is 20, whose parent is 10, which has none recorded.
    SelectOnly(m_hList, 2);
    const struct {
        int nSelected;
        bool bHasParent;
        int nAfter;
    } kSteps[] = {{2, true, 1}, {1, true, 0}, {0, false, 0}, {4, false, 4}};
    for (const auto& step : kSteps) {
        SelectOnly(m_hList, step.nSelected);
        const std::vector<std::string> vecItems = RowMenu(CTrellowDlg::kRowMenuParent);
        ASSERT_EQ(vecItems.size(), 9u);
        EXPECT_EQ(vecItems[0], "&Copy\tCtrl+C");
        EXPECT_EQ(vecItems[5], step.bHasParent ? "Go to &parent" : "Go to &parent (off)")
            << step.nSelected;
        EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{step.nAfter})) << step.nSelected;
    }

    // Select all, from the menu and with Ctrl+A.
    RowMenu(CTrellowDlg::kRowMenuSelectAll);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    SelectOnly(m_hList, 1);
    KeyInList(m_hList, 'A', true);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    // A without Ctrl selects nothing more.
    SelectOnly(m_hList, 1);
    KeyInList(m_hList, 'A', false);
    EXPECT_EQ(m_pDlg->SelectedRows(), (std::vector<int>{1}));

    // Save, from the menu and with Ctrl+S; the tree from the menu.
    m_saveUi.m_bChooses = false;  // asked, then given up
    RowMenu(CTrellowDlg::kRowMenuSave);
    EXPECT_EQ(m_saveUi.m_nAsked, 1);
    KeyInList(m_hList, 'S', true);
    EXPECT_EQ(m_saveUi.m_nAsked, 2);
    RowMenu(CTrellowDlg::kRowMenuTree);
    ASSERT_NE(m_pDlg->TreeWnd(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(m_pDlg->TreeWnd()->m_hWnd));
}

TEST_F(ProcessTreeWndTest, ARowsToolTipTellsWhatIsKnownOfItsProcess) {
    OpenWith({{10, "C:\\a.exe", 0}, {20, "C:\\b.exe", 10}});
    EXPECT_EQ(ToolTip(0),
              "C:\\a.exe\r\nStarted: 2008/11/19 14:05:09.042 (running before the recording "
              "began)");
    EXPECT_EQ(ToolTip(1),
              "C:\\b.exe\r\nParent PID: 10\r\nStarted: 2008/11/19 14:05:09.042 (running "
              "before the recording began)");
}

// A chain as long as a loop of forks can make: the tree holds it without
// going deeper on the stack, and its deepest process is chosen. Built over
// a history of its own: the main window's list takes long to fill under Wine.
TEST(ProcessTreeWndDeepTest, ADeepChainOpensToItsDeepestProcess) {
    InitCommonControlClasses();
    constexpr int kDepth = 30000;
    CHistory history;
    for (int nLevel = 0; nLevel < kDepth; ++nLevel) {
        SProcessDetails process;
        process.bHasParent = nLevel > 0;
        process.dwParentId = static_cast<uint32_t>(999 + nLevel);
        history.AddRow(static_cast<uint32_t>(1000 + nLevel), "C:\\fork.exe", process,
                       SClockMs{1000 + nLevel, 0}, false);
    }
    CProcessTreeWnd tree;
    ASSERT_TRUE(tree.Create());
    int nChosen = -1;
    tree.SetOnRowChosen([&](int nRow) { nChosen = nRow; });
    tree.Build(history);
    ASSERT_EQ(tree.Lines().LineCount(), kDepth);
    EXPECT_EQ(tree.Lines().Depth(kDepth - 1), kDepth - 1);

    // Closed at the top and opened all again.
    tree.CloseLine(0);
    EXPECT_EQ(::SendMessageA(tree.m_hList, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(ShownCell(tree.m_hList, 0, 0), "+  C:\\fork.exe");
    tree.OpenAllBelow(0);
    EXPECT_EQ(::SendMessageA(tree.m_hList, LVM_GETITEMCOUNT, 0, 0), kDepth);

    // The deepest line, shown (painted at its indent) and chosen.
    tree.SetCurrentLine(kDepth - 1);
    ::ShowWindow(tree.m_hWnd, SW_SHOW);
    ::UpdateWindow(tree.m_hWnd);
    EXPECT_EQ(ShownCell(tree.m_hList, kDepth - 1, 1), "30999");
    // Indented as the 48th level: the name stays within reach.
    for (const int nLine : {1, 48, kDepth - 1}) {
        LVITEMA item = {};
        item.mask = LVIF_INDENT;
        item.iItem = nLine;
        ASSERT_TRUE(::SendMessageA(tree.m_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.iIndent, std::min(nLine, 48)) << nLine;
    }
    ::SendMessageA(tree.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(nChosen, kDepth - 1);
}

}  // namespace
