/*
 * Keeps the history's processes as a forest and shows part of it as a flat list of table lines.
 * Three numberings meet here: a node is a place in the forest, fixed until the next Build; a line
 * is a place in m_vecLines, which holds the node shown there; a history row is found from a node
 * through its id, as rows can be dropped meanwhile. Build fills everything anew and OnRowsInserted
 * appends nodes; the open flags and filter marks then decide which nodes LayOutLines lists.
 * m_vecOpen and m_vecKept are indexed by node and must grow together with m_forest. Cell texts are
 * not stored but read from the history when asked for.
 */
#include "app/qt/ProcessTreeModel.h"

#include <algorithm>
#include <QTextDocument>
#include <unordered_set>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"

namespace {

// m_vecKept's bits: the node shows under the filter; one of its children does.
constexpr uint8_t kKept = 1;
// HasChildren reads this under a filter, so a row whose children are all filtered out gets no
// branch mark.
constexpr uint8_t kKeptChild = 2;

}  // namespace

// One entry for each table column, in order: the list's own column numbers, then details counted
// on from kHistoryColumnCount. The process has to stay first, as column 0 carries the branch marks
// and the text for a dropped row.
const std::vector<int>& CProcessTreeModel::Columns() {
    static const std::vector<int> s_vecColumns = {
        CHistory::kColumnProcess,
        CHistory::kColumnPid,
        CHistory::kColumnStart,
        CHistory::kColumnEnd,
        kHistoryColumnCount + kDetailUser,
        kHistoryColumnCount + kDetailExit,
        kHistoryColumnCount + kDetailDuration,
        kHistoryColumnCount + kDetailCommandLine,
    };
    return s_vecColumns;
}

CProcessTreeModel::CProcessTreeModel(const CHistoryModel& history, QObject* pParent)
    : QAbstractTableModel(pParent), m_history(history) {
    connect(&history, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int nFirst, int nLast) { OnRowsInserted(nFirst, nLast); });
    connect(&history, &QAbstractItemModel::dataChanged, this, [this] { OnCellsChanged(); });
    // A dropped row keeps its node, so the tree's shape stays; its line just has to be painted
    // again with other text.
    connect(&history, &QAbstractItemModel::rowsRemoved, this, [this] { OnCellsChanged(); });
}

void CProcessTreeModel::Build() {
    // The rows closed before stay closed, by their ids.
    std::unordered_set<uint64_t> setClosed;
    // Ids and not node numbers are kept, because nodes are numbered from 0 again and the dropped
    // rows are left out. At the first Build the forest is empty and nothing is kept.
    for (int nNode = 0; nNode < m_forest.RowCount(); ++nNode) {
        if (!IsNodeOpen(nNode)) {
            setClosed.insert(NodeId(nNode));
        }
    }
    beginResetModel();
    m_bBuilt = true;
    m_forest = CProcessForest();
    m_linker = CParentLinker();
    m_vecIdRuns.clear();
    m_vecOpen.clear();
    m_vecKept.clear();
    // The rows the history's views know of: the others come with the next
    // insertion it tells of.
    const int nRows = m_history.rowCount();
    m_forest.Reserve(static_cast<std::size_t>(nRows));
    m_vecOpen.reserve(static_cast<std::size_t>(nRows));
    m_vecKept.reserve(static_cast<std::size_t>(nRows));
    for (int nRow = 0; nRow < nRows; ++nRow) {
        AddNode(nRow, true);
    }
    if (!setClosed.empty()) {
        // Comes after the loop above because AddNode starts each node open.
        for (int nNode = 0; nNode < m_forest.RowCount(); ++nNode) {
            if (setClosed.count(NodeId(nNode)) != 0) {
                m_vecOpen[static_cast<std::size_t>(nNode)] = 0;
            }
        }
    }
    LayOutLines(m_vecLines);
    endResetModel();
}

void CProcessTreeModel::AddNode(int nRow, bool bBuilding) {
    const int nNode = m_forest.RowCount();
    const uint64_t nId = m_history.RowIds().IdOf(nRow);
    // Nodes with consecutive ids share one run. Nodes 0 to 2 with ids 5, 6 and 7 need just {0, 5};
    // if node 3 has id 9 where 5 + 3 = 8 was expected, the run {3, 9} is added.
    if (m_vecIdRuns.empty() ||
        m_vecIdRuns.back().nFirstId +
                static_cast<uint64_t>(nNode - m_vecIdRuns.back().nFirstNode) !=
            nId) {
        m_vecIdRuns.push_back({nNode, nId});
    }
    // While building, rows and nodes both count from 0, so a node's number is its row. Later, rows
    // may have been dropped, and the row has to be looked up through the id.
    const int nParent = bBuilding ? m_linker.Add(m_history.History(), nRow, nNode,
                                                 [](int nOther) { return nOther; })
                                  : m_linker.Add(m_history.History(), nRow, nNode,
                                                 [this](int nOther) { return RowOfNode(nOther); });
    // The node must be in the forest and both vectors before it is matched: NodeId gives kNoId for
    // a node past the end, and KeepWithParents writes to its mark.
    m_forest.Append(nParent);
    m_vecOpen.push_back(1);
    m_vecKept.push_back(0);
    if (!m_strFilter.isEmpty() && Matches(nNode)) {
        // A process that comes later does not open what the user closed.
        KeepWithParents(nNode, false);
    }
}

