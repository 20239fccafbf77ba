#pragma once

#include <cstdint>
#include <functional>
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "app/TimelineLayout.h"

class QAbstractItemModel;
class QPainter;

// The history as a picture: each process a bar from its Start to its End on
// a time axis, a ruler of times above, one line a process under its parent
// or the processes of a program (a user) packed on its lines, coloured by
// how the process ended. Running bars grow to the present; while the present
// is in view the view follows it.
//
// It reads the history only through the model's item data (the roles of
// CHistoryModel), keeps a bar a row, updated as the model tells of new rows,
// changed cells and deleted rows, and lays the lines out again before the
// next paint after a change. A paint draws only the bars in view, at most one
// a pixel on each line (CTimelineLayout::VisitInView).
//
// The wheel zooms around the pointer (with Shift it scrolls the lines), a
// drag moves the picture, Left/Right move it, + and - zoom, Up/Down/Page
// keys scroll the lines, Home shows everything, End follows the present. A
// click on a bar selects its row and tells of it (RowChosen), as Enter does
// for the selected one.
class CTimelineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CTimelineView(QWidget* pParent = nullptr);

    // The history the view draws; null for none.
    void SetModel(QAbstractItemModel* pModel);
    void SetGrouping(ETimelineGrouping eGrouping);
    // The present as UTC milliseconds, which running bars grow to: the
    // system clock unless a test sets another.
    void SetClock(std::function<int64_t()> fnNowMs);
    int64_t NowMs() const { return m_fnNowMs(); }

    // Shows every bar across the width, and follows the present.
    void ZoomToFit();
    // Keeps the present at the right edge as time goes.
    void FollowPresent();
    bool IsFollowingPresent() const { return m_bFollowPresent; }
    const CTimelineScale& Scale() const { return m_scale; }

    // The row whose bar is selected, -1 for none; SelectRow shows its bar.
    int SelectedRow() const { return m_nSelectedRow; }
    void SelectRow(int nRow);
    // Where a row's bar is drawn in the viewport now, empty when it is not in
    // view (or the row has no bar).
    QRect BarRect(int nRow);
    // The row whose bar is at pos in the viewport, or near it; -1 for none.
    int RowAt(const QPoint& pos);
    int LaneCount();
    // A bar a row of the model.
    const std::vector<STimelineBar>& Bars() const { return m_vecBars; }

    // Draws the view as it is into an image of the viewport's size.
    QImage Picture();
    // How many bars the last paint drew.
    size_t PaintedBars() const { return m_nPaintedBars; }

    // The colour of a bar.
    static QColor StatusColour(ETimelineStatus eStatus);

signals:
    void RowChosen(int nRow);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void scrollContentsBy(int nDx, int nDy) override;

private:
    void OnRowsInserted(const QModelIndex& parent, int nFirst, int nLast);
    void OnRowsRemoved(const QModelIndex& parent, int nFirst, int nLast);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void ReadAll();
    // Reads rows nFirst..nLast of the model into their bars.
    void ReadRows(int nFirst, int nLast);
    void Changed();
    // Lays the lines out again if the bars changed since.
    void EnsureLayout();
    void UpdateScrollBar();
    // Puts the present at the right edge while following it.
    void KeepPresentInView();
    void Draw(QPainter& painter, const QSize& size);
    int LaneHeight() const;
    int RulerHeight() const;
    // The line at a height in the viewport, -1 above the lines.
    int LaneAtY(int nY) const;
    int LaneTop(int nLane) const;
    // The user moved or zoomed the picture.
    void StopFollowing() { m_bFollowPresent = false; }
    void ZoomAround(double dPixel, double dFactor);

    QPointer<QAbstractItemModel> m_pModel;
    ETimelineGrouping m_eGrouping = ETimelineGrouping::kByParent;
    std::function<int64_t()> m_fnNowMs;
    // A bar a row of the model, under the row's index.
    std::vector<STimelineBar> m_vecBars;
    // The texts of the programs and users by key.
    QStringList m_lstPrograms;
    QStringList m_lstUsers;
    QHash<QString, uint32_t> m_mapPrograms;
    QHash<QString, uint32_t> m_mapUsers;
    int m_nRunningBars = 0;
    CTimelineLayout m_layout;
    bool m_bLayoutStale = true;
    CTimelineScale m_scale;
    bool m_bFollowPresent = true;
    bool m_bFitted = false;
    int m_nSelectedRow = -1;
    size_t m_nPaintedBars = 0;
    // Redraws the running bars as they grow.
    QTimer m_timerGrow;
    // The drag in progress: where it began and the picture then.
    QPoint m_posPress;
    bool m_bPressed = false;
    bool m_bDragging = false;
    CTimelineScale m_scalePress;
    int m_nScrollPress = 0;
};
