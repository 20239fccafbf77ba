#pragma once

#include <cstdint>
#include <QAbstractTableModel>
#include <string_view>
#include <vector>

#include "app/History.h"
#include "app/HistoryColumns.h"
#include "app/OpenedHistory.h"
#include "app/TimelineLayout.h"

// The history list of the desktop application: a Qt table model over the
// history (CHistory), its four columns as the list shows them, and after
// them those of the rows' details (Parent PID, User,
// Command line, Exit, Duration), which the window hides until asked.
// A name that the process chose itself is shown with a mark, the Start of
// a process running before the recording began in italics; the tooltips
// tell the command line and these facts, as plain text. Names, users and
// command lines, in the cells, the tooltips and the Process tree, show
// escaped as in the terminal (TerminalText.h).
//
// The views learn of the changes in batches, at ShowChanges: rows appended
// since, in one insertion, and the cells written in rows they had, in one
// change of the rows between the first and the last. The tracker may write
// a row per process event, hundreds a second; the views then lay out and
// paint once per batch, not once per event. Until then the views see the
// rows they were told of; the tracker's operations see every row. Changed
// rows far apart are told apart: a sorting or filtering proxy looks again
// at every row of a change, not only at those written.
class CHistoryModel : public QAbstractTableModel, public IHistoryObserver {
    Q_OBJECT

public:
    // Shows history, which it follows from now on.
    explicit CHistoryModel(CHistory& history, QObject* pParent = nullptr);
    ~CHistoryModel() override;

    // IHistoryObserver: the views are told at the next ShowChanges, of rows
    // dropped at once.
    void RowAdded(int nRow) override;
    void RowEnded(int nRow) override;
    void RowsDropping(int nFirst, int nCount) override;
    void RowsDropped(int nFirst, int nCount) override;

    // Tells the views of every change since the last call.
    void ShowChanges();

    const CHistory& History() const { return m_history; }
    // The rows' details.
    const CHistoryDetails& Details() const { return m_history.Details(); }
    // The rows' ids, which stay with them when older rows are deleted.
    const CRowIds& RowIds() const { return m_history.RowIds(); }

    // What data() tells of a row as numbers, at any of its columns, for the
    // views that draw the history rather than list it (the timeline).
    enum ERole {
        kStartUtcMsRole = Qt::UserRole + 1,  // qint64 UTC ms; none without details
        kEndUtcMsRole,                       // qint64 UTC ms; none while running
        kStatusRole,                         // int, an ETimelineStatus
        kPidRole,                            // uint
        kParentPidRole,                      // uint; none where not known
    };

    static constexpr int kColumnPid = CHistory::kColumnPid;
    static constexpr int kColumnProcess = CHistory::kColumnProcess;
    static constexpr int kColumnStart = CHistory::kColumnStart;
    static constexpr int kColumnEnd = CHistory::kColumnEnd;
    // The first column of the details (kDetailColumns after it).
    static constexpr int kFirstDetailColumn = kHistoryColumnCount;
    // After the details, the machine of each row, in a history of several.
    static constexpr int kMachineColumn = kHistoryColumnCount + kDetailColumnCount;

    // The rows' machines (null for none): a Machine column where they are
    // several.
    void SetMachines(const CRowMachines* pMachines);
    bool HasMachineColumn() const { return m_pMachines != nullptr && m_pMachines->IsMixed(); }
    // The row's machine, empty where the history names none.
    std::string_view MachineName(int nRow) const;
    // Shown after a name that the process chose itself.
    static const QString& UnverifiedMark();
    // The text of a cell as the list shows it.
    QString CellText(int nRow, int nColumn) const;
    // The tooltip of a row: its name, command line and what is known of
    // it, one fact a line.
    QString RowToolTip(int nRow) const;

    // QAbstractTableModel: read-only, the four columns and the details.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    // Tells the views of the cells changed since the last call.
    void ShowChangedRows();
    // The roles of ERole.
    QVariant RowNumber(int nRow, int nRole) const;
    // The row's ETimelineStatus: running, or how it ended.
    int RowStatus(int nRow) const;

    CHistory& m_history;
    const CRowMachines* m_pMachines = nullptr;
    // The rows the views were told of.
    int m_nShownRows = 0;
    // Rows being dropped that the views have: their removal is under way.
    bool m_bRemoving = false;
    // The rows among those whose cells changed since, in the order written,
    // repeats included.
    std::vector<int> m_vecChangedRows;
    // They came in order, as the rows of a poll's ends often do.
    bool m_bChangedInOrder = true;
};
