#pragma once

#include <QDialog>

class CHistoryModel;
class CProcessTreeModel;
class QLineEdit;
class QTableView;

// The Process tree window: the history, each process under the row of its
// parent, with its times and details (CProcessTreeModel's lines, with the
// branches drawn in the first column), following the recording: ends, exit
// statuses and new processes show as they come. Right, Left, + and - open
// and close a row, * opens everything below it, a click on a branch mark
// opens or closes it; F5 builds the tree again from the history as it
// stands (leaving out the processes the row limit has dropped), with the
// same rows closed and the same process selected. The filter box above
// shows only the processes whose name, PID, user or command line holds its
// text, under their parents. Double-click (or Enter) on a process asks for its
// row to be selected in the main list; nothing is asked for a process the
// row limit has dropped since.
class CProcessTreeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CProcessTreeDlg(QWidget* pParent = nullptr);

    // Builds the tree from the history as it stands now, and follows it.
    void Build(const CHistoryModel& history);

    QTableView* View() const { return m_pView; }
    QLineEdit* FilterEdit() const { return m_pFilter; }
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
    // Runs a change of the lines that the views learn of as a reset, and
    // selects the process selected before again where it still shows.
    template <typename FnChange>
    void KeepingSelection(FnChange fnChange);

    QLineEdit* m_pFilter;
    QTableView* m_pView;
    CProcessTreeModel* m_pModel = nullptr;
    const CHistoryModel* m_pHistory = nullptr;
};
