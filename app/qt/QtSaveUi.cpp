/*
 * Asks where and as what type to save, and shows errors, through the toolkit's own dialogs. The
 * filter strings serve twice: they are offered as the dialog's types, and the one selected is
 * compared with them to tell the type, so offer and comparison must use the same functions. While
 * the dialog is open, a change of type adjusts its default suffix and the name in it. The caller's
 * path and type are written only once the user has accepted a file.
 */
#include "app/qt/QtSaveUi.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

const QString& PlainFilter() {
    static const QString s_str = QString::fromLatin1(kCsvFileType);
    return s_str;
}

const QString& DetailsFilter() {
    static const QString s_str = QString::fromLatin1(kCsvDetailsFileType);
    return s_str;
}

const QString& JsonLinesFilter() {
    static const QString s_str = QString::fromLatin1(kJsonLinesFileType);
    return s_str;
}

}  // namespace

QString CQtSaveUi::SuggestedPath(const QString& strFolder, const QDate& date) {
    return QDir(strFolder).filePath(QStringLiteral("trellow-") +
                                    date.toString(QStringLiteral("yyyy-MM-dd")) +
                                    QStringLiteral(".csv"));
}

// An empty path, a missing folder or a path that is a plain file all give the home folder, which
// is returned unchecked and may be empty.
QString CQtSaveUi::SuggestedFolder(const QString& strDocuments, const QString& strHome) {
    return !strDocuments.isEmpty() && QFileInfo(strDocuments).isDir() ? strDocuments : strHome;
}

// Only the other type's suffix is exchanged, in any case of letters: with JSON lines chosen
// "a.CSV" becomes "a.jsonl", while "a.txt" and a bare "a" come back unchanged.
QString CQtSaveUi::NameForType(const QString& strName, bool bJsonLines) {
    const QString strFrom = bJsonLines ? QStringLiteral(".csv") : QStringLiteral(".jsonl");
    if (!strName.endsWith(strFrom, Qt::CaseInsensitive)) {
        return strName;
    }
    return strName.left(strName.size() - strFrom.size()) +
           (bJsonLines ? QStringLiteral(".jsonl") : QStringLiteral(".csv"));
}

bool CQtSaveUi::AskSavePath(std::string& strPath) {
    ESaveFileType eType = ESaveFileType::kCsv;
    return AskSavePathAndType(strPath, eType);
}

bool CQtSaveUi::AskSavePathAndType(std::string& strPath, ESaveFileType& eType) {
    QFileDialog dialog(m_pParent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({PlainFilter(), DetailsFilter(), JsonLinesFilter()});
    const QString strFolder = SuggestedFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath());
    // Without any folder no name is suggested, and the dialog opens with its own defaults.
    if (!strFolder.isEmpty()) {
        dialog.selectFile(SuggestedPath(strFolder, QDate::currentDate()));
    }
    // Added to a name typed without one; an existing file is only replaced
    // after the user confirms (the dialog asks by default).
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Another type chosen: the suggested or typed name takes its suffix, so
    // JSON lines do not land in a ".csv" file unasked.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& strFilter) {
            // Both CSV types count as not JSON lines, so switching between them leaves a ".csv"
            // name alone.
            const bool bJsonLines = strFilter == JsonLinesFilter();
            dialog.setDefaultSuffix(bJsonLines ? QStringLiteral("jsonl") : QStringLiteral("csv"));
            const QStringList listFiles = dialog.selectedFiles();
            if (!listFiles.isEmpty()) {
                // Only the bare name is handed back to the dialog, so it stays in the folder the
                // user has moved to.
                const QString strName = QFileInfo(listFiles.constFirst()).fileName();
                const QString strNew = NameForType(strName, bJsonLines);
                if (strNew != strName) {
                    dialog.selectFile(strNew);
                }
            }
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    strPath = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    const QString strFilter = dialog.selectedNameFilter();
    // Any filter other than these two, even one the dialog does not report, means plain CSV.
    eType = strFilter == JsonLinesFilter() ? ESaveFileType::kJsonLines
            : strFilter == DetailsFilter() ? ESaveFileType::kCsvDetails
                                           : ESaveFileType::kCsv;
    return true;
}

void CQtSaveUi::ShowError(const std::string& strCaption, const std::string& strText) {
    // Paths are the system's bytes: shown in the locale's encoding, and as
    // plain text whatever they hold (a name with markup stays a name).
    QMessageBox box(QMessageBox::Warning, QString::fromLocal8Bit(strCaption.c_str()),
                    QString::fromLocal8Bit(strText.c_str()), QMessageBox::Ok, m_pParent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
