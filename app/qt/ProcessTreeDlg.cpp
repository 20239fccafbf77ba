/*
 * Shows a process forest in a table that paints and answers keys as a tree would. CBranchDelegate
 * draws depth and branch marks from the model's roles, and BranchMarkRect gives painting and mouse
 * hits the same rectangle. The event filter turns keys and clicks into Open, Close and OpenAll on
 * the model, which tells the view what lines came or went. A filter change or a rebuild of the
 * same history runs inside KeepingSelection, since a reset loses the view's current line. There is
 * no model before the first Build, so the handlers check for it.
 */
#include "app/qt/ProcessTreeDlg.h"

#include <algorithm>
#include <cstdint>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "app/qt/HistoryModel.h"
#include "app/qt/ProcessTreeModel.h"

namespace {

// Rows deeper than this are drawn at this depth: a chain thousands deep
// would otherwise push its names out of any window.
constexpr int kMaxDrawnDepth = 48;
// Pixels added to the font's height: a font 16 pixels high gives rows of 20.
constexpr int kRowPadding = 4;

int Indentation(const QWidget* pWidget) {
    // Some styles may answer zero or less, which would draw every depth at the same place; 20
    // pixels stand in then. pWidget must not be null.
    const int nIndent =
        pWidget->style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, pWidget);
    return nIndent > 0 ? nIndent : 20;
}

// Where the branch mark of a line is drawn, in its first cell.
QRect BranchMarkRect(const QRect& cell, int nDepth, int nIndent) {
    // With an indent of 20 and a cell starting at 0, depth 3 puts the mark at 60 to 79; depth 100
    // is drawn as 48, at 960.
    return QRect(cell.left() + std::min(nDepth, kMaxDrawnDepth) * nIndent, cell.top(), nIndent,
                 cell.height());
}

// Draws the first column as a tree view would: indented by depth, with the
// style's branch mark (open, closed, none) before the text.
class CBranchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(pPainter, option, index);
            return;
        }
        const int nIndent = Indentation(option.widget);
        const QRect mark =
            BranchMarkRect(option.rect, index.data(CProcessTreeModel::kDepthRole).toInt(), nIndent);
        const int nBranch = index.data(CProcessTreeModel::kBranchRole).toInt();
        // A leaf gets no mark but its text still starts after the mark's place, so siblings line
        // up.
        if (nBranch != CProcessTreeModel::kLeaf) {
            QStyleOption branch;
            branch.initFrom(option.widget);
            branch.rect = mark;
            branch.state = QStyle::State_Item | QStyle::State_Children;
            if (nBranch == CProcessTreeModel::kOpen) {
                branch.state |= QStyle::State_Open;
            }
            option.widget->style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, pPainter,
                                                  option.widget);
        }
        QStyleOptionViewItem text(option);
        // right() is the last pixel inside the mark, so the text starts one further: a mark over 0
        // to 19 puts it at 20.
        text.rect.setLeft(mark.right() + 1);
        QStyledItemDelegate::paint(pPainter, text, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == 0) {
            const int nDepth =
                std::min(index.data(CProcessTreeModel::kDepthRole).toInt(), kMaxDrawnDepth);
            // Room for the levels plus the mark itself, as paint() shifts the text: depth 2 with
            // an indent of 20 adds 60. Without it, sizing the column to its contents would cut the
            // names short.
            size.rwidth() += (nDepth + 1) * Indentation(option.widget);
        }
        return size;
    }
};

}  // namespace

CProcessTreeDlg::CProcessTreeDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Process tree"));
    m_pFilter = new QLineEdit(this);
    m_pFilter->setPlaceholderText(QStringLiteral("Filter by name, PID, user or command line"));
    m_pFilter->setClearButtonEnabled(true);
    // A table dressed as a tree: it lays out no row until it is painted, and
    // a tree view's layout calls itself once per level of depth.
    m_pView = new QTableView(this);
    QHeaderView* pRows = m_pView->verticalHeader();
    pRows->hide();
    pRows->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered first, so that the style's own minimum does not stand in the way of the height set
    // next.
    pRows->setMinimumSectionSize(1);
    pRows->setDefaultSectionSize(m_pView->fontMetrics().height() + kRowPadding);
    m_pView->setShowGrid(false);
    m_pView->setWordWrap(false);
    m_pView->setCornerButtonEnabled(false);
    // Tab goes on to the next widget instead of the next cell.
    m_pView->setTabKeyNavigation(false);
    m_pView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pView->horizontalHeader()->setHighlightSections(false);
    m_pView->horizontalHeader()->setStretchLastSection(true);
    m_pView->setItemDelegate(new CBranchDelegate(m_pView));
    // Keys arrive at the view and mouse events at its viewport, so the filter has to sit on both.
    m_pView->installEventFilter(this);
    m_pView->viewport()->installEventFilter(this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pFilter);
    pLayout->addWidget(m_pView);
    resize(900, 500);
    connect(m_pView, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // The line becomes a history row at this moment, since rows may have been dropped since
        // the tree was built; a negative row asks for nothing.
        const int nRow = m_pModel != nullptr ? m_pModel->HistoryRow(index.row()) : -1;
        if (nRow >= 0) {
            emit RowChosen(nRow);
        }
    });
    auto* pRebuild = new QAction(this);
    pRebuild->setShortcut(QKeySequence(Qt::Key_F5));
    // A shortcut works once its action belongs to a widget; on the dialog it also works while the
    // filter box has the focus.
    addAction(pRebuild);
    connect(pRebuild, &QAction::triggered, this, [this] {
        if (m_pHistory != nullptr) {
            Build(*m_pHistory);
        }
    });
    connect(m_pFilter, &QLineEdit::textChanged, this, [this](const QString& strText) {
        // Text typed before the first Build is not lost: Build hands it to the new model.
        if (m_pModel != nullptr) {
            KeepingSelection([this, &strText] { m_pModel->SetFilter(strText); });
        }
    });
}

