#include "app/qt/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

CFindBar::CFindBar(QWidget* pParent) : QWidget(pParent) {
    m_pText = new QLineEdit(this);
    m_pText->setPlaceholderText(QStringLiteral("Find a PID, process, user or command line"));
    m_pText->setClearButtonEnabled(true);
    m_pRunningOnly = new QCheckBox(QStringLiteral("&Running only"), this);
    m_pCount = new QLabel(this);
    m_pHide = new QToolButton(this);
    m_pHide->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_pHide->setToolTip(QStringLiteral("Hide the find bar (Esc)"));
    m_pHide->setAutoRaise(true);

    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pText, 1);
    pLayout->addWidget(m_pRunningOnly);
    pLayout->addWidget(m_pCount);
    pLayout->addWidget(m_pHide);

    connect(m_pText, &QLineEdit::textChanged, this, &CFindBar::FilterChanged);
    connect(m_pRunningOnly, &QCheckBox::toggled, this, &CFindBar::FilterChanged);
    connect(m_pHide, &QToolButton::clicked, this, &CFindBar::HideRequested);
}

QString CFindBar::Text() const {
    return m_pText->text();
}

void CFindBar::SetMatchCount(int nShown, int nTotal) {
    m_pCount->setText(nShown < 0 ? QString()
                                 : QStringLiteral("%1 of %2 rows").arg(nShown).arg(nTotal));
}

bool CFindBar::RunningOnly() const {
    return m_pRunningOnly->isChecked();
}

void CFindBar::keyPressEvent(QKeyEvent* pEvent) {
    // The edit and the switch pass Esc on to here; it must not reach the
    // dialog, where it would close the window.
    if (pEvent->key() == Qt::Key_Escape && pEvent->modifiers() == Qt::NoModifier) {
        emit HideRequested();
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}
