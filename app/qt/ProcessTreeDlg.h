#pragma once

#include <QDialog>

class CHistoryModel;
class CProcessTreeModel;
class QTableView;

// The Process tree window: the history as it stood when the window was
// built, each process under the row of its parent, with its times and
// details (CProcessTreeModel's lines, with the branches drawn in the first
// column). Right, Left, + and - open and close a row, * opens everything
// below it, a click on a branch mark opens or closes it. Double-click (or
// Enter) on a process asks for its row to be selected in the main list;
// nothing is asked for a process the row limit has dropped since.
class CProcessTreeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CProcessTreeDlg(QWidget* pParent = nullptr);

    // Builds the tree again from the history as it stands now.
    void Build(const CHistoryModel& history);

    QTableView* View() const { return m_pView; }
    // Null until the first Build.
    CProcessTreeModel* Model() const { return m_pModel; }

signals:
    void RowChosen(int nRow);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    // The line's branch mark was clicked at pos (in the view's viewport).
    bool IsOnBranchMark(int nLine, const QPoint& pos) const;
    // Right, Left, + , - and *: true when the key was one of them.
    bool OnTreeKey(int nKey);
    void SetCurrentLine(int nLine);

    QTableView* m_pView;
    CProcessTreeModel* m_pModel = nullptr;
    const CHistoryModel* m_pHistory = nullptr;
};
