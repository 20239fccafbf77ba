#include "util/qt/HLinkCtrl.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

CHLinkCtrl::CHLinkCtrl(const QString& strText, const QString& strTarget, QWidget* pParent,
                       OpenerFn fnOpener)
    : QLabel(pParent),
      m_strTarget(strTarget),
      m_fnOpener(fnOpener ? std::move(fnOpener) : OpenerFn(&CHLinkCtrl::OpenWithDesktop)) {
    // Plain text: an address must never be read as markup or a mnemonic.
    setTextFormat(Qt::PlainText);
    setText(strText);
    // Only the underline is set here, so the label keeps following the
    // family and size that its dialog gives it.
    QFont font;
    font.setUnderline(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Moves without a button pressed are needed to notice the pointer.
    setMouseTracking(true);
    ApplyColor();
}

CHLinkCtrl::~CHLinkCtrl() {
    if (mouseGrabber() == this) {
        releaseMouse();
    }
}

bool CHLinkCtrl::OpenWithDesktop(const QString& strTarget) {
    return QDesktopServices::openUrl(QUrl(strTarget));
}

QColor CHLinkCtrl::TextColor() const {
    return QColor(QRgb(m_state.TextColor()));
}

void CHLinkCtrl::mouseMoveEvent(QMouseEvent* pEvent) {
    // Half-open like the client rectangle: the right and bottom edges lie
    // outside. Positions can be fractional on scaled screens.
    const QPointF pos = pEvent->position();
    const bool bInside = pos.x() >= 0 && pos.y() >= 0 && pos.x() < width() && pos.y() < height();
    ApplyState(m_state.OnMouseMove(bInside));
    pEvent->accept();
}

void CHLinkCtrl::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton) {
        // Other buttons go on to the parent (the dialog's context menu).
        QLabel::mousePressEvent(pEvent);
        return;
    }
    // Handing a URL to the desktop may take a moment (xdg-open starts).
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool bOpened = m_fnOpener(m_strTarget);
    QGuiApplication::restoreOverrideCursor();
    m_state.OnOpened(bOpened);
    if (bOpened) {
        ApplyColor();
        // The grab belongs to the hover, which the visit has just replaced.
        // Held on, it would send every later click, wherever on the screen,
        // to this control until the pointer came back; the next move inside
        // starts a new hover and grabs again.
        if (mouseGrabber() == this) {
            releaseMouse();
        }
    }
    pEvent->accept();
}

void CHLinkCtrl::hideEvent(QHideEvent* pEvent) {
    // A hidden control must not keep the mouse: end the hover as if the
    // pointer had left.
    if (m_state.State() == CLinkState::kHover) {
        ApplyState(m_state.OnMouseMove(false));
    }
    QLabel::hideEvent(pEvent);
}

void CHLinkCtrl::ApplyState(CLinkState::EAction eAction) {
    switch (eAction) {
        case CLinkState::kCaptureAndRepaint:
            if (isVisible()) {
                grabMouse();
            }
            ApplyColor();
            break;
        case CLinkState::kRepaintAndRelease:
            ApplyColor();
            if (mouseGrabber() == this) {
                releaseMouse();
            }
            break;
        case CLinkState::kNone:
            break;
    }
}

void CHLinkCtrl::ApplyColor() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, TextColor());
    setPalette(palette);
    update();
}
