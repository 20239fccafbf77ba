#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The find bar under the history list: a text to look for in PID, Process,
// User and Command line, a "Running only" switch, how many rows match, and a
// button that hides the bar. Esc hides it too, instead of closing the window.
class CFindBar : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* pParent = nullptr);

    QString Text() const;
    bool RunningOnly() const;
    QLineEdit* TextEdit() const { return m_pText; }
    QCheckBox* RunningOnlyBox() const { return m_pRunningOnly; }
    QToolButton* HideButton() const { return m_pHide; }
    QLabel* MatchCountLabel() const { return m_pCount; }

    // "3 of 120 rows"; nothing while nShown is negative (nothing hidden).
    void SetMatchCount(int nShown, int nTotal);

signals:
    void FilterChanged();
    void HideRequested();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QLineEdit* m_pText;
    QCheckBox* m_pRunningOnly;
    QLabel* m_pCount;
    QToolButton* m_pHide;
};
