/*
 * Shows the recording's state as a text that takes the spare width, beside a flat warning button
 * that appears once events are lost. The lost count is kept between updates for two uses: to see
 * whether it changed, and to word the explanation when the button is clicked.
 */
#include "app/qt/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

CStatusLine::CStatusLine(QWidget* pParent)
    : QWidget(pParent), m_fnRunMessage([](QMessageBox& box) { box.exec(); }) {
    m_pText = new QLabel(this);
    // Cut where the window is narrow; the tooltip says the rest.
    m_pText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pText->setTextFormat(Qt::PlainText);
    m_pLost = new QPushButton(this);
    m_pLost->setFlat(true);
    m_pLost->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_pLost->hide();
    connect(m_pLost, &QPushButton::clicked, this, &CStatusLine::OnLostClicked);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pText, 1);
    pLayout->addWidget(m_pLost);
}

void CStatusLine::Show(const SRecordingStatus& status, const std::string& strSources,
                       uint64_t nLost) {
    const QString strText = QString::fromStdString(StatusText(status));
    if (m_pText->text() != strText) {
        m_pText->setText(strText);
    }
    const QString strTip = QString::fromStdString(strSources);
    if (m_pText->toolTip() != strTip) {
        m_pText->setToolTip(strTip);
    }
    // The count starts at 0 with the button hidden, so a first update with 0 does nothing; a count
    // that returns to 0 hides the button again.
    if (nLost != m_nLost) {
        m_nLost = nLost;
        m_pLost->setText(QString::fromStdString(LostWarningText(nLost)));
        m_pLost->setToolTip(QStringLiteral("What this means"));
        m_pLost->setVisible(nLost != 0);
    }
}

// The box lives on the stack, so the runner must be done with it when it returns.
void CStatusLine::OnLostClicked() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lost process events"),
                    QString::fromStdString(LostEventsExplanation(m_nLost)), QMessageBox::Ok, this);
    m_fnRunMessage(box);
}
