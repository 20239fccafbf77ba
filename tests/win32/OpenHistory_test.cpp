// The Windows program's Open command, driven with messages: a saved history
// opened from the main window's menu into a window of its own.
#include "app/win32/OpenHistory.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/TrellowDlg.h"
#include "res/Resource.h"
#include "support/FakeProcessSource.h"
#include "support/FakeSaveUi.h"
#include "support/FakeThreadTimer.h"
#include "support/ScratchDir.h"
#include "Win32TestSupport.h"

namespace {

// The columns in file order; the list shows them under the same indexes, so 1 is the filename, 3
// the end and 4 the parent PID.
constexpr const char* kDetailsHeader =
    "PID,Filename,Start,End,Parent PID,User,Command line,Exit,Duration (ms)\r\n";

// The process id keeps test programs that run at the same time out of each other's settings.
// TearDown deletes the key.
std::string TestSettingsKey() {
    return "Software\\Trellow\\Tests\\" + std::to_string(::GetCurrentProcessId());
}

// A cell as the list shows it: asked of the list, which asks the window.
std::string ListCell(HWND hList, int nRow, int nColumn) {
    // Zeroed, so a cell that cannot be read gives an empty text. Up to 511 characters fit.
    char szText[512] = {};
    LVITEMA item = {};
    item.iSubItem = nColumn;
    item.pszText = szText;
    item.cchTextMax = sizeof(szText);
    ::SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(&item));
    return szText;
}

class OpenHistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitCommonControlClasses(); }

    void SetUp() override {
        // Installed before the dialog is built, so that its timers come from the fake from the
        // start.
        CWinTimer::UseThreadTimer(&m_timer);
        m_pDlg = std::make_unique<CTrellowDlg>(m_source);
        m_pDlg->SetSaveUi(m_saveUi);
        m_pDlg->SetSettingsKey(TestSettingsKey());
        ASSERT_TRUE(m_pDlg->Create());
        SOpenHistorySeams seams;
        // Replaces the file dialog: it gives m_strAnswer as the chosen path, and an empty answer
        // counts as cancelled.
        seams.fnAskPath = [this](HWND, std::string& strPath) {
            ++m_nAsked;
            strPath = m_strAnswer;
            return !strPath.empty();
        };
        seams.fnShowError = [this](HWND, const std::string& strText) {
            m_vecErrors.push_back(strText);
        };
        SetOpenHistorySeams(seams);
    }

    void TearDown() override {
        // The seams hold lambdas that capture this fixture, so they are replaced before it goes.
        SetOpenHistorySeams(SOpenHistorySeams());
        // The dialog is destroyed while the fake timer is still installed, and before its settings
        // key is deleted.
        m_pDlg.reset();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, TestSettingsKey().c_str());
        CWinTimer::UseThreadTimer(nullptr);
    }

    // Chooses Open... from the rows' menu, as a right click on the list does.
    void ChooseOpen() {
        // Stands in for showing the popup menu: it finds the item by its full text, shortcut
        // included, and returns its id as if the user had picked it. 0 means that nothing was
        // chosen.
        m_pDlg->SetMenuTracker([](HMENU hMenu, POINT) -> UINT {
            for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
                char szItem[64] = {};
                ::GetMenuStringA(hMenu, static_cast<UINT>(i), szItem, sizeof(szItem),
                                 MF_BYPOSITION);
                if (std::string(szItem) == "&Open...\tCtrl+O") {
                    return ::GetMenuItemID(hMenu, i);
                }
            }
            return 0;
        });
        // WM_CONTEXTMENU carries screen coordinates, which is why the point is taken from the
        // window rectangle, 5 pixels inside the lower left corner.
        HWND hList = m_pDlg->GetDlgItem(IDC_HISTORY);
        RECT rcList;
        ::GetWindowRect(hList, &rcList);
        ::SendMessageA(m_pDlg->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hList),
                       MAKELPARAM(rcList.left + 5, rcList.bottom - 5));
    }

    CScratchDir m_dir;
    CFakeThreadTimer m_timer;
    CFakeProcessSource m_source;
    CFakeSaveUi m_saveUi;
    // A pointer, so that TearDown can choose when the dialog is destroyed.
    std::unique_ptr<CTrellowDlg> m_pDlg;
    std::string m_strAnswer;
    int m_nAsked = 0;
    std::vector<std::string> m_vecErrors;
};