template <typename FnChange>
void CProcessTreeDlg::KeepingSelection(FnChange fnChange) {
    // Line numbers change with the lines, so the process is remembered by id. With nothing
    // selected the row is -1, which gives kNoId and later line -1, and nothing gets selected.
    const uint64_t nId = m_pModel->LineId(m_pView->currentIndex().row());
    fnChange();
    const int nLine = m_pModel->LineOfId(nId);
    if (nLine >= 0) {
        SetCurrentLine(nLine);
    }
}

void CProcessTreeDlg::Build(const CHistoryModel& history) {
    if (m_pHistory != &history) {
        auto* pModel = new CProcessTreeModel(history, this);
        // The view moves to the new model before the old one is deleted, so it never holds a
        // deleted model.
        m_pView->setModel(pModel);
        delete m_pModel;
        m_pModel = pModel;
        m_pHistory = &history;
        // Set while the model has no nodes, so this just stores the text; Build then tests each
        // process as it adds it.
        m_pModel->SetFilter(m_pFilter->text());
        m_pModel->Build();
        // Done for a new history only, so F5 leaves the column widths the user has set.
        m_pView->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
        return;
    }
    KeepingSelection([this] { m_pModel->Build(); });
}

bool CProcessTreeDlg::IsOnBranchMark(int nLine, const QPoint& pos) const {
    // visualRect follows scrolling and is in viewport coordinates, as pos must be.
    const QRect cell = m_pView->visualRect(m_pModel->index(nLine, 0));
    return BranchMarkRect(cell, m_pModel->Depth(nLine), Indentation(m_pView)).contains(pos);
}

void CProcessTreeDlg::SetCurrentLine(int nLine) {
    const QModelIndex index = m_pModel->index(nLine, 0);
    // Current and selected line move together: the key handling reads the current one, the user
    // sees the selected one.
    m_pView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_pView->scrollTo(index);
}

bool CProcessTreeDlg::OnTreeKey(int nKey) {
    const int nLine = m_pView->currentIndex().row();
    if (m_pModel == nullptr || nLine < 0) {
        return false;
    }
    switch (nKey) {
        case Qt::Key_Right:
        case Qt::Key_Plus:
            if (m_pModel->HasChildren(nLine) && !m_pModel->IsOpen(nLine)) {
                m_pModel->Open(nLine);
            } else if (nKey == Qt::Key_Right && m_pModel->IsOpen(nLine)) {
                // The first child shown is right below an open line, so this steps into the
                // branch.
                SetCurrentLine(nLine + 1);
            }
            return true;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            if (m_pModel->IsOpen(nLine)) {
                m_pModel->Close(nLine);
            } else if (nKey == Qt::Key_Left && m_pModel->ParentLine(nLine) >= 0) {
                // A closed row or a leaf goes to its parent; a row without one stays put. The key
                // still counts as handled, so the table does not move between cells.
                SetCurrentLine(m_pModel->ParentLine(nLine));
            }
            return true;
        case Qt::Key_Asterisk:
            m_pModel->OpenAll(nLine);
            return true;
        default:
            return false;
    }
}

bool CProcessTreeDlg::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject == m_pView && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Shift and the keypad are let through, as + and * may be typed with either; with Ctrl or
        // Alt the key goes on to the view.
        if ((pKey->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier &&
            OnTreeKey(pKey->key())) {
            return true;
        }
    } else if (pObject == m_pView->viewport() && m_pModel != nullptr &&
               (pEvent->type() == QEvent::MouseButtonPress ||
                pEvent->type() == QEvent::MouseButtonDblClick)) {
        const auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        const QModelIndex index = m_pView->indexAt(pMouse->position().toPoint());
        if (pMouse->button() == Qt::LeftButton && index.isValid() && index.column() == 0 &&
            m_pModel->HasChildren(index.row()) &&
            IsOnBranchMark(index.row(), pMouse->position().toPoint())) {
            // A quick second press comes as a double-click, which is swallowed without a change:
            // the branch toggles once and the row is not activated. Swallowing the press also
            // leaves the selection where it was.
            if (pEvent->type() == QEvent::MouseButtonPress) {
                if (m_pModel->IsOpen(index.row())) {
                    m_pModel->Close(index.row());
                } else {
                    m_pModel->Open(index.row());
                }
            }
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}
