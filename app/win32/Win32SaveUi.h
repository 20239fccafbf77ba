#pragma once

#include <windows.h>

#include <string>

#include "app/SaveUi.h"
#include "app/win32/Wnd.h"

// The standard save dialog (CSV files, extension added to a bare name,
// confirmation before overwriting) and a warning message box, both owned by
// the given window.
class CWin32SaveUi final : public ISaveUi {
public:
    explicit CWin32SaveUi(const CWnd& owner) : m_owner(owner) {}

    bool AskSavePath(std::string& strPath) override;
    void ShowError(const std::string& strCaption, const std::string& strText) override;

private:
    const CWnd& m_owner;
};