TEST_F(OpenHistoryTest, OpenLoadsACsvIntoAWindowOfItsOwn) {
    // The first row fills every column; the second has only PID, filename and start, as for a
    // process whose end was not recorded.
    m_strAnswer = m_dir.Path("kept.csv");
    std::ofstream(m_strAnswer, std::ios::binary)
        << kDetailsHeader
        << "10,C:\\Apps\\first.exe,2026/12/16 04:30:10,2026/12/16 04:30:11,1,ann,"
           "first.exe,exit 0,1000\r\n"
           "11,C:\\Apps\\second.exe,2026/12/16 04:30:12,,,,,,\r\n";
    ChooseOpen();
    EXPECT_EQ(m_nAsked, 1);
    ASSERT_EQ(OpenHistoryWindowCount(), 1);
    // The window is the only one the dialog owns.
    HWND hOpened = nullptr;
    // An owned window is top-level, not a child of its owner, so it is searched for among the
    // desktop's children and recognised by its owner and title.
    for (HWND hWnd = ::GetWindow(::GetDesktopWindow(), GW_CHILD); hWnd != nullptr;
         hWnd = ::GetWindow(hWnd, GW_HWNDNEXT)) {
        if (::GetWindow(hWnd, GW_OWNER) == m_pDlg->m_hWnd &&
            WindowText(hWnd).find("(opened)") != std::string::npos) {
            hOpened = hWnd;
        }
    }
    ASSERT_NE(hOpened, nullptr);
    EXPECT_EQ(WindowText(hOpened), "Trellow - kept.csv (opened)");
    EXPECT_TRUE(::IsWindowVisible(hOpened));
    HWND hList = ::GetDlgItem(hOpened, IDC_PROCESS_TREE);
    EXPECT_EQ(::SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(ListCell(hList, 0, 1), "C:\\Apps\\first.exe");
    EXPECT_EQ(ListCell(hList, 0, 3), "2026/12/16 04:30:11");
    EXPECT_EQ(ListCell(hList, 0, 4), "1");
    // The second row has no end time, and its cell must stay empty.
    EXPECT_EQ(ListCell(hList, 1, 3), "");
    EXPECT_TRUE(m_vecErrors.empty());
    // The recording's list is as it was.
    EXPECT_EQ(m_pDlg->History().Count(), 0);

    // Closed, it goes.
    ::SendMessageA(hOpened, WM_COMMAND, IDCANCEL, 0);
    // The command is sent, not posted, so the window must be gone by the time the call returns.
    EXPECT_FALSE(::IsWindow(hOpened));
    EXPECT_EQ(OpenHistoryWindowCount(), 0);
}

TEST_F(OpenHistoryTest, JsonLinesOpenAndABadLineIsSaid) {
    const std::string strJson = m_dir.Path("events.jsonl");
    std::ofstream(strJson, std::ios::binary)
        << "{\"event\":\"START\",\"pid\":10,\"name\":\"C:\\\\a.exe\",\"time\":\"2026/12/16 "
           "04:30:10\"}\n"
           "START 11 b\n";
    // Called directly, without the menu, so no path is asked for. The second line is not JSON: it
    // is reported by its number, and the good first line still opens a window with one row.
    COpenedHistoryWnd* pWnd = OpenHistoryWindow(m_pDlg->m_hWnd, strJson);
    ASSERT_NE(pWnd, nullptr);
    EXPECT_EQ(pWnd->History().Count(), 1);
    // The file holds the backslash doubled, as JSON escapes it; the cell shows it once.
    EXPECT_EQ(pWnd->CellText(0, 1), "C:\\a.exe");
    ASSERT_EQ(m_vecErrors.size(), 1u);
    EXPECT_NE(m_vecErrors[0].find("events.jsonl: line 2: "), std::string::npos) << m_vecErrors[0];

    // Nothing read: no window.
    const std::string strOther = m_dir.Path("other.csv");
    std::ofstream(strOther, std::ios::binary) << "Name,Size\r\n";
    EXPECT_EQ(OpenHistoryWindow(m_pDlg->m_hWnd, strOther), nullptr);
    // Still the window of events.jsonl; the failed open neither added one nor closed it.
    EXPECT_EQ(OpenHistoryWindowCount(), 1);
    ASSERT_EQ(m_vecErrors.size(), 2u);
    EXPECT_NE(m_vecErrors[1].find("other.csv: line 1: "), std::string::npos) << m_vecErrors[1];
}

}  // namespace
