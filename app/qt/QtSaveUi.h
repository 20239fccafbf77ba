#pragma once

#include <QString>
#include <string>

#include "app/SaveUi.h"

class QWidget;

// The Save command's questions on the desktop: the toolkit's save dialog
// (CSV files, ".csv" added to a bare name, confirmation before replacing a
// file) and a warning box, both over the given window.
class CQtSaveUi final : public ISaveUi {
public:
    explicit CQtSaveUi(QWidget* pParent) : m_pParent(pParent) {}

    bool AskSavePath(std::string& strPath) override;
    void ShowError(const std::string& strCaption, const std::string& strText) override;

private:
    QWidget* m_pParent;
};