uint64_t CProcessTreeModel::NodeId(int nNode) const {
    // Finds the first run that starts after the node; the run before it holds the node. With runs
    // {0, 5} and {3, 9}, node 4 falls in the second and gets 9 + 1 = 10.
    const auto it =
        std::upper_bound(m_vecIdRuns.begin(), m_vecIdRuns.end(), nNode,
                         [](int nValue, const SIdRun& run) { return nValue < run.nFirstNode; });
    if (nNode < 0 || nNode >= m_forest.RowCount() || it == m_vecIdRuns.begin()) {
        return kNoId;
    }
    const SIdRun& run = *(it - 1);
    return run.nFirstId + static_cast<uint64_t>(nNode - run.nFirstNode);
}

int CProcessTreeModel::RowOfNode(int nNode) const {
    const uint64_t nId = NodeId(nNode);
    // Callers take a negative row as a process the history no longer has.
    return nId == kNoId ? -1 : m_history.RowIds().RowOf(nId);
}

bool CProcessTreeModel::Matches(int nNode) const {
    const int nRow = RowOfNode(nNode);
    SRowDetails details;
    // The texts of a dropped process can no longer be read, so it never matches; under a filter it
    // can still be kept as the parent of one that does.
    if (nRow < 0) {
        return false;
    }
    const CHistory& history = m_history.History();
    history.Row(nRow, details);
    // As the find bar matches the list's rows.
    return RowContains(std::to_string(history.ProcessId(nRow)), history.Name(nRow), details,
                       m_strFilterUtf8);
}

// Keeps the rule that the parents of a kept node are kept too, up to the root. If C under B under
// A matches, B and A get both marks; when D under B matches next, the walk stops at B.
void CProcessTreeModel::KeepWithParents(int nNode, bool bOpenParents) {
    m_vecKept[static_cast<std::size_t>(nNode)] |= kKept;
    // Up to the first parent kept already, whose own parents are.
    for (int nParent = m_forest.Parent(nNode); nParent >= 0; nParent = m_forest.Parent(nParent)) {
        uint8_t& nKept = m_vecKept[static_cast<std::size_t>(nParent)];
        // Set before the test that ends the walk: a parent kept for its own match may not have had
        // a kept child until now.
        nKept |= kKeptChild;
        if (bOpenParents) {
            m_vecOpen[static_cast<std::size_t>(nParent)] = 1;
        }
        if ((nKept & kKept) != 0) {
            break;
        }
        nKept |= kKept;
    }
}

void CProcessTreeModel::SetFilter(const QString& strText) {
    // The same text again changes nothing, so rows closed under the filter stay closed.
    if (strText == m_strFilter) {
        return;
    }
    beginResetModel();
    m_strFilter = strText;
    m_strFilterUtf8 = strText.toStdString();
    std::fill(m_vecKept.begin(), m_vecKept.end(), 0);
    if (!m_strFilter.isEmpty()) {
        for (int nNode = 0; nNode < m_forest.RowCount(); ++nNode) {
            if (Matches(nNode)) {
                // Opens the parents so that each match can be seen. m_vecOpen is not put back
                // later, so they stay open when the filter is cleared.
                KeepWithParents(nNode, true);
            }
        }
    }
    LayOutLines(m_vecLines);
    endResetModel();
}

// Writes to the caller's vector, so UpdateLines can compare a new layout with the lines the views
// still have.
void CProcessTreeModel::LayOutLines(std::vector<int>& vecLines) const {
    vecLines.clear();
    // -1 stands for no node, so the walk starts from the roots.
    m_forest.AppendShownBelow(
        -1, [this](int nNode) { return IsNodeShown(nNode); },
        [this](int nNode) { return IsNodeOpen(nNode); }, vecLines);
}

void CProcessTreeModel::OnRowsInserted(int nFirst, int nLast) {
    // Rows that come before the first Build are read by it.
    if (!m_bBuilt) {
        return;
    }
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        AddNode(nRow);
    }
    UpdateLines();
    // A line whose row got its first child now shows a branch mark.
    if (!m_vecLines.empty()) {
        // Which parents gained a first child is not tracked, so the first column is announced for
        // the whole table.
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {kBranchRole});
    }
}

