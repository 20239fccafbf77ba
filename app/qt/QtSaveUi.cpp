#include "app/qt/QtSaveUi.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

bool CQtSaveUi::AskSavePath(std::string& strPath) {
    QFileDialog dialog(m_pParent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV Files (*.csv)"));
    // Added to a name typed without one; an existing file is only replaced
    // after the user confirms (the dialog asks by default).
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    strPath = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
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
