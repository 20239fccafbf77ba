#pragma once

#include <QDialog>

class CHistoryModel;
class QTreeWidget;
class QTreeWidgetItem;

// The Process tree window: the history as it stood when the window was
// built, each process under the row of its parent (ParentRows), with its
// times and details. Double-click (or Enter) on a process asks for its row
// to be selected in the main list.
class CProcessTreeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CProcessTreeDlg(QWidget* pParent = nullptr);

    // Builds the tree again from the history as it stands now.
    void Build(const CHistoryModel& history);

    QTreeWidget* Tree() const { return m_pTree; }
    // The history row an item stands for.
    static int RowOf(const QTreeWidgetItem& item);

signals:
    void RowChosen(int nRow);

private:
    QTreeWidget* m_pTree;
};
