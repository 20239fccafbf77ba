#pragma once

#include <functional>
#include <QLabel>
#include <QString>

#include "util/LinkState.h"

// A text label that looks and acts like a hyperlink: underlined, blue, red
// while the pointer is over it, purple once its target has been opened. The
// shown text and the target are separate (a mail address is shown without
// its "mailto:"). While hovering the control grabs the mouse, so that it
// sees the first move outside and ends the hover even when the pointer
// leaves fast.
class CHLinkCtrl : public QLabel {
    Q_OBJECT

public:
    // Hands the target to the desktop; true when it was opened.
    using OpenerFn = std::function<bool(const QString& strTarget)>;

    // A null opener means the desktop's handler (QDesktopServices::openUrl).
    CHLinkCtrl(const QString& strText, const QString& strTarget, QWidget* pParent = nullptr,
               OpenerFn fnOpener = nullptr);
    ~CHLinkCtrl() override;

    static bool OpenWithDesktop(const QString& strTarget);

    const QString& Target() const { return m_strTarget; }
    const CLinkState& LinkState() const { return m_state; }
    // The colour the text is drawn in now.
    QColor TextColor() const;

protected:
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void ApplyState(CLinkState::EAction eAction);
    void ApplyColor();

    const QString m_strTarget;
    const OpenerFn m_fnOpener;
    CLinkState m_state;
};
