#pragma once

#include <QWidget>

#include "app/RowFilter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The find bar under the history list: a filter (words and field terms, see
// CRowFilter), a "Running only" switch, how many rows match, and a button
// that hides the bar. A filter with an error says where and why in the bar,
// and the list keeps the rows of the last filter without one. Esc hides the
// bar too, instead of closing the window.
class CFindBar : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* pParent = nullptr);

    // The last filter typed without an error, parsed once per change.
    const CRowFilter& Filter() const { return m_filter; }
    bool RunningOnly() const;
    QLineEdit* TextEdit() const { return m_pText; }
    QCheckBox* RunningOnlyBox() const { return m_pRunningOnly; }
    QToolButton* HideButton() const { return m_pHide; }
    QLabel* MatchCountLabel() const { return m_pCount; }
    // Where the filter is wrong and why; empty while it is right.
    QLabel* ErrorLabel() const { return m_pError; }

    // "3 of 120 rows"; nothing while nShown is negative (nothing hidden).
    void SetMatchCount(int nShown, int nTotal);

    // Says that a row the user went to is hidden by the filter (strText),
    // with a button that shows it: ShowRowRequested(nRowId) (an id of
    // CHistory::RowId, which stays right while older rows go). The filter
    // stays as typed; the notice goes when the filter changes or the bar
    // hides.
    void ShowHiddenRowNotice(const QString& strText, quint64 nRowId);
    QLabel* NoticeLabel() const { return m_pNotice; }
    QToolButton* ShowRowButton() const { return m_pShowRow; }

signals:
    void FilterChanged();
    void HideRequested();
    void ShowRowRequested(quint64 nRowId);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void OnTextChanged(const QString& strText);
    void HideNotice();

    QLineEdit* m_pText;
    QCheckBox* m_pRunningOnly;
    QLabel* m_pError;
    QLabel* m_pCount;
    QLabel* m_pNotice;
    QToolButton* m_pShowRow;
    quint64 m_nNoticeRowId = 0;
    QToolButton* m_pHide;
    CRowFilter m_filter;
};
