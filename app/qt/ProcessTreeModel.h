#pragma once

#include <cstdint>
#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "app/ParentLinker.h"
#include "app/ProcessForest.h"

class CHistoryModel;

// The Process tree window's model: the history's processes, each under the
// row of its parent, as the lines a tree shows with its open rows: one flat
// list of lines, each a process at its depth. A row's children become lines
// when it is opened and leave when it is closed; the texts are read from the
// history when a line is painted, so an End or an exit status written later
// shows at the next paint.
//
// It follows the history once built: the rows the history tells its views of
// (one insertion a poll, CHistoryModel::ShowChanges) join the forest under
// their parents, and the lines are laid out again once for the whole batch;
// what is new is told to the views as insertions, so their selection and
// place stay, and open and closed rows stay as they were.
//
// The lines are flat on purpose: a tree view lays out the children of an
// open row by calling itself once per level, so a chain of processes tens of
// thousands deep, which any user can make, would overflow its stack. Here
// nothing goes deeper than a loop, and the view draws the branches
// (kDepthRole, kBranchRole).
//
// The forest's rows (nodes) hold on to their history rows by the rows' ids,
// so a row the row limit has dropped shows as gone and is never taken for
// the row that moved into its place.
class CProcessTreeModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum ERole { kDepthRole = Qt::UserRole + 1, kBranchRole };
    enum EBranch { kLeaf = 0, kClosed = 1, kOpen = 2 };
    // The history's columns shown, in this order: the process first, where
    // the branches are drawn.
    static const std::vector<int>& Columns();
    static constexpr uint64_t kNoId = UINT64_MAX;

    explicit CProcessTreeModel(const CHistoryModel& history, QObject* pParent = nullptr);

    // Takes the history as it stands now and follows it from then on. The
    // first time every row is open; later the rows closed before stay closed.
    void Build();

    // The history row a line stands for now, or -1 once the row limit has
    // dropped it.
    int HistoryRow(int nLine) const;
    // The id of a line's history row (CRowIds), kNoId for no line; and the
    // line of an id, -1 where none shows it.
    uint64_t LineId(int nLine) const;
    int LineOfId(uint64_t nId) const;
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

    // Shows only the processes whose name, PID, user or command line holds
    // the text (ignoring case, as the find bar matches), under their
    // parents, which show too and are opened; an empty text shows every
    // process again.
    void SetFilter(const QString& strText);
    const QString& Filter() const { return m_strFilter; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    // The history's rows first to last joined the history's views.
    void OnRowsInserted(int nFirst, int nLast);
    // Some history cell changed, or rows went: every line is painted again.
    void OnCellsChanged();
    // Adds the history's row nRow as a node; while building, each node is
    // the history's row of the same number.
    void AddNode(int nRow, bool bBuilding = false);
    // Where a node's history row is now, -1 once gone.
    int RowOfNode(int nNode) const;
    uint64_t NodeId(int nNode) const;
    // Whether the node's name, PID, user or command line holds the filter.
    bool Matches(int nNode) const;
    // Keeps a matching node, and its parents, in the filtered tree.
    void KeepWithParents(int nNode, bool bOpenParents);
    // The lines as the forest, the open rows and the filter make them now.
    void LayOutLines(std::vector<int>& vecLines) const;
    // Lays out the lines again and tells the views what came in, as
    // insertions (or as a reset where lines went).
    void UpdateLines();

    // The text of a line's cell, or its tooltip: every text the tree shows
    // is made here.
    QVariant LineText(int nLine, int nColumn, int nRole) const;
    int NodeOfLine(int nLine) const { return m_vecLines[static_cast<std::size_t>(nLine)]; }
    bool IsLine(int nLine) const;
    bool IsNodeOpen(int nNode) const { return m_vecOpen[static_cast<std::size_t>(nNode)] != 0; }
    bool IsNodeShown(int nNode) const {
        return m_strFilter.isEmpty() || m_vecKept[static_cast<std::size_t>(nNode)] != 0;
    }
    // Puts the lines below an open row after its line.
    void ShowBelow(int nLine);

    const CHistoryModel& m_history;
    bool m_bBuilt = false;
    CProcessForest m_forest;
    CParentLinker m_linker;
    // The ids of the nodes' history rows, as runs of nodes whose ids follow
    // each other: a few bytes for each gap the row limit left, not per node.
    struct SIdRun {
        int nFirstNode;
        uint64_t nFirstId;
    };
    std::vector<SIdRun> m_vecIdRuns;
    std::vector<uint8_t> m_vecOpen;
    // With a filter: whether the node shows (it matches, or a row below it
    // does).
    std::vector<uint8_t> m_vecKept;
    QString m_strFilter;
    std::string m_strFilterUtf8;
    std::vector<int> m_vecLines;
    // The lines laid out again, kept from poll to poll with their memory.
    std::vector<int> m_vecLaidOut;
};
