#pragma once

#include <windows.h>

#include <string>

// What the Save command asks of the user: the file to write, and a word when
// the writing failed. The application shows the system's dialogs; tests
// answer in their place.
class ISaveUi {
public:
    virtual ~ISaveUi() = default;
    // The chosen path, or false when the user cancelled.
    virtual bool AskSavePath(HWND hOwner, std::string& strPath) = 0;
    virtual void ShowError(HWND hOwner, const char* pszCaption, const char* pszText) = 0;
};

// The standard save dialog (CSV files, extension added to a bare name,
// confirmation before overwriting) and a warning message box.
class CWin32SaveUi final : public ISaveUi {
public:
    bool AskSavePath(HWND hOwner, std::string& strPath) override;
    void ShowError(HWND hOwner, const char* pszCaption, const char* pszText) override;

    static CWin32SaveUi& Instance();
};
