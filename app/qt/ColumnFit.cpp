#include "app/qt/ColumnFit.h"

#include <algorithm>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QVariant>
#include <utility>

#include "app/ColumnShare.h"
#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"

namespace {

// How many rows are measured for a share besides those in view, spread
// over the list, and at most how many of the newest rows after a poll: a
// history may hold a million rows, and a poll may bring thousands.
constexpr int kSampleRows = 256;
constexpr int kNewRows = 64;

bool IsPathColumn(int nColumn) {
    return nColumn == CHistoryModel::kColumnProcess ||
           nColumn == CHistoryModel::kFirstDetailColumn + kDetailCommandLine;
}

// Columns whose texts vary with the rows; the others have a fixed form that
// their default width already holds.
bool IsContentColumn(int nColumn) {
    return IsPathColumn(nColumn) || nColumn == CHistoryModel::kFirstDetailColumn + kDetailUser;
}

}  // namespace

CColumnFit::CColumnFit(QTableView* pView, const QAbstractItemModel& modelHistory,
                       std::vector<int> vecDefaults, int nPathMinimum)
    : QObject(pView),
      m_pView(pView),
      m_modelHistory(modelHistory),
      m_vecDefaults(std::move(vecDefaults)),
      m_nPathMinimum(nPathMinimum),
      m_vecWanted(m_vecDefaults) {
    // A path too long for its column keeps its start and its end.
    m_pView->setTextElideMode(Qt::ElideMiddle);
    connect(m_pView->horizontalHeader(), &QHeaderView::sectionResized, this,
            &CColumnFit::OnSectionResized);
    SetWidths(m_vecDefaults);
}

void CColumnFit::SetWidths(const std::vector<int>& vecWidths, bool bKeep) {
    m_bUserSized = m_bUserSized || bKeep;
    m_bApplying = true;
    QHeaderView* pHeader = m_pView->horizontalHeader();
    m_vecWidths.resize(m_vecDefaults.size());
    for (size_t n = 0; n < vecWidths.size() && n < m_vecWidths.size(); ++n) {
        m_vecWidths[n] = vecWidths[n];
        // A hidden section keeps the size for when it is shown again.
        pHeader->resizeSection(static_cast<int>(n), vecWidths[n]);
    }
    m_bApplying = false;
}

void CColumnFit::OnSectionResized(int nColumn, int nOldSize, int nNewSize) {
    // Hiding a column sizes it to 0 and showing it sizes it back: neither is
    // a width of its own.
    if (nColumn < 0 || static_cast<size_t>(nColumn) >= m_vecWidths.size() || nNewSize <= 0 ||
        m_pView->horizontalHeader()->isSectionHidden(nColumn)) {
        return;
    }
    m_vecWidths[static_cast<size_t>(nColumn)] = nNewSize;
    if (!m_bApplying && nOldSize > 0) {
        m_bUserSized = true;
    }
}

int CColumnFit::HeadingWidth(int nColumn) const {
    const QHeaderView* pHeader = m_pView->horizontalHeader();
    const QString strHeading =
        pHeader->model() != nullptr
            ? pHeader->model()->headerData(nColumn, Qt::Horizontal).toString()
            : QString();
    const QStyle* pStyle = pHeader->style();
    // The text, the margins either side, and the sort mark's room.
    return pHeader->fontMetrics().horizontalAdvance(strHeading) +
           3 * pStyle->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader) +
           pStyle->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, pHeader);
}

int CColumnFit::WidestCell(const QAbstractItemModel& model, const std::vector<int>& vecRows,
                           int nColumn) const {
    // The item delegate draws a cell's text between the focus frame's
    // margins, one pixel more on each side.
    const int nMargins =
        2 * (m_pView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_pView) + 1) + 2;
    const QFontMetrics metricsView = m_pView->fontMetrics();
    int nWidest = 0;
    for (const int nRow : vecRows) {
        const QModelIndex index = model.index(nRow, nColumn);
        const QString strText = index.data(Qt::DisplayRole).toString();
        if (strText.isEmpty()) {
            continue;
        }
        const QVariant font = index.data(Qt::FontRole);
        const int nText = font.isValid()
                              ? QFontMetrics(font.value<QFont>()).horizontalAdvance(strText)
                              : metricsView.horizontalAdvance(strText);
        nWidest = std::max(nWidest, nText + nMargins);
    }
    return nWidest;
}

