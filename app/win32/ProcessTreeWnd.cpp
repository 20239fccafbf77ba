/*
 * Shows a history as a tree in a virtual list. m_lines maps the visible lines to history rows,
 * while the list itself keeps just a line count and the selection. Opening or closing a line
 * changes m_lines first and then gives the list its new count through LinesChanged. When the list
 * paints, OnNotify answers with the indent and the text, read through m_pHistory: that history is
 * not copied, so it must stay alive, with its row numbers unchanged, until the next Build. A
 * chosen line leaves through m_fnRowChosen as a history row.
 */
#include "app/win32/ProcessTreeWnd.h"

#include <commctrl.h>

#include <algorithm>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "app/ProcessTree.h"
#include "app/win32/ListCtrl.h"
#include "res/Resource.h"

namespace {

// The window's columns: the history's, then details (kHistoryColumnCount +
// EDetailColumn); the process first, where the lines are indented.
constexpr int kTreeColumns[] = {
    CHistory::kColumnProcess,
    CHistory::kColumnPid,
    CHistory::kColumnStart,
    CHistory::kColumnEnd,
    kHistoryColumnCount + kDetailUser,
    kHistoryColumnCount + kDetailExit,
    kHistoryColumnCount + kDetailDuration,
};
// Deeper lines are indented as this deep: past it a step more tells the eye
// nothing, and a chain thousands deep would push its names out of reach.
constexpr int kMostIndent = 48;

// Counted from the table, so a column added there is included. A width forgotten below would
// compile as 0 and leave that column invisible.
constexpr int kTreeColumnCount = static_cast<int>(sizeof(kTreeColumns) / sizeof(kTreeColumns[0]));

// Widths in dialog units: the process's column has room for some depth.
constexpr int kTreeColumnWidths[kTreeColumnCount] = {120, 30, 80, 80, 50, 40, 40};

// Takes a number from kTreeColumns, not a position in the list: from kHistoryColumnCount on it
// means a detail, counted from 0 after the subtraction.
const char* HeadingOf(int nColumn) {
    return nColumn < kHistoryColumnCount ? kHistoryColumns[nColumn].pszHeading
                                         : kDetailColumns[nColumn - kHistoryColumnCount].pszHeading;
}

}  // namespace

CProcessTreeWnd::CProcessTreeWnd() : CDialog(IDD_PROCESS_TREE) {}

BOOL CProcessTreeWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hList = GetDlgItem(IDC_PROCESS_TREE);
    ::SendMessageA(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                   LVS_EX_FULLROWSELECT);
    // Four by eight dialog units make one base unit each way, so right becomes the average
    // character width of the dialog's font. At 6 pixels an indent step is 12.
    RECT rcUnits = {0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &rcUnits);
    // A line's indent is counted in images of the list's small image list:
    // an empty one, two base units wide, sets the step.
    m_hIndentImages = ::ImageList_Create(2 * rcUnits.right, 1, ILC_COLOR, 0, 0);
    ::SendMessageA(m_hList, LVM_SETIMAGELIST, LVSIL_SMALL,
                   reinterpret_cast<LPARAM>(m_hIndentImages));
    for (int nColumn = 0; nColumn < kTreeColumnCount; ++nColumn) {
        RECT rcWidth = {0, 0, kTreeColumnWidths[nColumn], 0};
        ::MapDialogRect(m_hWnd, &rcWidth);
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = rcWidth.right;
        column.pszText = const_cast<char*>(HeadingOf(kTreeColumns[nColumn]));
        ::SendMessageA(m_hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nColumn),
                       reinterpret_cast<LPARAM>(&column));
    }
    return TRUE;
}

void CProcessTreeWnd::Build(const CHistory& history) {
    m_pHistory = &history;
    m_lines.Build(ParentRows(history));
    // The list must have the new count before a line is selected, or the selection could name a
    // line it does not have yet. An empty tree passes -1, which just clears the selection.
    LinesChanged();
    SetCurrentLine(m_lines.LineCount() > 0 ? 0 : -1);
}

// The repaint is for lines that keep their number but not their look, such as one whose "+" has
// become "-" or one that now stands for another row.
void CProcessTreeWnd::LinesChanged() {
    ::SendMessageA(m_hList, LVM_SETITEMCOUNT, static_cast<WPARAM>(m_lines.LineCount()), 0);
    ::InvalidateRect(m_hList, nullptr, TRUE);
}

int CProcessTreeWnd::CurrentLine() const {
    // Starting from -1 searches from the first line on, and the answer is -1 when nothing is
    // selected.
    return static_cast<int>(::SendMessageA(m_hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                           MAKELPARAM(LVNI_SELECTED, 0)));
}

void CProcessTreeWnd::SetCurrentLine(int nLine) {
    LVITEMA item = {};
    // The mask names the bits to change and a state of 0 clears them. Sent to item -1 this reaches
    // the whole list, so no earlier selection or focus is left beside the new line. A line out of
    // range ends here, with nothing selected.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    ::SendMessageA(m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&item));
    if (nLine < 0 || nLine >= m_lines.LineCount()) {
        return;
    }
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nLine),
                   reinterpret_cast<LPARAM>(&item));
    ::SendMessageA(m_hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nLine), FALSE);
}

void CProcessTreeWnd::OpenLine(int nLine) {
    // The list is refreshed only when Open reports a change, so a key pressed on a line with
    // nothing to open causes no repaint.
    if (m_lines.Open(nLine) > 0) {
        LinesChanged();
    }
}

