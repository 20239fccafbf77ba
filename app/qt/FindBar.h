#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QToolButton;

// The find bar under the history list: a text to look for in PID and
// Process, a "Running only" switch and a button that hides the bar. Esc
// hides it too, instead of closing the window.
class CFindBar : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* pParent = nullptr);

    QString Text() const;
    bool RunningOnly() const;
    QLineEdit* TextEdit() const { return m_pText; }
    QCheckBox* RunningOnlyBox() const { return m_pRunningOnly; }
    QToolButton* HideButton() const { return m_pHide; }

signals:
    void FilterChanged();
    void HideRequested();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QLineEdit* m_pText;
    QCheckBox* m_pRunningOnly;
    QToolButton* m_pHide;
};
