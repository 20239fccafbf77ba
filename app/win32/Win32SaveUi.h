#pragma once

#include <windows.h>

#include <string>

#include "app/SaveUi.h"
#include "app/win32/Wnd.h"

// The standard save dialog (two file types: the plain CSV file and the one
// with each row's details; a name for today proposed in Documents
// (SSaveSuggestion); extension added to a bare name, confirmation before
// overwriting) and a warning message box, both owned by the given
// window.
class CWin32SaveUi final : public ISaveUi {
public:
    // The dialog's 1-based index of the file type with the details.
    static constexpr DWORD kDetailsFilterIndex = 2;

    explicit CWin32SaveUi(const CWnd& owner) : m_owner(owner) {}

    bool AskSavePath(std::string& strPath) override;
    bool AskSavePathAndKind(std::string& strPath, bool& bWithDetails) override;
    void ShowError(const std::string& strCaption, const std::string& strText) override;

    // The dialog's filter: each file type's name and pattern, NUL after
    // each, and a NUL at the end.
    static std::string Filter();

private:
    bool Ask(std::string& strPath, bool bOfferDetails, bool& bWithDetails);

    const CWnd& m_owner;
};
