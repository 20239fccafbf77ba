/*
 * Opens a saved history in a window of its own and owns that window for as long as it is open. The
 * file is read before the window is created, because OnInitDialog takes the title, the columns and
 * the row count from what was loaded. After that the list asks for its cells through WM_NOTIFY,
 * and CellText answers from the loaded rows. Closed windows stay in g_vecWindows until the next
 * open or count sweeps them out.
 */
#include "app/win32/OpenHistory.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "app/TrellowController.h"
#include "app/win32/ListCtrl.h"
#include "res/Resource.h"

namespace {

// The window's columns: the history's, the details, then the machine.
constexpr int kColumnWidths[] = {35, 150, 80, 80, 35, 40, 150, 35, 40, 60};
// The machine's column comes last, so leaving it out moves no other column's index.
constexpr int kMachineColumn = kHistoryColumnCount + kDetailColumnCount;

SOpenHistorySeams g_seams;
// The windows opened, each until the next Open after it closed.
std::vector<std::unique_ptr<COpenedHistoryWnd>> g_vecWindows;

// A null m_hWnd marks a window as closed. Erasing its entry destroys the object, so a pointer that
// OpenHistoryWindow returned for it must not be used after this.
void ForgetClosedWindows() {
    g_vecWindows.erase(std::remove_if(g_vecWindows.begin(), g_vecWindows.end(),
                                      [](const std::unique_ptr<COpenedHistoryWnd>& pWnd) {
                                          return pWnd->m_hWnd == nullptr;
                                      }),
                       g_vecWindows.end());
}

void ShowError(HWND hOwner, const std::string& strText) {
    if (g_seams.fnShowError) {
        g_seams.fnShowError(hOwner, strText);
        return;
    }
    ::MessageBoxA(hOwner, strText.c_str(), CTrellowController::kAppName, MB_OK | MB_ICONWARNING);
}

bool AskPath(HWND hOwner, std::string& strPath) {
    if (g_seams.fnAskPath) {
        return g_seams.fnAskPath(hOwner, strPath);
    }
    char szFile[MAX_PATH] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    // Pairs of a label and its patterns, each string ended by a zero. The literal's own terminator
    // adds the second zero that ends the list.
    ofn.lpstrFilter = "Histories (*.csv;*.jsonl;*.json)\0*.csv;*.jsonl;*.json\0All files\0*.*\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // A cancelled dialog and a failed one, such as for a path too long for szFile, both count as
    // no file chosen, and strPath stays as it was.
    if (!::GetOpenFileNameA(&ofn)) {
        return false;
    }
    strPath = szFile;
    return true;
}

}  // namespace

// The Process tree's template: a window that is one virtual list.
COpenedHistoryWnd::COpenedHistoryWnd() : CDialog(IDD_PROCESS_TREE) {}

// The path is kept whether or not the reading succeeds: a file read in part still gets a window,
// with its title made from the path.
bool COpenedHistoryWnd::Load(const std::string& strPath, SSavedError& error) {
    m_strPath = strPath;
    return LoadSavedHistory(strPath, m_history, m_machines, error);
}

// Depends on the loaded rows, so it must be asked after Load. The list's columns are made from it
// once, in OnInitDialog.
int COpenedHistoryWnd::ColumnCount() const {
    return kMachineColumn + (m_machines.IsMixed() ? 1 : 0);
}

// Column numbers fall into three ranges: the history's columns, the details, which are counted
// from 0 again once kHistoryColumnCount is taken off, and the machine. With four history columns,
// list column 5 is detail column 1.
std::string COpenedHistoryWnd::CellText(int nRow, int nColumn) const {
    if (!m_history.IsRow(nRow) || nColumn < 0 || nColumn >= ColumnCount()) {
        return std::string();
    }
    if (nColumn < kHistoryColumnCount) {
        CHistory::CellBuffer buffer;
        // Copied into a string while the buffer is still alive.
        return std::string(m_history.CellText(nRow, nColumn, buffer));
    }
    if (nColumn == kMachineColumn) {
        return std::string(m_machines.Name(nRow));
    }
    SRowDetails details;
    return m_history.Row(nRow, details) ? DetailCellText(details, nColumn - kHistoryColumnCount)
                                        : std::string();
}