void CProcessTreeModel::UpdateLines() {
    LayOutLines(m_vecLaidOut);
    const std::vector<int>& vecNew = m_vecLaidOut;
    // Nothing leaves the forest and new rows come last among their
    // parent's children, so the lines of before keep their order among the
    // new ones: what is between them came in.
    struct SRun {
        std::size_t nFirst;
        std::size_t nCount;
    };
    std::vector<SRun> vecRuns;
    std::size_t nOld = 0;
    std::size_t nNew = 0;
    // Walks both lists side by side and notes what is just in the new one. From {0, 1, 3} to {0,
    // 1, 4, 3, 5} it finds one line at 2 and one at 4.
    while (nNew < vecNew.size()) {
        if (nOld < m_vecLines.size() && m_vecLines[nOld] == vecNew[nNew]) {
            ++nOld;
            ++nNew;
            continue;
        }
        const std::size_t nFirst = nNew;
        while (nNew < vecNew.size() &&
               (nOld >= m_vecLines.size() || vecNew[nNew] != m_vecLines[nOld])) {
            ++nNew;
        }
        vecRuns.push_back({nFirst, nNew - nFirst});
    }
    // An old line that found no match stops nOld short of the end.
    if (nOld != m_vecLines.size()) {
        // A line went after all: the views start again.
        beginResetModel();
        m_vecLines = vecNew;
        endResetModel();
        return;
    }
    // Places are those of the finished list, so the runs must go in from front to back. In the
    // example, 4 goes in at 2, giving {0, 1, 4, 3}, and then 5 fits at 4. Each run is told
    // separately, as one insertion has to be an unbroken range.
    for (const SRun& run : vecRuns) {
        const auto itFrom = vecNew.begin() + static_cast<std::ptrdiff_t>(run.nFirst);
        beginInsertRows(QModelIndex(), static_cast<int>(run.nFirst),
                        static_cast<int>(run.nFirst + run.nCount) - 1);
        m_vecLines.insert(m_vecLines.begin() + static_cast<std::ptrdiff_t>(run.nFirst), itFrom,
                          itFrom + static_cast<std::ptrdiff_t>(run.nCount));
        endInsertRows();
    }
}

void CProcessTreeModel::OnCellsChanged() {
    // The lines read the history's cells as they are painted.
    if (!m_vecLines.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    }
}

// An index that is not valid has row -1, so the methods taking a line from the view check here
// first and answer a neutral value.
bool CProcessTreeModel::IsLine(int nLine) const {
    return nLine >= 0 && nLine < static_cast<int>(m_vecLines.size());
}

int CProcessTreeModel::HistoryRow(int nLine) const {
    return IsLine(nLine) ? RowOfNode(NodeOfLine(nLine)) : -1;
}

uint64_t CProcessTreeModel::LineId(int nLine) const {
    return IsLine(nLine) ? NodeId(NodeOfLine(nLine)) : kNoId;
}

// Goes through the lines one by one, so the cost grows with what is shown. Also -1 for a process
// hidden by the filter or inside a closed row.
int CProcessTreeModel::LineOfId(uint64_t nId) const {
    if (nId == kNoId) {
        return -1;
    }
    for (std::size_t nLine = 0; nLine < m_vecLines.size(); ++nLine) {
        if (NodeId(m_vecLines[nLine]) == nId) {
            return static_cast<int>(nLine);
        }
    }
    return -1;
}

int CProcessTreeModel::Depth(int nLine) const {
    return IsLine(nLine) ? m_forest.Depth(NodeOfLine(nLine)) : 0;
}

bool CProcessTreeModel::HasChildren(int nLine) const {
    if (!IsLine(nLine)) {
        return false;
    }
    const int nNode = NodeOfLine(nLine);
    return m_strFilter.isEmpty() ? m_forest.HasChildren(nNode)
                                 : (m_vecKept[static_cast<std::size_t>(nNode)] & kKeptChild) != 0;
}

bool CProcessTreeModel::IsOpen(int nLine) const {
    // The flag alone is not enough: nodes start with it set, so a leaf would pass for open.
    return HasChildren(nLine) && IsNodeOpen(NodeOfLine(nLine));
}

void CProcessTreeModel::ShowBelow(int nLine) {
    std::vector<int> vecBelow;
    m_forest.AppendShownBelow(
        NodeOfLine(nLine), [this](int nNode) { return IsNodeShown(nNode); },
        [this](int nNode) { return IsNodeOpen(nNode); }, vecBelow);
    if (vecBelow.empty()) {
        return;
    }
    beginInsertRows(QModelIndex(), nLine + 1, nLine + static_cast<int>(vecBelow.size()));
    m_vecLines.insert(m_vecLines.begin() + nLine + 1, vecBelow.begin(), vecBelow.end());
    endInsertRows();
}

