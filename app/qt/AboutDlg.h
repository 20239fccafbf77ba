#pragma once

#include <QDialog>

#include "app/qt/DialogUnits.h"
#include "util/qt/HLinkCtrl.h"

class QLabel;
class QPushButton;

// The About box: the program's name, version and date, a copyright notice
// and two links, to the project's web site and its mail address; below
// them, when given, a line that says how the recording captures processes.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The links open their targets through fnOpener (null: the desktop).
    explicit CAboutDlg(QWidget* pParent = nullptr, CHLinkCtrl::OpenerFn fnOpener = nullptr,
                       const QString& strCapture = QString());

    static QString WebAddress();
    static QString MailAddress();

    const CDialogUnits& Units() const { return m_units; }
    CHLinkCtrl* WebLink() const { return m_pLinkWeb; }
    CHLinkCtrl* MailLink() const { return m_pLinkMail; }
    QPushButton* OkButton() const { return m_pOk; }
    QLabel* VersionLabel() const { return m_pVersion; }
    QLabel* CopyrightLabel() const { return m_pCopyright; }
    // Null without a capture line.
    QLabel* CaptureLabel() const { return m_pCapture; }

private:
    const CDialogUnits m_units;
    QPushButton* m_pOk;
    QLabel* m_pVersion;
    QLabel* m_pCopyright;
    QLabel* m_pCapture = nullptr;
    CHLinkCtrl* m_pLinkWeb;
    CHLinkCtrl* m_pLinkMail;
};
