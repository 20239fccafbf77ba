/*
 * Draws the history's rows as bars on a time axis: the scroll bar moves through the lines, and
 * m_scale maps times to pixels. m_vecBars holds one bar for each model row at the row's own index,
 * and the model's signals keep it so. A change of bars or grouping only marks the layout stale;
 * EnsureLayout rebuilds it at the next use, so several changes before a paint cost one rebuild.
 * While the present is followed the scale moves with the clock, so it is brought up to date before
 * a pixel is turned into a time. Zooming and panning end the following; ZoomToFit and
 * FollowPresent resume it.
 */
#include "app/qt/TimelineView.h"

#include <algorithm>
#include <cmath>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"

namespace {

// How often running bars are drawn again as they grow.
constexpr int kGrowPeriodMs = 250;
// A wheel notch zooms by this much.
constexpr double kZoomStep = 1.25;
// A click this close to a bar (in pixels) still takes it.
constexpr int kClickSlackPx = 3;
// The present sits this far from the right edge while followed.
constexpr int kPresentMarginPx = 24;

// Gives equal texts the same small number, which is also the text's place in lstTexts: the first
// text gets 0, the next different one 1, and lstTexts[key] gives the text back. Texts are only
// ever added, so keys held by bars stay valid.
uint32_t KeyOf(const QString& strText, QHash<QString, uint32_t>& mapKeys, QStringList& lstTexts) {
    const auto it = mapKeys.constFind(strText);
    if (it != mapKeys.constEnd()) {
        return it.value();
    }
    const auto nKey = static_cast<uint32_t>(lstTexts.size());
    mapKeys.insert(strText, nKey);
    lstTexts.append(strText);
    return nKey;
}

// The label's value is the index into the formats, so their order must match ETickLabel. Times are
// shown in local time.
QString TickText(int64_t nMs, ETickLabel eLabel) {
    static const QString kFormats[] = {
        QStringLiteral("HH:mm:ss.zzz"),
        QStringLiteral("HH:mm:ss"),
        QStringLiteral("HH:mm"),
        QStringLiteral("yyyy/MM/dd"),
    };
    return QDateTime::fromMSecsSinceEpoch(nMs).toString(kFormats[static_cast<int>(eLabel)]);
}

}  // namespace

// The horizontal scroll bar stays off because m_scale, not a scroll position, decides which times
// are in view. The timer runs throughout, but it asks for a paint only while the view is visible
// and some bar still grows.
CTimelineView::CTimelineView(QWidget* pParent)
    : QAbstractScrollArea(pParent),
      m_fnNowMs([] { return static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()); }) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    m_timerGrow.setInterval(kGrowPeriodMs);
    connect(&m_timerGrow, &QTimer::timeout, this, [this] {
        if (m_nRunningBars > 0 && isVisible()) {
            viewport()->update();
        }
    });
    m_timerGrow.start();
}

// The old model is disconnected first, since its signals would otherwise change bars that now
// mirror another model's rows. Null leaves an empty view. Clearing m_bFitted makes the view fit
// itself to the new model's times.
void CTimelineView::SetModel(QAbstractItemModel* pModel) {
    if (m_pModel != nullptr) {
        disconnect(m_pModel, nullptr, this, nullptr);
    }
    m_pModel = pModel;
    if (pModel != nullptr) {
        connect(pModel, &QAbstractItemModel::rowsInserted, this, &CTimelineView::OnRowsInserted);
        connect(pModel, &QAbstractItemModel::rowsRemoved, this, &CTimelineView::OnRowsRemoved);
        connect(pModel, &QAbstractItemModel::dataChanged, this, &CTimelineView::OnDataChanged);
        connect(pModel, &QAbstractItemModel::modelReset, this, &CTimelineView::ReadAll);
        connect(pModel, &QAbstractItemModel::layoutChanged, this, &CTimelineView::ReadAll);
    }
    m_bFitted = false;
    ReadAll();
}

// Line numbers mean something else in another grouping, so the view goes back to the top and then
// to the selected row's new line, if there is one.
void CTimelineView::SetGrouping(ETimelineGrouping eGrouping) {
    if (eGrouping != m_eGrouping) {
        m_eGrouping = eGrouping;
        Changed();
        verticalScrollBar()->setValue(0);
        if (m_nSelectedRow >= 0) {
            SelectRow(m_nSelectedRow);
        }
    }
}