void CProcessTreeWnd::OpenAllBelow(int nLine) {
    if (m_lines.HasChildren(nLine)) {
        m_lines.OpenAll(nLine);
        LinesChanged();
    }
}

void CProcessTreeWnd::CloseLine(int nLine) {
    if (m_lines.Close(nLine) > 0) {
        LinesChanged();
        // The selection is kept by line number. Had it been on a line below the closed one, that
        // number could now be another process or past the end, so it moves to the closed line.
        SetCurrentLine(nLine);
    }
}

std::string CProcessTreeWnd::LineText(int nLine, int nColumn) const {
    // Translates the line to its history row; a negative row gives an empty text, as does a call
    // before the first Build.
    const int nRow = m_lines.RowOfLine(nLine);
    if (m_pHistory == nullptr || nRow < 0 || nColumn < 0 || nColumn >= kTreeColumnCount) {
        return std::string();
    }
    const int nHistoryColumn = kTreeColumns[nColumn];
    std::string strText;
    if (nColumn == 0) {
        // A line without children gets blanks in place of the mark, so its name does not start at
        // the very edge where others have their "+" or "-".
        strText = !m_lines.HasChildren(nLine) ? "   " : m_lines.IsOpen(nLine) ? "-  " : "+  ";
    }
    // As the main list shows them.
    if (nHistoryColumn < kHistoryColumnCount) {
        CHistory::CellBuffer buffer;
        return strText.append(m_pHistory->CellText(nRow, nHistoryColumn, buffer));
    }
    SRowDetails details;
    // Without details the cell stays empty: the mark belongs to column 0, which is a history
    // column and has returned above.
    if (m_pHistory->Row(nRow, details)) {
        strText += DetailCellText(details, nHistoryColumn - kHistoryColumnCount);
    }
    return strText;
}

void CProcessTreeWnd::ChooseCurrent() {
    const int nRow = m_lines.RowOfLine(CurrentLine());
    if (nRow >= 0 && m_fnRowChosen) {
        m_fnRowChosen(nRow);
    }
}

void CProcessTreeWnd::OnKey(WORD wKey) {
    const int nLine = CurrentLine();
    // Esc must work in an empty tree too; the other keys act on the current line and need one.
    if (nLine < 0 && wKey != VK_ESCAPE) {
        return;
    }
    switch (wKey) {
        // VK_ADD, VK_SUBTRACT and VK_MULTIPLY are the keys of the numeric keypad.
        case VK_RIGHT:
        case VK_ADD:
            OpenLine(nLine);
            break;
        case VK_LEFT:
        case VK_SUBTRACT:
            // Left works in two steps: on an open line it closes it, and pressed again it goes to
            // the parent's line. On a closed line without a parent it does nothing.
            if (m_lines.IsOpen(nLine)) {
                CloseLine(nLine);
            } else if (m_lines.ParentLine(nLine) >= 0) {
                SetCurrentLine(m_lines.ParentLine(nLine));
            }
            break;
        case VK_MULTIPLY:
            OpenAllBelow(nLine);
            break;
        case VK_ESCAPE:
            // The main window's modal loop gives this window no dialog keys.
            OnCancel();
            break;
        default:
            break;
    }
}

bool CProcessTreeWnd::OnNotify(const NMHDR* pHeader) {
    if (pHeader == nullptr || pHeader->hwndFrom != m_hList) {
        return false;
    }
    switch (pHeader->code) {
        case LVN_GETDISPINFOA:
        case LVN_GETDISPINFOW: {
            // The two forms differ in their text's characters only.
            auto* pInfo = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(pHeader));
            // The answers are written into the list's own structure, which is why the const is
            // cast away above. The indent is counted in widths of the empty image, so a process at
            // depth 60 is drawn at 48 steps.
            if ((pInfo->item.mask & LVIF_INDENT) != 0) {
                pInfo->item.iIndent = std::min(m_lines.Depth(pInfo->item.iItem), kMostIndent);
            }
            if ((pInfo->item.mask & LVIF_IMAGE) != 0) {
                // The image list serves the indent alone, so the lines are told to have no image.
                pInfo->item.iImage = I_IMAGENONE;
            }
            if ((pInfo->item.mask & LVIF_TEXT) != 0 && pInfo->item.cchTextMax > 0) {
                AnswerItemText(const_cast<NMHDR*>(pHeader),
                               LineText(pInfo->item.iItem, pInfo->item.iSubItem));
            }
            return true;
        }
        case LVN_KEYDOWN:
            OnKey(reinterpret_cast<const NMLVKEYDOWN*>(pHeader)->wVKey);
            return true;
        case LVN_ITEMACTIVATE:
            ChooseCurrent();
            return true;
        default:
            return false;
    }
}

bool CProcessTreeWnd::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_NOTIFY:
            if (OnNotify(reinterpret_cast<const NMHDR*>(lParam))) {
                return true;
            }
            break;
        case WM_SIZE:
            // The list takes the whole client area.
            ::MoveWindow(m_hList, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return true;
        case WM_DESTROY:
            // A list control without LVS_SHAREIMAGELISTS destroys its image list along with
            // itself. Taking the images away first keeps them from being destroyed twice; the list
            // still exists at this point, since a parent gets WM_DESTROY before its children do.
            if (m_hIndentImages != nullptr) {
                ::SendMessageA(m_hList, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
                ::ImageList_Destroy(m_hIndentImages);
                m_hIndentImages = nullptr;
            }
            break;
        default:
            break;
    }
    return CDialog::OnMessage(uMsg, wParam, lParam, lResult);
}