BOOL COpenedHistoryWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowTextA(m_hWnd, SOpenedWords::Title(m_strPath).c_str());
    m_hList = GetDlgItem(IDC_PROCESS_TREE);
    ::SendMessageA(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                   LVS_EX_FULLROWSELECT);
    for (int nColumn = 0; nColumn < ColumnCount(); ++nColumn) {
        // The widths are in dialog units. MapDialogRect turns them into pixels for this dialog's
        // font, so the columns grow with it.
        RECT rcWidth = {0, 0, kColumnWidths[nColumn], 0};
        ::MapDialogRect(m_hWnd, &rcWidth);
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = rcWidth.right;
        column.pszText = const_cast<char*>(
            nColumn < kHistoryColumnCount ? kHistoryColumns[nColumn].pszHeading
            : nColumn == kMachineColumn   ? SOpenedWords::kMachineHeading
                                        : kDetailColumns[nColumn - kHistoryColumnCount].pszHeading);
        ::SendMessageA(m_hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nColumn),
                       reinterpret_cast<LPARAM>(&column));
    }
    ::SendMessageA(m_hList, LVM_SETITEMCOUNT, static_cast<WPARAM>(m_history.Count()), 0);
    return TRUE;
}

bool COpenedHistoryWnd::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_NOTIFY: {
            auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
            if (pHeader != nullptr && pHeader->hwndFrom == m_hList &&
                (pHeader->code == LVN_GETDISPINFOA || pHeader->code == LVN_GETDISPINFOW)) {
                // The two forms differ in their text's characters only.
                auto* pInfo = reinterpret_cast<NMLVDISPINFOA*>(pHeader);
                // The copy needs room for at least the terminator, and a request without LVIF_TEXT
                // brings no text buffer to fill.
                if ((pInfo->item.mask & LVIF_TEXT) != 0 && pInfo->item.cchTextMax > 0) {
                    AnswerItemText(pHeader, CellText(pInfo->item.iItem, pInfo->item.iSubItem));
                }
                lResult = 0;
                return true;
            }
            break;
        }
        // A size message that comes before OnInitDialog finds m_hList still null, and MoveWindow
        // then merely fails.
        case WM_SIZE:
            // The list takes the whole client area.
            ::MoveWindow(m_hList, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return true;
        default:
            break;
    }
    return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
}

// Replaces both functions at once: a default SOpenHistorySeams brings back the system's file
// dialog and message box.
void SetOpenHistorySeams(SOpenHistorySeams seams) {
    g_seams = std::move(seams);
}

COpenedHistoryWnd* OpenHistoryWindow(HWND hOwner, const std::string& strPath) {
    ForgetClosedWindows();
    auto pWnd = std::make_unique<COpenedHistoryWnd>();
    SSavedError error;
    const bool bRead = pWnd->Load(strPath, error);
    // Failure alone does not stop the opening: a file that breaks off after 40 good rows gets a
    // window with those 40, and the error box follows below. With no rows there is nothing to show
    // but the reason.
    if (!bRead && pWnd->History().Count() == 0) {
        ShowError(hOwner, std::string(SOpenedWords::kReadFailed) + "\n" + error.Message());
        return nullptr;
    }
    // On failure pWnd goes out of scope and takes the loaded rows with it; no error box is shown
    // for this case.
    if (!pWnd->Create(hOwner)) {
        return nullptr;
    }
    ::ShowWindow(pWnd->m_hWnd, SW_SHOW);
    // Taken before the move, which leaves pWnd null.
    COpenedHistoryWnd* pShown = pWnd.get();
    g_vecWindows.push_back(std::move(pWnd));
    // The message box runs a message loop of its own, so the window is shown and stored first and
    // can paint its rows while the box is up.
    if (!bRead) {
        ShowError(pShown->m_hWnd, std::string(SOpenedWords::kReadStopped) + "\n" + error.Message());
    }
    return pShown;
}

COpenedHistoryWnd* OpenHistoryFromUser(HWND hOwner) {
    std::string strPath;
    if (!AskPath(hOwner, strPath)) {
        return nullptr;
    }
    return OpenHistoryWindow(hOwner, strPath);
}

int OpenHistoryWindowCount() {
    ForgetClosedWindows();
    return static_cast<int>(g_vecWindows.size());
}