void CTimelineView::SetClock(std::function<int64_t()> fnNowMs) {
    m_fnNowMs = std::move(fnNowMs);
    viewport()->update();
}

// After a reset a row number may stand for another process, so the selection is dropped rather
// than kept on the wrong bar.
void CTimelineView::ReadAll() {
    m_vecBars.clear();
    m_nRunningBars = 0;
    m_nSelectedRow = -1;
    const int nRows = m_pModel != nullptr ? m_pModel->rowCount() : 0;
    m_vecBars.resize(static_cast<size_t>(nRows));
    if (nRows > 0) {
        ReadRows(0, nRows - 1);
    }
    Changed();
}

// Reads the rows into bars that must already exist. What the old bar added to m_nRunningBars is
// taken off before it is overwritten and the new bar's share is added after, so reading a row
// again keeps the count right: a process that has ended since takes it from 1 to 0. This needs a
// default bar not to count as running.
void CTimelineView::ReadRows(int nFirst, int nLast) {
    const int nUserColumn = CHistoryModel::kFirstDetailColumn + kDetailUser;
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        STimelineBar& bar = m_vecBars[static_cast<size_t>(nRow)];
        if (bar.IsRunning() && !bar.bNoTimes) {
            --m_nRunningBars;
        }
        const QModelIndex index = m_pModel->index(nRow, 0);
        bar = STimelineBar();
        const QVariant start = index.data(CHistoryModel::kStartUtcMsRole);
        // A row without a start gets 0 as its time, and bNoTimes tells it from a real one. A row
        // without an end gets its start as the end.
        bar.bNoTimes = !start.isValid();
        bar.nStartMs = start.toLongLong();
        const QVariant end = index.data(CHistoryModel::kEndUtcMsRole);
        bar.nEndMs = end.isValid() ? end.toLongLong() : bar.nStartMs;
        bar.eStatus = static_cast<ETimelineStatus>(index.data(CHistoryModel::kStatusRole).toInt());
        bar.dwPid = index.data(CHistoryModel::kPidRole).toUInt();
        const QVariant parent = index.data(CHistoryModel::kParentPidRole);
        // A missing parent also reads as PID 0, so bHasParent is what tells the two apart.
        bar.bHasParent = parent.isValid();
        bar.dwParentId = parent.toUInt();
        bar.nProgram = KeyOf(m_pModel->index(nRow, CHistoryModel::kColumnProcess).data().toString(),
                             m_mapPrograms, m_lstPrograms);
        bar.nUser =
            KeyOf(m_pModel->index(nRow, nUserColumn).data().toString(), m_mapUsers, m_lstUsers);
        if (bar.IsRunning() && !bar.bNoTimes) {
            ++m_nRunningBars;
        }
    }
}

// Opens a gap in the bars before reading, so that index and row number agree again. The selection
// moves with its row: two rows inserted at 3 take a selected row 5 to 7.
void CTimelineView::OnRowsInserted(const QModelIndex& parent, int nFirst, int nLast) {
    if (parent.isValid()) {
        return;
    }
    m_vecBars.insert(m_vecBars.begin() + nFirst, static_cast<size_t>(nLast - nFirst + 1),
                     STimelineBar());
    if (m_nSelectedRow >= nFirst) {
        m_nSelectedRow += nLast - nFirst + 1;
    }
    ReadRows(nFirst, nLast);
    Changed();
}

// The running bars are counted off before the erase, while they can still be read. Removing rows 0
// to 9 takes a selected row 12 to 2, and a selected row 5 becomes -1, no selection.
void CTimelineView::OnRowsRemoved(const QModelIndex& parent, int nFirst, int nLast) {
    if (parent.isValid()) {
        return;
    }
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        const STimelineBar& bar = m_vecBars[static_cast<size_t>(nRow)];
        if (bar.IsRunning() && !bar.bNoTimes) {
            --m_nRunningBars;
        }
    }
    m_vecBars.erase(m_vecBars.begin() + nFirst, m_vecBars.begin() + nLast + 1);
    if (m_nSelectedRow > nLast) {
        m_nSelectedRow -= nLast - nFirst + 1;
    } else if (m_nSelectedRow >= nFirst) {
        m_nSelectedRow = -1;
    }
    Changed();
}

