/*
 * Drives a list control by messages to the window in m_hWnd, which must be attached first. The
 * control itself holds the rows, so nothing is cached here: the count and the texts are asked for
 * anew at each call. AnswerItemText works the other way round, for lists that hold no texts: a
 * parent calls it while handling the list's notification, and it writes the text into the buffer
 * the list brought along, converting between character sets where it must.
 */
#include "app/win32/ListCtrl.h"

#include <commctrl.h>

#include <vector>

int CListCtrl::InsertColumn(int nCol, const char* pszHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = nFormat;
    column.cx = nWidth;
    column.pszText = const_cast<char*>(pszHeading);
    // With -1 the mask leaves the subitem out, so the control does not read iSubItem.
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return static_cast<int>(::SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol),
                                           reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

int CListCtrl::InsertItem(int nIndex, const char* pszText) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = nIndex;
    item.pszText = const_cast<char*>(pszText);
    return static_cast<int>(
        ::SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void CListCtrl::DeleteItems(int nFirst, int nCount) {
    const int nRowCount = GetItemCount();
    // The loop below compares nCount with the rows left before it adds, so a huge nCount means "to
    // the end" and cannot overflow: of 10 rows, nFirst 7 and nCount 5 delete rows 9, 8 and 7.
    if (nFirst < 0 || nCount <= 0 || nFirst >= nRowCount) {
        return;
    }
    // From the last: the indexes of the rows still to go stay as they are.
    for (int nRow = (nCount > nRowCount - nFirst ? nRowCount : nFirst + nCount) - 1; nRow >= nFirst;
         --nRow) {
        ::SendMessageA(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nRow), 0);
    }
}

void CListCtrl::SetItemText(int nRow, int nColumn, const char* pszText) {
    LVITEMA item = {};
    item.iSubItem = nColumn;
    item.pszText = const_cast<char*>(pszText);
    ::SendMessageA(m_hWnd, LVM_SETITEMTEXTA, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(&item));
}

std::string CListCtrl::GetItemText(int nRow, int nColumn) const {
    if (nRow < 0 || nRow >= GetItemCount()) {
        return std::string();
    }
    // The control copies at most the buffer's size and says how much it
    // copied: a text that fills the buffer may have been cut, so ask again
    // with twice the room.
    std::vector<char> buffer(256);
    for (;;) {
        LVITEMA item = {};
        item.iSubItem = nColumn;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const LRESULT nCopied = ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(nRow),
                                               reinterpret_cast<LPARAM>(&item));
        // One place goes to the terminator: in 256 bytes a text of 254 is surely whole, while 255
        // copied may be a cut one and leads to another try with 512.
        if (nCopied < static_cast<LRESULT>(buffer.size()) - 1) {
            return std::string(item.pszText, static_cast<size_t>(nCopied));
        }
        buffer.assign(buffer.size() * 2, '\0');
    }
}

void AnswerItemText(NMHDR* pHeader, const std::string& strText, UINT nCodePage) {
    auto* pInfoA = reinterpret_cast<NMLVDISPINFOA*>(pHeader);
    if (pHeader->code == LVN_GETDISPINFOA && nCodePage == CP_ACP) {
        ::lstrcpynA(pInfoA->item.pszText, strText.c_str(), pInfoA->item.cchTextMax);
        return;
    }
    // Other requests go by way of UTF-16. One unit for each byte and one for the terminator is
    // enough for UTF-8, where "é" is two bytes but one unit.
    std::wstring strWide(strText.size() + 1, L'\0');
    ::MultiByteToWideChar(nCodePage, 0, strText.c_str(), -1, &strWide[0],
                          static_cast<int>(strWide.size()));
    if (pHeader->code == LVN_GETDISPINFOA) {
        // Whole, then cut to the room there is: a conversion into too small
        // a buffer fails.
        const int cbAnsi =
            ::WideCharToMultiByte(CP_ACP, 0, strWide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        // The count includes the terminator, since the source length was given as -1. A failed
        // count of 0 still leaves one zero byte, so the list gets an empty text.
        std::string strAnsi(static_cast<size_t>(cbAnsi > 0 ? cbAnsi : 1), '\0');
        ::WideCharToMultiByte(CP_ACP, 0, strWide.c_str(), -1, &strAnsi[0], cbAnsi, nullptr,
                              nullptr);
        ::lstrcpynA(pInfoA->item.pszText, strAnsi.c_str(), pInfoA->item.cchTextMax);
    } else {
        auto* pInfoW = reinterpret_cast<NMLVDISPINFOW*>(pHeader);
        ::lstrcpynW(pInfoW->item.pszText, strWide.c_str(), pInfoW->item.cchTextMax);
    }
}
