#pragma once

#include <QObject>
#include <vector>

class QAbstractItemModel;
class QTableView;

// The history list's column widths: every column's, hidden ones included, so
// that all of them are kept from one run to the next. At the first show and
// whenever columns are shown or hidden, the list's width is shared out
// (ShareColumnWidths) so that each shown column's texts fit where the window
// has room, the Process and Command line columns giving way first (their
// texts then lose their middles, so a path keeps its start and its end).
// After a poll the columns grow to new texts the same way, until the user
// drags a column: from then on the widths are the user's until columns are
// shown or hidden again.
class CColumnFit : public QObject {
    Q_OBJECT

public:
    // The view's header must have its model's columns; vecDefaults holds a
    // width for each, those the list takes before anything is measured.
    CColumnFit(QTableView* pView, const QAbstractItemModel& modelHistory,
               std::vector<int> vecDefaults, int nPathMinimum);

    // Every column's width, shown or hidden.
    const std::vector<int>& Widths() const { return m_vecWidths; }
    // Puts widths on the header, as many columns as given; with bKeep, they
    // count as the user's (as those of the last run): the polls leave them.
    void SetWidths(const std::vector<int>& vecWidths, bool bKeep = false);
    // Shares the room among the shown columns, measuring the rows in view
    // and a bounded sample of the others.
    void Share();
    // Widens the Process, User and Command line columns to the texts of the
    // rows added since the last call (the newest few dozen at most), unless
    // the user has sized a column.
    void RowsAdded();
    // Whether the user has dragged a column since the widths were last
    // shared.
    bool UserSized() const { return m_bUserSized; }

private:
    void OnSectionResized(int nColumn, int nOldSize, int nNewSize);
    // The widest text of column nColumn over the model's rows, its margins
    // included; 0 when no row has one.
    int WidestCell(const QAbstractItemModel& model, const std::vector<int>& vecRows,
                   int nColumn) const;
    int HeadingWidth(int nColumn) const;
    // The width the list's columns may take without a horizontal scroll
    // bar, the vertical one's room kept for when the rows outgrow the list.
    int Room() const;
    void ApplyShare();

    QTableView* m_pView;
    const QAbstractItemModel& m_modelHistory;
    const std::vector<int> m_vecDefaults;
    const int m_nPathMinimum;
    std::vector<int> m_vecWidths;
    // What each column asked for at the last share, grown since by new rows.
    std::vector<int> m_vecWanted;
    int m_nMeasuredRows = 0;
    bool m_bApplying = false;
    bool m_bUserSized = false;
};