void CTimelineView::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!topLeft.isValid() || topLeft.parent().isValid()) {
        return;
    }
    ReadRows(topLeft.row(), std::min(bottomRight.row(), static_cast<int>(m_vecBars.size()) - 1));
    Changed();
}

void CTimelineView::Changed() {
    m_bLayoutStale = true;
    viewport()->update();
}

// The stale flag is cleared before ZoomToFit, which calls this method itself and would otherwise
// recurse without end. The scroll bar's range depends on the new number of lines, so it follows
// the build.
void CTimelineView::EnsureLayout() {
    if (!m_bLayoutStale) {
        return;
    }
    m_layout.Build(m_vecBars, m_eGrouping);
    m_bLayoutStale = false;
    UpdateScrollBar();
    // Before it is shown the view has no size of its own to fit to.
    if (!m_bFitted && m_layout.LaneCount() > 0 && isVisible()) {
        ZoomToFit();
    }
}

// Only whole lines count as shown, and at least one, so the page step is never 0. With 100 lines
// and room for 20 the range is 0 to 80, which leaves the last page full.
void CTimelineView::UpdateScrollBar() {
    const int nShown = std::max(1, (viewport()->height() - RulerHeight()) / LaneHeight());
    verticalScrollBar()->setRange(0, std::max(0, m_layout.LaneCount() - nShown));
    verticalScrollBar()->setPageStep(nShown);
    verticalScrollBar()->setSingleStep(1);
}

int CTimelineView::LaneCount() {
    EnsureLayout();
    return m_layout.LaneCount();
}

// Fits the time range of the bars, stretched to the present while any of them runs, and follows
// the present from then on.
void CTimelineView::ZoomToFit() {
    EnsureLayout();
    const int64_t nNowMs = NowMs();
    int64_t nFromMs = nNowMs;
    int64_t nToMs = nNowMs;
    if (m_layout.TimeRange(m_vecBars, nNowMs, nFromMs, nToMs) && m_nRunningBars > 0) {
        nToMs = std::max(nToMs, nNowMs);
    }
    // A viewport 900 pixels wide gives 876 here; the range is fitted to 868 and moved right by 8,
    // so it runs from pixel 8 to 876.
    const int nWidth = std::max(1, viewport()->width() - kPresentMarginPx);
    // A bar's worth of room on the left, the margin on the right.
    m_scale.Fit(nFromMs, nToMs, nWidth - 8);
    m_scale.Pan(8);
    // An empty view fits again to its first bars.
    m_bFitted = m_layout.LaneCount() > 0;
    m_bFollowPresent = true;
    viewport()->update();
}

void CTimelineView::FollowPresent() {
    m_bFollowPresent = true;
    KeepPresentInView();
    viewport()->update();
}

// With running bars the present is held at the right margin, and the past slides left as they
// grow. With none, the picture stands still until the present has passed the margin, and is then
// moved back to it. Does nothing while the present is not followed.
void CTimelineView::KeepPresentInView() {
    if (m_bFollowPresent) {
        const double dPresent = m_scale.ToPixel(NowMs());
        const double dRight = viewport()->width() - kPresentMarginPx;
        if (dPresent > dRight || m_nRunningBars > 0) {
            m_scale.Place(NowMs(), dRight);
        }
    }
}

int CTimelineView::LaneHeight() const {
    return fontMetrics().height() + 6;
}

int CTimelineView::RulerHeight() const {
    return fontMetrics().height() + 10;
}

int CTimelineView::LaneTop(int nLane) const {
    return RulerHeight() + (nLane - verticalScrollBar()->value()) * LaneHeight();
}

// Gives -1 on the ruler. Below the last line the number goes on counting, so the result may lie
// beyond LaneCount.
int CTimelineView::LaneAtY(int nY) const {
    if (nY < RulerHeight()) {
        return -1;
    }
    return verticalScrollBar()->value() + (nY - RulerHeight()) / LaneHeight();
}

