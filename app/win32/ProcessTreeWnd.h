#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>

#include "app/History.h"
#include "app/ProcessTreeLines.h"
#include "app/win32/Wnd.h"

// The Process tree window: the history as it stood when the window was
// built, each process under the row of its parent, with its times and
// details. The lines are a virtual list (the list asks for the texts of the
// lines it paints), each process indented by its depth (at most 48 steps) and marked "+" when
// its children are hidden, "-" when shown. Right or + opens a line, Left or
// - closes it (or goes to the parent's line), * opens everything below it.
// Double-click or Enter asks for the process's row in the main list.
class CProcessTreeWnd : public CDialog {
public:
    CProcessTreeWnd();

    // Called with the history row of the process chosen.
    void SetOnRowChosen(std::function<void(int nRow)> fnRowChosen) {
        m_fnRowChosen = std::move(fnRowChosen);
    }
    // Builds the tree again from the history as it stands now; the window
    // must exist.
    void Build(const CHistory& history);

    const CProcessTreeLines& Lines() const { return m_lines; }
    // The selected line, or -1.
    int CurrentLine() const;
    void SetCurrentLine(int nLine);
    void OpenLine(int nLine);
    void OpenAllBelow(int nLine);
    void CloseLine(int nLine);
    // The text of a line's cell as the list shows it; nColumn counts the
    // window's columns.
    std::string LineText(int nLine, int nColumn) const;
    // Asks for the current line's row.
    void ChooseCurrent();

    HWND m_hList = nullptr;

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    // Enter chooses the current line, Esc hides the window.
    void OnOK() override { ChooseCurrent(); }
    void OnCancel() override { ::ShowWindow(m_hWnd, SW_HIDE); }

private:
    bool OnNotify(const NMHDR* pHeader);
    void OnKey(WORD wKey);
    // The list has as many items as there are lines now.
    void LinesChanged();

    const CHistory* m_pHistory = nullptr;
    CProcessTreeLines m_lines;
    HIMAGELIST m_hIndentImages = nullptr;
    std::function<void(int nRow)> m_fnRowChosen;
};
