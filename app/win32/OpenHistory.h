#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/History.h"
#include "app/OpenedHistory.h"
#include "app/win32/Wnd.h"

// A saved history (a CSV file Trellow saved, or trellow-cli's JSON lines)
// in a window of its own, read only: its rows in a virtual list with their
// four columns, the details, and each row's machine where there are
// several. The recording goes on in the main window meanwhile.
class COpenedHistoryWnd : public CDialog {
public:
    COpenedHistoryWnd();

    // Reads strPath (before Create). False with the reason when the reading
    // stopped early: the rows before it are kept.
    bool Load(const std::string& strPath, SSavedError& error);
    const CHistory& History() const { return m_history; }
    // The text of a cell as the list shows it; nColumn counts the list's
    // columns.
    std::string CellText(int nRow, int nColumn) const;
    int ColumnCount() const;

    HWND m_hList = nullptr;

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnOK() override {}
    void OnCancel() override { EndDialog(IDCANCEL); }

private:
    std::string m_strPath;
    CHistory m_history;
    CRowMachines m_machines;
};

// What the Open command asks of the world; tests put stand-ins here.
struct SOpenHistorySeams {
    // The file to open: false for none chosen (GetOpenFileNameA when empty).
    std::function<bool(HWND hOwner, std::string& strPath)> fnAskPath;
    // Says an error (MessageBoxA when empty).
    std::function<void(HWND hOwner, const std::string& strText)> fnShowError;
};
void SetOpenHistorySeams(SOpenHistorySeams seams);

// The main window's Open command (Ctrl+O): asks for a file and opens it in
// a new window owned by hOwner. The window, or null when none was chosen or
// nothing could be read (then said in an error box); where only the start
// could be read, the window shows it and the box says where it stopped.
COpenedHistoryWnd* OpenHistoryFromUser(HWND hOwner);
COpenedHistoryWnd* OpenHistoryWindow(HWND hOwner, const std::string& strPath);
// The windows opened and not yet closed.
int OpenHistoryWindowCount();