// A row out of range clears the selection. The view moves only as far as needed: a line out of
// view is brought to the middle, and the time changes only when the whole bar lies outside the
// width.
void CTimelineView::SelectRow(int nRow) {
    m_nSelectedRow = nRow >= 0 && static_cast<size_t>(nRow) < m_vecBars.size() ? nRow : -1;
    EnsureLayout();
    const int nLane = m_layout.LaneOf(m_nSelectedRow);
    if (nLane >= 0) {
        const int nFirst = verticalScrollBar()->value();
        const int nShown = verticalScrollBar()->pageStep();
        if (nLane < nFirst || nLane >= nFirst + nShown) {
            verticalScrollBar()->setValue(nLane - nShown / 2);
        }
        const STimelineBar& bar = m_vecBars[static_cast<size_t>(m_nSelectedRow)];
        const double dStart = m_scale.ToPixel(bar.nStartMs);
        const double dEnd = m_scale.ToPixel(bar.EndAt(NowMs()));
        if (dEnd < 0 || dStart > viewport()->width()) {
            // The following must end first, or the next paint would pull the view back to the
            // present. The bar's start is then put a quarter of the way across.
            StopFollowing();
            m_scale.Place(bar.nStartMs, viewport()->width() / 4.0);
        }
    }
    viewport()->update();
}

// The bar's rectangle as it is on screen now, cut to the area below the ruler; empty where the row
// has no line or the bar is out of view.
QRect CTimelineView::BarRect(int nRow) {
    EnsureLayout();
    KeepPresentInView();
    const int nLane = m_layout.LaneOf(nRow);
    if (nLane < 0) {
        return QRect();
    }
    const STimelineBar& bar = m_vecBars[static_cast<size_t>(nRow)];
    const int nLeft = static_cast<int>(std::floor(m_scale.ToPixel(bar.nStartMs)));
    const int nRight = static_cast<int>(std::floor(m_scale.ToPixel(bar.EndAt(NowMs()))));
    const QRect rect(nLeft, LaneTop(nLane) + 2, std::max(1, nRight - nLeft + 1), LaneHeight() - 4);
    const QRect area(0, RulerHeight(), viewport()->width(), viewport()->height() - RulerHeight());
    return rect.intersected(area);
}

// The slack is turned from pixels into time: at 100 ms a pixel, 3 pixels are 300 ms. Rounding up
// keeps at least 1 ms of it at the closest zoom.
int CTimelineView::RowAt(const QPoint& pos) {
    EnsureLayout();
    KeepPresentInView();
    const int nLane = LaneAtY(pos.y());
    const double dPixelMs = m_scale.MsPerPixel();
    return m_layout.BarAt(m_vecBars, nLane, m_scale.ToMs(pos.x()),
                          static_cast<int64_t>(std::ceil(kClickSlackPx * dPixelMs)), NowMs());
}

