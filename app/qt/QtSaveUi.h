#pragma once

#include <QDate>
#include <QString>
#include <string>

#include "app/SaveUi.h"

class QWidget;

// The Save command's questions on the desktop: the toolkit's save dialog
// (CSV files, CSV files with the details or JSON lines, ".csv" or ".jsonl"
// added to a bare name as the type chosen says,
// confirmation before replacing a file, a name with the date suggested in
// the user's documents folder, or the home folder where there is none) and
// a warning box, both over the given window.
class CQtSaveUi final : public ISaveUi {
public:
    explicit CQtSaveUi(QWidget* pParent) : m_pParent(pParent) {}

    bool AskSavePath(std::string& strPath) override;
    bool AskSavePathAndType(std::string& strPath, ESaveFileType& eType) override;

    // "<folder>/trellow-2026-12-16.csv" for that day.
    static QString SuggestedPath(const QString& strFolder, const QDate& date);
    // strName with the suffix of the file type chosen (".jsonl" for the
    // JSON lines, else ".csv") where it ends with the other one; otherwise
    // as it is.
    static QString NameForType(const QString& strName, bool bJsonLines);
    // The documents folder where it exists, else the home folder: a name
    // suggested in a folder that is not there makes the save fail.
    static QString SuggestedFolder(const QString& strDocuments, const QString& strHome);
    void ShowError(const std::string& strCaption, const std::string& strText) override;

private:
    QWidget* m_pParent;
};
