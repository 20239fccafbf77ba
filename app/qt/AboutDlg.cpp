#include "app/qt/AboutDlg.h"

#include "app/qt/AppIcon.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#ifndef TRELLOW_WEB_URL
#error "TRELLOW_WEB_URL must be defined by the build"
#endif
#ifndef TRELLOW_MAIL_ADDRESS
#error "TRELLOW_MAIL_ADDRESS must be defined by the build"
#endif

namespace {

// The icon is shown at the desktop's standard icon size, whatever room its
// place in the layout gives it (as a static icon control sizes itself).
constexpr int kIconSize = 32;

QLabel* AddText(QWidget* pParent, const QString& strText, const QRect& rect) {
    auto* pLabel = new QLabel(strText, pParent);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A font wider than the one the layout was drawn with must not cut the
    // text off: the label grows to the right, where the layout leaves room.
    pLabel->setGeometry(QRect(rect.topLeft(), rect.size().expandedTo(pLabel->sizeHint())));
    return pLabel;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent, CHLinkCtrl::OpenerFn fnOpener, const QString& strCapture)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_units(CDialogUnits::FromFont(font())) {
    setWindowTitle(QStringLiteral("About Trellow"));
    // The template's size; a capture line adds two lines of text below it.
    setFixedSize(m_units.ToPixels(212, strCapture.isEmpty() ? 101 : 121));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setGeometry(m_units.ToPixels(155, 7, 50, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    m_pVersion = AddText(this, QStringLiteral("Trellow Version 1.0\nNovember 2008"),
                         m_units.ToPixels(40, 10, 100, 20));
    m_pCopyright = AddText(
        this, QStringLiteral("Copyright (C) 2026\nThe Trellow developers\nAll rights reserved."),
        m_units.ToPixels(40, 45, 119, 25));
    AddText(this, QStringLiteral("Web:"), m_units.ToPixels(40, 75, 18, 8));
    AddText(this, QStringLiteral("e-mail:"), m_units.ToPixels(40, 85, 21, 8));

    m_pLinkWeb = new CHLinkCtrl(WebAddress(), WebAddress(), this, fnOpener);
    m_pLinkWeb->setGeometry(m_units.ToPixels(65, 75, 127, 8));
    m_pLinkMail =
        new CHLinkCtrl(MailAddress(), QStringLiteral("mailto:") + MailAddress(), this, fnOpener);
    m_pLinkMail->setGeometry(m_units.ToPixels(65, 85, 127, 8));

    // The rule between the version and the notice: a black line.
    auto* pRule = new QFrame(this);
    pRule->setGeometry(m_units.ToPixels(40, 35, 155, 1));
    pRule->setAutoFillBackground(true);
    QPalette rulePalette = pRule->palette();
    rulePalette.setColor(QPalette::Window, Qt::black);
    pRule->setPalette(rulePalette);

    auto* pIcon = new QLabel(this);
    const QRect iconPlace = m_units.ToPixels(10, 45, 20, 20);
    pIcon->setGeometry(QRect(iconPlace.topLeft(), QSize(kIconSize, kIconSize)));
    pIcon->setPixmap(TrellowIcon().pixmap(kIconSize, kIconSize));

    if (!strCapture.isEmpty()) {
        m_pCapture = new QLabel(strCapture, this);
        m_pCapture->setTextFormat(Qt::PlainText);
        m_pCapture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pCapture->setWordWrap(true);
        m_pCapture->setGeometry(m_units.ToPixels(10, 98, 195, 18));
    }

    // OK first in the focus order, as in the template.
    m_pOk->setFocus();
}

QString CAboutDlg::WebAddress() {
    return QStringLiteral(TRELLOW_WEB_URL);
}

QString CAboutDlg::MailAddress() {
    return QStringLiteral(TRELLOW_MAIL_ADDRESS);
}