// There is no default label, so a compiler can warn when a status is added without a colour. The
// unknown end takes the grey below.
QColor CTimelineView::StatusColour(ETimelineStatus eStatus) {
    switch (eStatus) {
        case ETimelineStatus::kExitZero:
            return QColor(0x43, 0xa0, 0x47);
        case ETimelineStatus::kExitNonZero:
            return QColor(0xe5, 0x39, 0x35);
        case ETimelineStatus::kSignal:
            return QColor(0x8e, 0x24, 0xaa);
        case ETimelineStatus::kRunning:
            return QColor(0x1e, 0x88, 0xe5);
        case ETimelineStatus::kUnknown:
            break;
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

// Uses the same Draw as the screen, so the picture has the lines, times and selection now in view.
QImage CTimelineView::Picture() {
    QImage image(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette().color(QPalette::Base));
    QPainter painter(&image);
    painter.setFont(font());
    Draw(painter, image.size());
    return image;
}

void CTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    Draw(painter, viewport()->size());
}

// What is painted later covers what came before: ticks, group lines, bars, the selection's frame,
// group names, the present, and last the ruler, which hides whatever reaches up into it. One
// reading of the clock serves all running bars, so they end at the same place.
void CTimelineView::Draw(QPainter& painter, const QSize& size) {
    EnsureLayout();
    KeepPresentInView();
    const int64_t nNowMs = NowMs();
    const int nWidth = size.width();
    const int nLaneHeight = LaneHeight();
    const int nRuler = RulerHeight();
    const QPalette& pal = palette();
    painter.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));

    const int64_t nFromMs = m_scale.ToMs(0);
    const int64_t nToMs = m_scale.ToMs(nWidth);
    const int nFirstLane = verticalScrollBar()->value();
    // Counts in the line cut off at the bottom: with a height of 500, a ruler of 26 and lines of
    // 22, 474 / 22 gives 21, so 22 lines are visited.
    const int nLastLane = nFirstLane + (size.height() - nRuler) / nLaneHeight;

    // The ruler's ticks, and their lines across.
    const int nMinSpacing = fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 16;
    // Lets the ticks fall on local times. The offset at the left edge is used for the whole width.
    const int64_t nOffsetMs =
        int64_t{QDateTime::fromMSecsSinceEpoch(nFromMs).offsetFromUtc()} * 1000;
    const STimelineTicks ticks =
        TimelineTicks(nFromMs, nToMs, m_scale.MsPerPixel(), nMinSpacing, nOffsetMs);
    painter.setPen(pal.color(QPalette::Midlight));
    for (const int64_t nTickMs : ticks.vecTicksMs) {
        const int nX = static_cast<int>(std::floor(m_scale.ToPixel(nTickMs)));
        painter.drawLine(nX, nRuler, nX, size.height());
    }
    // Lines between groups.
    if (m_eGrouping != ETimelineGrouping::kByParent) {
        painter.setPen(pal.color(QPalette::Mid));
        for (int nLane = nFirstLane + 1; nLane <= nLastLane; ++nLane) {
            if (m_layout.IsGroupStart(nLane)) {
                painter.drawLine(0, LaneTop(nLane), nWidth, LaneTop(nLane));
            }
        }
    }

    // The bars in view, at most one a pixel on each line.
    const auto nPixelMs = static_cast<int64_t>(std::ceil(m_scale.MsPerPixel()));
    const bool bByParent = m_eGrouping == ETimelineGrouping::kByParent;
    const QFontMetrics metrics = painter.fontMetrics();
    QRect rectSelected;
    painter.setPen(Qt::NoPen);
    m_nPaintedBars = m_layout.VisitInView(
        m_vecBars, nFirstLane, nLastLane, nFromMs, nToMs, nPixelMs, nNowMs,
        [&](int nLane, int nBar) {
            const STimelineBar& bar = m_vecBars[static_cast<size_t>(nBar)];
            // Cut just outside the edges before the cast to int: at 1 ms a pixel a bar of 30 days
            // would be 2,592,000,000 pixels long, more than an int holds.
            const double dLeft = std::max(-2.0, m_scale.ToPixel(bar.nStartMs));
            const double dRight = std::min(nWidth + 2.0, m_scale.ToPixel(bar.EndAt(nNowMs)));
            const int nLeft = static_cast<int>(std::floor(dLeft));
            // Even the shortest bar is one pixel wide: from 10.2 to 10.7 it covers pixel 10, with
            // nRight at 11.
            const int nRight = std::max(nLeft + 1, static_cast<int>(std::floor(dRight)) + 1);
            const int nTop = LaneTop(nLane);
            const QRect rect(nLeft, nTop + 2, nRight - nLeft, nLaneHeight - 4);
            painter.fillRect(rect, StatusColour(bar.eStatus));
            if (nBar == m_nSelectedRow) {
                // Framed after all bars are painted, or a bar painted later could cover the frame.
                rectSelected = rect;
            }
            if (!bByParent) {
                return;
            }
            // Nested: a stroke down from the parent's line, and the name.
            const int nParent = m_layout.ParentBar(nBar);
            if (nParent >= 0) {
                const int nParentLane = m_layout.LaneOf(nParent);
                // The stroke starts at the lower edge of the parent's bar, or at the ruler when
                // the parent's line is scrolled out above.
                const int nFromY = std::max(nRuler, LaneTop(nParentLane) + nLaneHeight - 2);
                painter.setPen(pal.color(QPalette::Dark));
                painter.drawLine(nLeft, nFromY, nLeft, nTop + 2);
                painter.setPen(Qt::NoPen);
            }
            const QString& strName = m_lstPrograms[static_cast<int>(bar.nProgram)];
            const int nTextWidth = metrics.horizontalAdvance(strName);
            const QRect rectText(nRight + 4, nTop, nTextWidth + 2, nLaneHeight);
            painter.setPen(pal.color(QPalette::Text));
            // The name goes to the right of the bar when it fits there, otherwise in white over
            // the bar, starting at the visible part of a bar that begins left of the view.
            if (rectText.right() < nWidth) {
                painter.drawText(rectText, Qt::AlignLeft | Qt::AlignVCenter, strName);
            } else {
                painter.setPen(Qt::white);
                painter.drawText(QRect(std::max(nLeft, 0) + 4, nTop, nWidth, nLaneHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter, strName);
            }
            painter.setPen(Qt::NoPen);
        });
    if (!rectSelected.isNull()) {
        painter.setPen(QPen(pal.color(QPalette::Text), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rectSelected.adjusted(-1, -1, 1, 1));
    }

    // Grouped: each group's name at the left of its first line.
    if (!bByParent) {
        const QStringList& lstNames =
            m_eGrouping == ETimelineGrouping::kByUser ? m_lstUsers : m_lstPrograms;
        QColor colourBack = pal.color(QPalette::Base);
        colourBack.setAlpha(200);
        for (int nLane = nFirstLane; nLane <= std::min(nLastLane, m_layout.LaneCount() - 1);
             ++nLane) {
            // The first line in view gets a name even when its group starts further up, so the
            // group can still be told after scrolling.
            if (!m_layout.IsGroupStart(nLane) && nLane != nFirstLane) {
                continue;
            }
            const int* pBar = m_layout.LaneBegin(nLane);
            if (pBar == m_layout.LaneEnd(nLane)) {
                continue;
            }
            // The bars of a line share its group, so the first one's key names them all.
            const STimelineBar& bar = m_vecBars[static_cast<size_t>(*pBar)];
            const uint32_t nKey =
                m_eGrouping == ETimelineGrouping::kByUser ? bar.nUser : bar.nProgram;
            QString strName = lstNames[static_cast<int>(nKey)];
            if (strName.isEmpty()) {
                strName = QStringLiteral("(unknown)");
            }
            const QRect rectText(2, LaneTop(nLane), metrics.horizontalAdvance(strName) + 8,
                                 nLaneHeight);
            painter.fillRect(rectText, colourBack);
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(rectText.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             strName);
        }
    }

    // The present.
    const double dPresent = m_scale.ToPixel(nNowMs);
    if (dPresent >= 0 && dPresent <= nWidth) {
        painter.setPen(QPen(QColor(0xe5, 0x39, 0x35), 1, Qt::DashLine));
        painter.drawLine(QPointF(dPresent, nRuler), QPointF(dPresent, size.height()));
    }

    // The ruler.
    painter.fillRect(QRect(0, 0, nWidth, nRuler), pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(0, nRuler - 1, nWidth, nRuler - 1);
    painter.setPen(pal.color(QPalette::ButtonText));
    for (const int64_t nTickMs : ticks.vecTicksMs) {
        const int nX = static_cast<int>(std::floor(m_scale.ToPixel(nTickMs)));
        painter.drawLine(nX, nRuler - 5, nX, nRuler - 1);
        painter.drawText(QRect(nX + 3, 0, nMinSpacing, nRuler - 2),
                         Qt::AlignLeft | Qt::AlignVCenter, TickText(nTickMs, ticks.eLabel));
    }
}

void CTimelineView::resizeEvent(QResizeEvent* pEvent) {
    QAbstractScrollArea::resizeEvent(pEvent);
    UpdateScrollBar();
}

// The fit comes before the selection, because ZoomToFit would undo the place in time that
// SelectRow chooses.
void CTimelineView::showEvent(QShowEvent* pEvent) {
    QAbstractScrollArea::showEvent(pEvent);
    UpdateScrollBar();
    if (!m_bFitted) {
        ZoomToFit();
    }
    // A row selected before the view had its size is shown now.
    if (m_nSelectedRow >= 0) {
        SelectRow(m_nSelectedRow);
    }
}

// Nothing is moved here: LaneTop and Draw read the scroll bar's value, so a repaint is enough.
void CTimelineView::scrollContentsBy(int, int) {
    viewport()->update();
}

// The order matters: the scale is first brought to what is on screen, then frozen there. Once
// following has stopped, KeepPresentInView does nothing, and the zoom would start from an older
// position. A factor below 1 zooms in.
void CTimelineView::ZoomAround(double dPixel, double dFactor) {
    KeepPresentInView();
    StopFollowing();
    m_scale.ZoomAt(dPixel, dFactor);
    viewport()->update();
}

void CTimelineView::wheelEvent(QWheelEvent* pEvent) {
    const QPoint delta = pEvent->angleDelta();
    // With Shift held the wheel is left to the base class, which scrolls the lines.
    if (pEvent->modifiers() & Qt::ShiftModifier) {
        QAbstractScrollArea::wheelEvent(pEvent);
        return;
    }
    if (delta.x() != 0 && delta.y() == 0) {
        KeepPresentInView();
        StopFollowing();
        m_scale.Pan(delta.x() / 2.0);
        viewport()->update();
    } else if (delta.y() != 0) {
        // A notch is 120 units, so one notch up gives 1.25 to the power -1, or 0.8, and zooms in
        // around the pointer. Two steps of 60 from a finer wheel come to the same as one notch.
        ZoomAround(pEvent->position().x(), std::pow(kZoomStep, -delta.y() / 120.0));
    }
    pEvent->accept();
}

// Keeps the scale and the scroll position of the press as the base for a drag. Whether it is a
// drag or a click is decided later, by how far the mouse moves.
void CTimelineView::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(pEvent);
        return;
    }
    KeepPresentInView();
    m_posPress = pEvent->position().toPoint();
    m_bPressed = true;
    m_bDragging = false;
    m_scalePress = m_scale;
    m_nScrollPress = verticalScrollBar()->value();
}