int CColumnFit::Room() const {
    return m_pView->width() - 2 * m_pView->frameWidth() -
           m_pView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pView);
}

void CColumnFit::Share() {
    const QAbstractItemModel* pModel = m_pView->model();
    if (pModel == nullptr) {
        return;
    }
    // The rows in view, and a sample spread over the rest.
    std::vector<int> vecRows;
    const int nRows = pModel->rowCount();
    const int nTop = std::max(0, m_pView->rowAt(0));
    int nBottom = m_pView->rowAt(m_pView->viewport()->height() - 1);
    if (nBottom < 0) {
        nBottom = nRows - 1;
    }
    for (int nRow = nTop; nRow <= nBottom && nRow < nTop + kSampleRows; ++nRow) {
        vecRows.push_back(nRow);
    }
    const int nStep = std::max(1, nRows / kSampleRows);
    for (int nRow = 0; nRow < nRows; nRow += nStep) {
        vecRows.push_back(nRow);
    }
    for (size_t n = 0; n < m_vecWanted.size(); ++n) {
        const int nColumn = static_cast<int>(n);
        if (m_pView->isColumnHidden(nColumn)) {
            continue;
        }
        const int nCells = WidestCell(*pModel, vecRows, nColumn);
        if (IsContentColumn(nColumn)) {
            // Before any row, the column takes its default width.
            m_vecWanted[n] =
                nCells > 0 ? std::max(nCells, HeadingWidth(nColumn)) : m_vecDefaults[n];
        } else {
            m_vecWanted[n] = std::max({m_vecDefaults[n], HeadingWidth(nColumn), nCells});
        }
    }
    m_nMeasuredRows = m_modelHistory.rowCount();
    m_bUserSized = false;
    ApplyShare();
}

void CColumnFit::RowsAdded() {
    const int nRows = m_modelHistory.rowCount();
    if (nRows < m_nMeasuredRows) {
        // Rows were dropped from the front: what is left was measured.
        m_nMeasuredRows = nRows;
        return;
    }
    if (m_bUserSized || nRows == m_nMeasuredRows) {
        m_nMeasuredRows = nRows;
        return;
    }
    std::vector<int> vecRows;
    for (int nRow = std::max(m_nMeasuredRows, nRows - kNewRows); nRow < nRows; ++nRow) {
        vecRows.push_back(nRow);
    }
    m_nMeasuredRows = nRows;
    bool bGrew = false;
    for (size_t n = 0; n < m_vecWanted.size(); ++n) {
        // The fixed-form columns' wanted widths already hold their texts.
        const int nColumn = static_cast<int>(n);
        if (m_pView->isColumnHidden(nColumn) || !IsContentColumn(nColumn)) {
            continue;
        }
        const int nCells = WidestCell(m_modelHistory, vecRows, nColumn);
        if (nCells > m_vecWanted[n]) {
            m_vecWanted[n] = nCells;
            bGrew = true;
        }
    }
    if (bGrew) {
        ApplyShare();
    }
}

void CColumnFit::ApplyShare() {
    std::vector<SColumnNeed> vecNeeds;
    std::vector<int> vecShown;
    for (size_t n = 0; n < m_vecWanted.size(); ++n) {
        const int nColumn = static_cast<int>(n);
        if (m_pView->isColumnHidden(nColumn)) {
            continue;
        }
        SColumnNeed need;
        need.nWanted = m_vecWanted[n];
        need.nMinimum = IsPathColumn(nColumn) ? std::max(HeadingWidth(nColumn), m_nPathMinimum)
                                              : std::min(HeadingWidth(nColumn), m_vecWanted[n]);
        need.nGiveWayRank = IsPathColumn(nColumn) ? 0 : 1;
        vecNeeds.push_back(need);
        vecShown.push_back(nColumn);
    }
    const std::vector<int> vecShared = ShareColumnWidths(vecNeeds, Room());
    std::vector<int> vecWidths = m_vecWidths;
    for (size_t n = 0; n < vecShown.size(); ++n) {
        vecWidths[static_cast<size_t>(vecShown[n])] = vecShared[n];
    }
    SetWidths(vecWidths);
}
