#pragma once

#include <cstdint>
#include <QAbstractTableModel>
#include <vector>

#include "app/ProcessForest.h"
#include "app/RowIds.h"

class CHistoryModel;

// The Process tree window's model: the history's processes as it stood at
// Build, each under the row of its parent, as the lines a tree shows with
// its open rows: one flat list of lines, each a process at its depth. A
// row's children become lines when it is opened and leave when it is
// closed; the texts are read from the history when a line is painted.
//
// The lines are flat on purpose: a tree view lays out the children of an
// open row by calling itself once per level, so a chain of processes tens of
// thousands deep, which any user can make, would overflow its stack. Here
// nothing goes deeper than a loop, and the view draws the branches
// (kDepthRole, kBranchRole).
//
// Each line holds on to its history row by the row's id, so a row the row
// limit has dropped since Build shows as gone and is never taken for the
// row that moved into its place.
class CProcessTreeModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum ERole { kDepthRole = Qt::UserRole + 1, kBranchRole };
    enum EBranch { kLeaf = 0, kClosed = 1, kOpen = 2 };
    // The history's columns shown, in this order: the process first, where
    // the branches are drawn.
    static const std::vector<int>& Columns();

    explicit CProcessTreeModel(const CHistoryModel& history, QObject* pParent = nullptr);

    // Takes the history as it stands now, every row open.
    void Build();

    // The history row a line stands for now, or -1 once the row limit has
    // dropped it.
    int HistoryRow(int nLine) const;
    int Depth(int nLine) const;
    bool HasChildren(int nLine) const;
    bool IsOpen(int nLine) const;
    // Shows the children of the line's row (and theirs where they were open).
    void Open(int nLine);
    // Opens the line's row and every row below it.
    void OpenAll(int nLine);
    void Close(int nLine);
    // The line of the parent of the line's row, or -1 for a row with none.
    int ParentLine(int nLine) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    // The text of a line's cell, or its tooltip: every text the tree shows
    // is made here.
    QVariant LineText(int nLine, int nColumn, int nRole) const;
    int RowOfLine(int nLine) const { return m_vecLines[static_cast<std::size_t>(nLine)]; }
    bool IsLine(int nLine) const;
    // Puts the lines below an open row after its line.
    void ShowBelow(int nLine);

    const CHistoryModel& m_history;
    // The ids of the history's rows at Build: the forest's rows are the
    // history's rows of then.
    CRowIds m_ids;
    CProcessForest m_forest;
    std::vector<uint8_t> m_vecOpen;
    std::vector<int> m_vecLines;
};