// Each move starts again from the scale and line of the press instead of adding to the last move,
// so no rounding builds up and dragging back restores the view. Once the start distance is passed,
// it stays a drag even when the mouse returns.
void CTimelineView::mouseMoveEvent(QMouseEvent* pEvent) {
    if (!m_bPressed) {
        return;
    }
    const QPoint delta = pEvent->position().toPoint() - m_posPress;
    if (!m_bDragging && delta.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    m_bDragging = true;
    StopFollowing();
    m_scale = m_scalePress;
    m_scale.Pan(delta.x());
    verticalScrollBar()->setValue(m_nScrollPress - delta.y() / LaneHeight());
    viewport()->update();
}

// The end of a drag chooses nothing. A click away from any bar clears the selection without a
// signal.
void CTimelineView::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton || !m_bPressed) {
        QAbstractScrollArea::mouseReleaseEvent(pEvent);
        return;
    }
    m_bPressed = false;
    if (m_bDragging) {
        m_bDragging = false;
        return;
    }
    const int nRow = RowAt(pEvent->position().toPoint());
    m_nSelectedRow = nRow;
    viewport()->update();
    if (nRow >= 0) {
        emit RowChosen(nRow);
    }
}

// Left moves the bars an eighth of the width to the right, which brings earlier times into view.
// The equals key zooms in too, as it shares a key with plus on many keyboards. Keys not handled
// here go to the base class, which scrolls the lines.
void CTimelineView::keyPressEvent(QKeyEvent* pEvent) {
    const double dCentre = viewport()->width() / 2.0;
    const double dStep = viewport()->width() / 8.0;
    switch (pEvent->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            KeepPresentInView();
            StopFollowing();
            m_scale.Pan(pEvent->key() == Qt::Key_Left ? dStep : -dStep);
            viewport()->update();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomAround(dCentre, 1 / kZoomStep);
            return;
        case Qt::Key_Minus:
            ZoomAround(dCentre, kZoomStep);
            return;
        case Qt::Key_Home:
            ZoomToFit();
            return;
        case Qt::Key_End:
            FollowPresent();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_nSelectedRow >= 0) {
                emit RowChosen(m_nSelectedRow);
            }
            return;
        default:
            break;
    }
    QAbstractScrollArea::keyPressEvent(pEvent);
}