// Flags further down are left as they are, so the branch comes back with the same rows closed
// inside it.
void CProcessTreeModel::Open(int nLine) {
    if (!HasChildren(nLine) || IsOpen(nLine)) {
        return;
    }
    m_vecOpen[static_cast<std::size_t>(NodeOfLine(nLine))] = 1;
    ShowBelow(nLine);
    // The insertion tells of the lines below; the line's own mark has to be announced separately.
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

void CProcessTreeModel::OpenAll(int nLine) {
    if (!HasChildren(nLine)) {
        return;
    }
    // Takes out the lines already shown below, so that ShowBelow can put in the whole branch
    // without doubles. Does nothing when the line is closed.
    Close(nLine);
    std::vector<int> vecBelow;
    const int nNode = NodeOfLine(nLine);
    // Answering true for each node keeps closed rows from ending the walk, so what is inside them
    // is opened too.
    m_forest.AppendShownBelow(
        nNode, [](int) { return true; }, vecBelow);
    m_vecOpen[static_cast<std::size_t>(nNode)] = 1;
    for (const int nBelow : vecBelow) {
        m_vecOpen[static_cast<std::size_t>(nBelow)] = 1;
    }
    ShowBelow(nLine);
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

void CProcessTreeModel::Close(int nLine) {
    if (!IsOpen(nLine)) {
        return;
    }
    m_vecOpen[static_cast<std::size_t>(NodeOfLine(nLine))] = 0;
    // The lines below it are those deeper than it, up to the next that is not.
    const int nDepth = Depth(nLine);
    int nEnd = nLine + 1;
    // With depths 1, 2, 3, 2, 1 from nLine on, the walk stops at the fifth, and the three lines
    // between are removed.
    while (nEnd < static_cast<int>(m_vecLines.size()) && Depth(nEnd) > nDepth) {
        ++nEnd;
    }
    // Views must not be told of an empty range, whose last row would come before its first.
    if (nEnd > nLine + 1) {
        beginRemoveRows(QModelIndex(), nLine + 1, nEnd - 1);
        m_vecLines.erase(m_vecLines.begin() + nLine + 1, m_vecLines.begin() + nEnd);
        endRemoveRows();
    }
    emit dataChanged(index(nLine, 0), index(nLine, 0), {kBranchRole});
}

// Finds the parent's line by walking upwards, as lines do not store it; -1 for a root.
int CProcessTreeModel::ParentLine(int nLine) const {
    if (!IsLine(nLine)) {
        return -1;
    }
    const int nParent = m_forest.Parent(NodeOfLine(nLine));
    if (nParent < 0) {
        return -1;
    }
    // The lines between a row and its parent's are all below the parent.
    for (int nAbove = nLine - 1; nAbove >= 0; --nAbove) {
        if (NodeOfLine(nAbove) == nParent) {
            return nAbove;
        }
    }
    return -1;
}

// The table is flat for Qt: a line has no child rows, and the tree shows just through kDepthRole
// and kBranchRole.
int CProcessTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_vecLines.size());
}

int CProcessTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant CProcessTreeModel::LineText(int nLine, int nColumn, int nRole) const {
    const int nRow = HistoryRow(nLine);
    // The role is not looked at yet, so the tooltip of the first column says the same as its text.
    if (nRow < 0) {
        // Dropped by the row limit since the tree was built.
        return nColumn == 0 ? QVariant(tr("(no longer in the history)")) : QVariant();
    }
    const int nHistoryColumn = Columns()[static_cast<std::size_t>(nColumn)];
    if (nRole == Qt::ToolTipRole) {
        // Shown as markup that shows exactly the name's characters, as the
        // list's tooltips are.
        return nHistoryColumn == CHistory::kColumnProcess
                   ? Qt::convertFromPlainText(m_history.RowToolTip(nRow), Qt::WhiteSpacePre)
                   : QVariant();
    }
    return m_history.CellText(nRow, nHistoryColumn);
}

QVariant CProcessTreeModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || !IsLine(index.row()) || index.column() < 0 ||
        index.column() >= columnCount()) {
        return QVariant();
    }
    switch (nRole) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return LineText(index.row(), index.column(), nRole);
        case kDepthRole:
            return Depth(index.row());
        case kBranchRole:
            return !HasChildren(index.row()) ? kLeaf : IsOpen(index.row()) ? kOpen : kClosed;
        // An empty value leaves fonts, colours and the rest to the view.
        default:
            return QVariant();
    }
}

QVariant CProcessTreeModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    // The range check guards the lookup in Columns() below.
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= columnCount()) {
        return QVariant();
    }
    // The history names the column under its own number: section 4 asks for kHistoryColumnCount +
    // kDetailUser.
    return m_history.headerData(Columns()[static_cast<std::size_t>(nSection)], orientation, nRole);
}
