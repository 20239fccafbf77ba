/*
 * Runs the main window: a table of recorded processes with a find bar, a status line and buttons,
 * around a controller that does the recording. The table shows m_modelHistory directly while
 * nothing is filtered or sorted, and m_proxy otherwise; ApplyProxy alone swaps the two. Methods
 * pass each other row numbers of the history and translate them to and from the shown rows at the
 * view. Around a poll, BeforePoll notes whether the list stands at its end and AfterPoll shows the
 * changes and scrolls. Settings are read at the end of the constructor and written in done(),
 * while polling waits for the first show.
 */
#include "app/qt/TrellowDlg.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVariant>
#include <string>

#include "app/capture/KernelEventFeed.h"
#include "app/HistoryColumns.h"
#include "app/ProcessTree.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/AppIcon.h"
#include "app/qt/ColumnFit.h"
#include "app/qt/FindBar.h"
#include "app/qt/OpenHistory.h"
#include "app/qt/ProcessTreeDlg.h"
#include "app/qt/StatusLine.h"
#include "app/qt/TimelineDlg.h"
#include "app/qt/TimelineView.h"
#include "util/linux/ProcHidepid.h"

namespace {

// Room above and below the text of a row.
constexpr int kRowPadding = 2;

// The template's size and places, in dialog units.
constexpr int kTemplateWidth = 320;
// In these units the list covers 6 to 312 of 320 across and 6 to 174 of 200 down, the buttons
// stand from 180 to 194, and Close ends at 264 + 50 = 314. LayOut works from these places, so one
// moved alone can overlap its neighbour.
constexpr int kTemplateHeight = 200;
constexpr int kMarginLeft = 6;
constexpr int kMarginTop = 6;
constexpr int kListWidth = 306;
constexpr int kListHeight = 168;
constexpr int kButtonsTop = 180;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kSaveLeft = 60;
constexpr int kCloseLeft = 264;
// Kept free between the list and the find bar under it.
constexpr int kFindBarGap = 4;
// Between the status line and the buttons beside it.
constexpr int kStatusGap = 6;
// The narrowest the Process and Command line columns become to let the
// other columns' texts fit.
constexpr int kPathColumnMinimum = 60;

// Saved values are found again by these keys: under a changed key the user's earlier window size,
// widths or columns are not read and the defaults apply.
const char* const kSettingsGeometry = "window/geometry";
const char* const kSettingsColumns = "window/columnWidths";
const char* const kSettingsDetails = "window/detailColumns";

// Fills in the source, the menu runner, the clock and the About runner, so the dialog calls them
// without testing for null. fnRunMessage gets no default here, which is why the constructor tests
// it before use.
STrellowDlgSeams WithDefaults(STrellowDlgSeams seams) {
    if (seams.pSource == nullptr) {
        seams.pSource = &DefaultProcessSource();
        // Filled in only along with the build's own source: a caller that brings its own source
        // and no hidepid check goes without one.
        if (!seams.fnHidingHidepid) {
            seams.fnHidingHidepid = &HidingHidepidOfThisProcess;
        }
    }
    if (!seams.fnRunMenu) {
        seams.fnRunMenu = [](QMenu& menu, const QPoint& posGlobal) { return menu.exec(posGlobal); };
    }
    // The program rate is worked out from these times, so they come from steady_clock, which does
    // not jump when the system time is set.
    if (!seams.fnNowMs) {
        seams.fnNowMs = [] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
    }
    if (!seams.fnRunAbout) {
        seams.fnRunAbout = [](CAboutDlg& dlg) { dlg.exec(); };
    }
    return seams;
}

// The recording the seams ask for: events only with the build's own source,
// as they tell of this machine's processes.
SRecordingOptions RecordingOptions(const STrellowDlgSeams& seams, const CHistory& history) {
    // Needs seams that have been through WithDefaults: the test of pSource below compares against
    // the default source, and a pointer still null would not match it.
    SRecordingOptions options;
    options.strCsvPath = seams.strCsvPath;
    options.nMaxRows = seams.nMaxRows;
    options.nMaxArgsBytes = seams.nMaxArgsBytes;
    // Holds the history by reference, so the history must outlive whoever keeps these options; the
    // constructor passes its own member.
    options.fnChangeCount = [&history] { return history.ChangeCount(); };
    options.bKeepDetails = true;
    if (!seams.bPollOnly && seams.pSource == &DefaultProcessSource()) {
        const bool bEbpf = !seams.bNoEbpf;
        options.fnMakeEventFeed = [bEbpf](CHistoryTracker& tracker) {
            return CKernelEventFeed::Make(tracker, nullptr, false, bEbpf);
        };
    }
    options.fnHidingHidepid = seams.fnHidingHidepid;
    options.fnPrintError = seams.fnPrintError;
    return options;
}

// The user's settings of the desktop application.
QSettings OpenSettings() {
    // A QSettings can be neither copied nor moved. Returned as an unnamed temporary it is built
    // directly in the caller's variable; a named local here would not compile.
    return QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow"));
}

// Adding the action to the widget is what makes the keys work without a menu that holds it. The
// owner is also its parent and deletes it.
QAction* AddShortcut(QWidget* pOwner, const QString& strText, const QKeySequence& keys) {
    auto* pAction = new QAction(strText, pOwner);
    pAction->setShortcut(keys);
    pOwner->addAction(pAction);
    return pAction;
}

}  // namespace

// The seams are moved into m_seams, so the later initialisers read m_seams and not the emptied
// parameter. Members are initialised in the order the class declares them, whatever the order
// here, so m_seams has to stay declared before m_controller and the others that read it.
CTrellowDlg::CTrellowDlg(STrellowDlgSeams seams, QWidget* pParent)
    : QDialog(pParent,
              // A top-level window of its own (and so a taskbar entry), with a
              // title, a window menu and a close box, but no minimise or
              // maximise box.
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_seams(WithDefaults(std::move(seams))),
      m_units(CDialogUnits::FromFont(font())),
      m_saveUi(this),
      m_controller(m_history, *m_seams.pSource, SaveUi(), *this,
                   RecordingOptions(m_seams, m_history)) {
    // Takes m_seams after the defaults are filled in.
    m_pOpener = new COpenHistory(*this, m_seams);
    setWindowTitle(QString::fromStdString(TitleText()));
    setWindowIcon(TrellowIcon());
    setSizeGripEnabled(true);

    m_pViewHistory = new QTableView(this);
    // A table view dressed as a report list: no row header, no grid, every
    // row the same fixed height. Unlike a tree view it does not lay out all
    // rows again for each append, so a history of a million rows still takes
    // new rows in a few milliseconds.
    QHeaderView* pRows = m_pViewHistory->verticalHeader();
    pRows->hide();
    pRows->setSectionResizeMode(QHeaderView::Fixed);
    pRows->setMinimumSectionSize(1);
    pRows->setDefaultSectionSize(m_pViewHistory->fontMetrics().height() + kRowPadding);
    m_pViewHistory->setShowGrid(false);
    m_pViewHistory->setWordWrap(false);
    m_pViewHistory->setCornerButtonEnabled(false);
    // Tab leaves the list for the buttons instead of walking its cells.
    m_pViewHistory->setTabKeyNavigation(false);
    m_pViewHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pViewHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pViewHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pViewHistory->setSortingEnabled(false);
    // The model comes before the widths, the hidden columns and the rest of the header's set-up,
    // as the header has no sections until the view has a model.
    m_pViewHistory->setModel(&m_modelHistory);
    QHeaderView* pHeader = m_pViewHistory->horizontalHeader();
    // The header's clicks go up, down and back to no order; the proxy, not
    // the view, sorts, so that the unsorted list has no proxy at all.
    pHeader->setSectionsClickable(true);
    pHeader->setHighlightSections(false);
    pHeader->setSortIndicatorShown(true);
    pHeader->setSortIndicatorClearable(true);
    pHeader->setSortIndicator(-1, Qt::AscendingOrder);
    // Connected after the mark was set to -1 above: a signal from that call would run ApplyProxy,
    // which uses the find bar, and that is not created until further down.
    connect(pHeader, &QHeaderView::sortIndicatorChanged, this,
            &CTrellowDlg::OnSortIndicatorChanged);
    pHeader->setSectionsMovable(false);
    pHeader->setStretchLastSection(false);
    pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pHeader, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        ShowHeaderMenu(m_pViewHistory->horizontalHeader()->mapToGlobal(pos));
    });
    // The widths go in the model's column order, the list's own columns first and the details
    // after them. A detail's width scales with the font: if the reference base were 6 and this
    // font's 7, a width of 100 would become 700 / 6 = 116.
    std::vector<int> vecDefaults = DefaultColumnWidths();
    for (const SHistoryColumn& column : kDetailColumns) {
        vecDefaults.push_back(column.nWidth * m_units.BaseX() / kHistoryReferenceBaseX);
    }
    m_pColumnFit = new CColumnFit(m_pViewHistory, m_modelHistory, std::move(vecDefaults),
                                  m_units.ToPixelsX(kPathColumnMinimum));

    m_pFindBar = new CFindBar(this);
    m_pFindBar->hide();
    connect(m_pFindBar, &CFindBar::FilterChanged, this, &CTrellowDlg::ApplyProxy);
    connect(m_pFindBar, &CFindBar::HideRequested, this, &CTrellowDlg::HideFindBar);
    // The notice carries a row's id, not its number, because numbers shift when earlier rows are
    // deleted. The id is looked up at the moment of the click.
    connect(m_pFindBar, &CFindBar::ShowRowRequested, this,
            [this](quint64 nRowId) { SelectHistoryRow(m_history.RowOfId(nRowId)); });

    const auto addButton = [this](const char* pszCaption) {
        return new QPushButton(QString::fromLatin1(pszCaption), this);
    };
    m_pStartStop = addButton(m_controller.StartStopCaption());
    m_pSave = addButton("Save");
    m_pClose = addButton("Close");
    // Enter presses Close unless another button has the focus.
    m_pClose->setDefault(true);
    connect(m_pStartStop, &QPushButton::clicked, this, [this] { m_controller.OnStartStop(); });
    connect(m_pSave, &QPushButton::clicked, this, &CTrellowDlg::OnSave);
    // Goes through accept, and so through done(), where the settings are saved and the recording
    // is kept.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);
    // An opened history is not recorded.
    m_pStartStop->setVisible(!IsOpened());
    m_pStatus = new CStatusLine(this);
    if (m_seams.fnRunMessage) {
        m_pStatus->SetMessageRunner(m_seams.fnRunMessage);
    }
    // Needs m_pStatus, and so comes after it is created.
    UpdateStatus();

    connect(AddShortcut(this, QStringLiteral("&Copy"), QKeySequence::Copy), &QAction::triggered,
            this, &CTrellowDlg::OnCopy);
    connect(AddShortcut(this, QStringLiteral("Select &All"), QKeySequence::SelectAll),
            &QAction::triggered, m_pViewHistory, &QTableView::selectAll);
    connect(AddShortcut(this, QStringLiteral("&Save"), QKeySequence::Save), &QAction::triggered,
            this, &CTrellowDlg::OnSave);
    connect(AddShortcut(this, QStringLiteral("&Find"), QKeySequence::Find), &QAction::triggered,
            this, &CTrellowDlg::OnFind);
    connect(AddShortcut(this, QString::fromLatin1(SOpenedWords::kOpenCommand), QKeySequence::Open),
            &QAction::triggered, m_pOpener, &COpenHistory::OnOpen);
    connect(AddShortcut(this, QStringLiteral("Process &tree"), QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, this, &CTrellowDlg::OnProcessTree);
    connect(AddShortcut(this, QStringLiteral("Time&line"), QKeySequence(Qt::CTRL | Qt::Key_L)),
            &QAction::triggered, this, &CTrellowDlg::OnTimeline);

    // Each call puts its second widget right after its first, so the calls have to run in the
    // order of the chain. A widget added between two others needs both neighbouring calls changed.
    setTabOrder(m_pViewHistory, m_pFindBar);
    setTabOrder(m_pFindBar, m_pStartStop);
    setTabOrder(m_pStartStop, m_pSave);
    setTabOrder(m_pSave, m_pStatus->LostButton());
    setTabOrder(m_pStatus->LostButton(), m_pClose);
    m_pViewHistory->setFocus();

    // From the weakest wish to the strongest: the template's size, then room for the default
    // columns, then what the user left. RestoreSettings sets m_nShownDetails, so
    // ApplyDetailColumns follows it. LayOut is called outright because Qt holds back resize events
    // until a window is shown.
    setMinimumSize(m_units.ToPixels(kTemplateWidth, kTemplateHeight));
    resize(minimumSize());
    FitWidthToColumns();
    RestoreSettings();
    ApplyDetailColumns();
    LayOut();
}

CTrellowDlg::~CTrellowDlg() = default;

// Widths of the list's own columns at this font, without the details, which the constructor
// appends. Reads the view's style and font, so the view must exist.
std::vector<int> CTrellowDlg::DefaultColumnWidths() const {
    // The text of a cell sits between margins of the style's focus frame.
    const int nMargin = m_pViewHistory->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                             m_pViewHistory) +
                        1;
    // The sample text with a margin on both sides and two dialog units to spare: 120 pixels of
    // text, a margin of 3 and 4 pixels for the units make 120 + 6 + 4 = 130.
    const int nTimeCell =
        m_pViewHistory->fontMetrics().horizontalAdvance(QString::fromLatin1(kHistoryTimeSample)) +
        2 * nMargin + m_units.ToPixelsX(2);
    std::vector<int> vecWidths;
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        vecWidths.push_back(CTrellowController::ColumnWidth(nColumn, m_units.BaseX(), nTimeCell));
    }
    return vecWidths;
}

std::vector<int> CTrellowDlg::ColumnWidths() const {
    return m_pColumnFit->Widths();
}

void CTrellowDlg::SetColumnWidths(const std::vector<int>& vecWidths) {
    m_pColumnFit->SetWidths(vecWidths);
}

// Wide enough for the four columns side by side, without a horizontal scroll
// bar, as far as the screen has room.
void CTrellowDlg::FitWidthToColumns() {
    const std::vector<int> vecWidths = ColumnWidths();
    // Adds up the first kHistoryColumnCount widths and leaves the details after them out, then the
    // frame on both sides and room for the vertical scroll bar.
    const int nList =
        std::accumulate(vecWidths.begin(), vecWidths.begin() + kHistoryColumnCount, 0) +
        2 * m_pViewHistory->frameWidth() +
        m_pViewHistory->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pViewHistory);
    // The reverse of what LayOut does to the list's width. If 320 units are 560 pixels and 306 are
    // 535, a list of 700 needs a window of 700 + 560 - 535 = 725, and LayOut then gives the list
    // 535 + (725 - 560) = 700.
    int nWidth = nList + m_units.ToPixelsX(kTemplateWidth) - m_units.ToPixelsX(kListWidth);
    if (const QScreen* pScreen = screen()) {
        nWidth = std::min(nWidth, pScreen->availableGeometry().width());
    }
    // Only widens, so the window does not drop below the minimum size set before.
    if (nWidth > width()) {
        resize(nWidth, height());
    }
}

void CTrellowDlg::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    LayOut();
}

// The template's places measured from the edges they belong to: the list
// stretches, Stop and Save keep the bottom left corner, Close the bottom
// right; the find bar, when shown, takes the bottom of the list's room.
void CTrellowDlg::LayOut() {
    // What the window has beyond the template's size goes to the list.
    const QSize sizeExtra = size() - m_units.ToPixels(kTemplateWidth, kTemplateHeight);
    const int nDx = sizeExtra.width();
    const int nDy = sizeExtra.height();
    m_pStartStop->setGeometry(
        m_units.ToPixels(kMarginLeft, kButtonsTop, kButtonWidth, kButtonHeight).translated(0, nDy));
    m_pSave->setGeometry(
        m_units.ToPixels(kSaveLeft, kButtonsTop, kButtonWidth, kButtonHeight).translated(0, nDy));
    m_pClose->setGeometry(m_units.ToPixels(kCloseLeft, kButtonsTop, kButtonWidth, kButtonHeight)
                              .translated(nDx, nDy));
    constexpr int kStatusLeft = kSaveLeft + kButtonWidth + kStatusGap;
    // Starts at 60 + 50 + 6 = 116 units and is 264 - 6 - 116 = 142 wide. It takes the window's
    // extra width, so its gap to Close stays the same as Close moves right.
    m_pStatus->setGeometry(m_units
                               .ToPixels(kStatusLeft, kButtonsTop,
                                         kCloseLeft - kStatusGap - kStatusLeft, kButtonHeight)
                               .adjusted(0, 0, nDx, 0)
                               .translated(0, nDy));

    QRect rectList =
        m_units.ToPixels(kMarginLeft, kMarginTop, kListWidth, kListHeight).adjusted(0, 0, nDx, nDy);
    // isVisibleTo asks whether the bar would show along with the dialog. Plain isVisible would be
    // false for as long as the dialog itself is hidden.
    if (m_pFindBar->isVisibleTo(this)) {
        const int nFindHeight =
            std::max(m_units.ToPixelsY(kButtonHeight), m_pFindBar->sizeHint().height());
        // QRect's bottom() is the last row inside the rectangle, hence the + 1. For a list from 10
        // to 309 and a bar 24 high, the bar starts at 286 and ends at 309; with a gap of 7 the
        // list then ends at 278, leaving rows 279 to 285 free.
        m_pFindBar->setGeometry(rectList.left(), rectList.bottom() + 1 - nFindHeight,
                                rectList.width(), nFindHeight);
        rectList.setBottom(rectList.bottom() - nFindHeight - m_units.ToPixelsY(kFindBarGap));
    }
    // In a low window the bar and its gap can need more than the list has; the list is then left
    // with no height rather than a negative one.
    if (rectList.height() < 0) {
        rectList.setHeight(0);
    }
    m_pViewHistory->setGeometry(rectList);
}

void CTrellowDlg::RestoreSettings() {
    QSettings settings = OpenSettings();
    const QByteArray geometry = settings.value(QLatin1String(kSettingsGeometry)).toByteArray();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
    // One bit a detail column; the mask drops bits of columns that do not exist. With three such
    // columns it is 7, and a stored 13 (binary 1101) becomes 5. Read before the widths, so that
    // rejected widths do not lose the choice of columns.
    m_nShownDetails = settings.value(QLatin1String(kSettingsDetails), 0u).toUInt() &
                      ((1u << kDetailColumnCount) - 1);
    // Every column's width, or the four of the list without details.
    const QVariantList listWidths = settings.value(QLatin1String(kSettingsColumns)).toList();
    const int nColumns = static_cast<int>(ColumnWidths().size());
    // Widths stored for another set of columns cannot be matched to these, so the defaults stay.
    if (listWidths.size() != kHistoryColumnCount && listWidths.size() != nColumns) {
        return;
    }
    // Gathered here first and applied together: one bad value leaves the default widths whole
    // instead of half replaced.
    std::vector<int> vecWidths;
    for (const QVariant& width : listWidths) {
        bool bOk = false;
        const int nWidth = width.toInt(&bOk);
        // A file edited by hand must not hide a column or make one absurd.
        if (!bOk || nWidth < m_units.ToPixelsX(4) || nWidth > 100000) {
            return;
        }
        vecWidths.push_back(nWidth);
    }
    // Kept as the user left them: neither the first show nor the polls
    // share them out again.
    m_pColumnFit->SetWidths(vecWidths, true);
    // Tells the first show to leave the widths alone.
    m_bWidthsRestored = true;
}

// Stores as many widths as ColumnWidths gives, which is the number RestoreSettings compares with,
// so what is saved here is accepted on the next start unless a width is out of its range.
void CTrellowDlg::SaveSettings() const {
    QSettings settings = OpenSettings();
    settings.setValue(QLatin1String(kSettingsGeometry), saveGeometry());
    QVariantList listWidths;
    for (const int nWidth : ColumnWidths()) {
        listWidths.append(nWidth);
    }
    settings.setValue(QLatin1String(kSettingsColumns), listWidths);
    settings.setValue(QLatin1String(kSettingsDetails), m_nShownDetails);
}

// QDialog brings accept, reject and the close box here, so this is the one place for work that
// must happen on closing. It comes before QDialog::done, which hides the window.
void CTrellowDlg::done(int nResult) {
    SaveSettings();
    // Esc and Enter close without a question; what was recorded stays.
    std::string strError;
    // Skipped for an opened history and when no folder is set. A failure is shown to the user, but
    // the window closes all the same.
    if (!IsOpened() && !m_seams.strKeptFolder.empty() &&
        !m_controller.KeepOnClose(CKeptHistories(m_seams.strKeptFolder), strError)) {
        m_controller.ShowKeepError(m_seams.strKeptFolder, strError);
    }
    QDialog::done(nResult);
}

void CTrellowDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    // A window can be shown more than once; the flag lets the first show alone share out the
    // widths and start polling. An opened history does not poll.
    if (!m_bInitialised && !IsOpened()) {
        m_bInitialised = true;
        if (!m_bWidthsRestored) {
            m_pColumnFit->Share();
        }
        // The first poll comes one period from now; nothing is polled here.
        m_controller.StartPolling();
    }
}

// Has to run before the new rows reach the list. At 80 of a maximum of 80 the user is at the end;
// asked after five more rows, the same place would read 80 of 85 and the list would stop
// following.
void CTrellowDlg::BeforePoll() {
    // Following the newest row only when the user looks at it: someone
    // reading further up is not pulled away.
    const QScrollBar* pScroll = m_pViewHistory->verticalScrollBar();
    // Sorted, new rows land anywhere: the view stays where it is.
    m_bFollowNewest = m_nSortColumn < 0 && pScroll->value() >= pScroll->maximum();
}

// ShowChanges comes first, since the widths, the scrolling, the match count and the row count in
// the status all read the rows it brings in.
void CTrellowDlg::AfterPoll() {
    // What the poll and the events since the last one changed, in one go.
    m_modelHistory.ShowChanges();
    m_pColumnFit->RowsAdded();
    if (m_bFollowNewest) {
        m_pViewHistory->scrollToBottom();
    }
    UpdateMatchCount();
    // Counts the ids issued rather than the rows present, a number that falls when rows are
    // deleted. Sampled before UpdateStatus, which shows the rate.
    m_rate.Sample(m_seams.fnNowMs(), m_modelHistory.RowIds().IssuedCount());
    UpdateStatus();
}

void CTrellowDlg::UpdateStatus() {
    if (IsOpened()) {
        m_pStatus->TextLabel()->setText(
            QString::fromStdString(SOpenedWords::StatusText(m_modelHistory.rowCount())));
        return;
    }
    SRecordingStatus status;
    status.eMode = m_controller.CaptureMode();
    status.dProgramsPerSecond = m_rate.PerSecond();
    status.nRows = m_modelHistory.rowCount();
    m_pStatus->Show(
        status, CaptureSummary(m_controller.EventsDescription(), CHistoryTracker::kPollPeriodMs),
        m_controller.LostEvents());
}

// The caption and the title both depend on the controller's state, so they are set again together.
void CTrellowDlg::StateChanged() {
    m_pStartStop->setText(QString::fromLatin1(m_controller.StartStopCaption()));
    setWindowTitle(QString::fromStdString(TitleText()));
}

std::string CTrellowDlg::TitleText() const {
    return IsOpened() ? SOpenedWords::Title(m_seams.strOpenedPath) : m_controller.Title();
}

void CTrellowDlg::OnSave() {
    m_controller.OnSave();
}

// History rows of the selection, in the order the list shows them. If the sorted list shows
// history rows 7, 2 and 5 and the first two are selected, the result is 7, 2; copied text
// therefore follows the screen.
std::vector<int> CTrellowDlg::SelectedRows() const {
    QModelIndexList listSelected = m_pViewHistory->selectionModel()->selectedRows();
    std::sort(listSelected.begin(), listSelected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const bool bProxied = m_pViewHistory->model() == &m_proxy;
    std::vector<int> vecRows;
    for (const QModelIndex& index : listSelected) {
        vecRows.push_back(bProxied ? m_proxy.mapToSource(index).row() : index.row());
    }
    return vecRows;
}

void CTrellowDlg::OnCopy() {
    const std::vector<int> vecRows = SelectedRows();
    // With nothing selected the clipboard keeps what it has.
    if (vecRows.empty()) {
        return;
    }
    const std::string strText = m_controller.CopyText(vecRows);
    QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(strText.c_str()));
}

void CTrellowDlg::OnFind() {
    // With the bar already open this only returns to its text and selects it, ready to be typed
    // over.
    if (!m_pFindBar->isVisibleTo(this)) {
        const QScrollBar* pScroll = m_pViewHistory->verticalScrollBar();
        // Noted before the bar takes room and the filter removes rows, both of which change the
        // scroll range. HideFindBar uses it to go back to following.
        m_bFollowAfterFind = m_nSortColumn < 0 && pScroll->value() >= pScroll->maximum();
        m_pFindBar->show();
        LayOut();
        // HideFindBar leaves the bar's words alone, so words still in it filter again from here.
        ApplyProxy();
    }
    m_pFindBar->TextEdit()->setFocus();
    m_pFindBar->TextEdit()->selectAll();
}

// The bar is hidden first because LayOut and ApplyProxy both go by its visibility: while it shows,
// its room stays taken and its filter stays on.
void CTrellowDlg::HideFindBar() {
    m_pFindBar->hide();
    LayOut();
    ApplyProxy();
    // Whoever followed the newest row before finding follows it again, not
    // the row the filtered list left current.
    if (m_bFollowAfterFind && m_nSortColumn < 0) {
        m_pViewHistory->scrollToBottom();
    }
    m_pViewHistory->setFocus();
}

// Brings the list in line with the find bar and the sort order. The proxy is needed if there is a
// filter, the running-only box or a sort column. If the need matches what is in place, the proxy
// is at most updated; otherwise the view's model is swapped and its state carried over. Safe to
// call after a change of any of these, or of none.
void CTrellowDlg::ApplyProxy() {
    const bool bShown = m_pFindBar->isVisibleTo(this);
    const CRowFilter none;
    // A hidden bar counts as empty whatever its text. The reference may point at the local none,
    // so that has to live to the end of the method.
    const CRowFilter& filter = bShown ? m_pFindBar->Filter() : none;
    const bool bRunningOnly = bShown && m_pFindBar->RunningOnly();
    const bool bActive = !filter.IsEmpty() || bRunningOnly || m_nSortColumn >= 0;
    const bool bInPlace = m_pViewHistory->model() == &m_proxy;
    if (bActive && bInPlace) {
        m_proxy.SetFilter(filter, bRunningOnly, m_nShownDetails);
        m_proxy.SetOrder(m_nSortColumn, m_eSortOrder);
        UpdateMatchCount();
        return;
    }
    if (!bActive && !bInPlace) {
        UpdateMatchCount();
        return;
    }
    // A new model gives the header new sections and the view a new
    // selection: the widths, the hidden columns, the sort mark, the selected
    // rows and the current one are set again.
    const std::vector<int> vecWidths = ColumnWidths();
    const std::vector<int> vecSelected = SelectedRows();
    const QModelIndex current = m_pViewHistory->currentIndex();
    const int nCurrent = !current.isValid()                    ? -1
                         : m_pViewHistory->model() == &m_proxy ? m_proxy.mapToSource(current).row()
                                                               : current.row();
    // setModel gives the view a new selection model and leaves the old one to the caller, so it is
    // remembered here and deleted after the swap; otherwise each swap would leave one behind until
    // the view goes.
    QItemSelectionModel* pOldSelection = m_pViewHistory->selectionModel();
    if (bActive) {
        // Filtered and put in order before the list sees it, in one pass.
        m_proxy.SetFilter(filter, bRunningOnly, m_nShownDetails);
        m_proxy.SetOrder(m_nSortColumn, m_eSortOrder);
        m_proxy.setSourceModel(&m_modelHistory);
        m_pViewHistory->setModel(&m_proxy);
    } else {
        // The view moves off the proxy before the proxy loses its source, so it does not have to
        // follow the proxy being emptied.
        m_pViewHistory->setModel(&m_modelHistory);
        m_proxy.setSourceModel(nullptr);
        m_proxy.SetFilter(none, false);
        m_proxy.SetOrder(-1, Qt::AscendingOrder);
    }
    delete pOldSelection;
    SetColumnWidths(vecWidths);
    ApplyDetailColumns();
    {
        // Setting the mark would signal OnSortIndicatorChanged, which calls ApplyProxy again in
        // the middle of this one.
        const QSignalBlocker blocker(m_pViewHistory->horizontalHeader());
        m_pViewHistory->horizontalHeader()->setSortIndicator(m_nSortColumn, m_eSortOrder);
    }
    SelectHistoryRows(vecSelected, nCurrent);
    UpdateMatchCount();
}

// Takes history rows in any order and selects those the list shows. A row the filter hides maps to
// an invalid index, whose row is -1, and is left out.
void CTrellowDlg::SelectHistoryRows(const std::vector<int>& vecRows, int nCurrent) {
    const QAbstractItemModel* pModel = m_pViewHistory->model();
    const auto shownRow = [this, pModel](int nRow) {
        const QModelIndex index = m_modelHistory.index(nRow, 0);
        return pModel == &m_proxy ? m_proxy.mapFromSource(index).row() : index.row();
    };
    std::vector<int> vecShown;
    vecShown.reserve(vecRows.size());
    for (const int nRow : vecRows) {
        const int nShown = shownRow(nRow);
        if (nShown >= 0) {
            vecShown.push_back(nShown);
        }
    }
    // A selection of every row stays a few ranges, not one per row.
    std::sort(vecShown.begin(), vecShown.end());
    QItemSelection selection;
    const int nLastColumn = pModel->columnCount() - 1;
    // Joins neighbouring rows: shown rows 2, 3, 4 and 7 become the ranges 2 to 4 and 7 to 7. The
    // rows must be sorted for this.
    for (size_t i = 0; i < vecShown.size();) {
        size_t nEnd = i + 1;
        while (nEnd < vecShown.size() && vecShown[nEnd] == vecShown[nEnd - 1] + 1) {
            ++nEnd;
        }
        selection.select(pModel->index(vecShown[i], 0),
                         pModel->index(vecShown[nEnd - 1], nLastColumn));
        i = nEnd;
    }
    QItemSelectionModel* pSelection = m_pViewHistory->selectionModel();
    const int nCurrentShown = nCurrent >= 0 ? shownRow(nCurrent) : -1;
    if (nCurrentShown >= 0) {
        const QModelIndex current = pModel->index(nCurrentShown, 0);
        // NoUpdate moves the current row without touching the selection, which is set separately
        // below.
        pSelection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        m_pViewHistory->scrollTo(current);
    }
    if (!selection.isEmpty()) {
        pSelection->select(selection, QItemSelectionModel::ClearAndSelect);
    }
}

void CTrellowDlg::OnSortIndicatorChanged(int nSection, Qt::SortOrder eOrder) {
    // Section -1 means no sort column. Both values are stored before ApplyProxy, which reads them
    // for the proxy and for the header's mark.
    m_nSortColumn = nSection;
    m_eSortOrder = eOrder;
    ApplyProxy();
}

// A negative column brings back the recording order; one past the last is ignored.
void CTrellowDlg::SortBy(int nColumn, Qt::SortOrder eOrder) {
    if (nColumn >= m_modelHistory.columnCount()) {
        return;
    }
    // The header tells OnSortIndicatorChanged, as after a click.
    m_pViewHistory->horizontalHeader()->setSortIndicator(nColumn < 0 ? -1 : nColumn, eOrder);
}

void CTrellowDlg::OnAbout() {
    const std::string strEvents = Controller().EventsDescription();
    // If the events' description is "X" this reads "Capturing with X and the polls", and with an
    // empty one "Capturing with the polls".
    const std::string strCapture =
        "Capturing with " + (strEvents.empty() ? std::string() : strEvents + " and ") + "the polls";
    CAboutDlg dlg(this, m_seams.fnOpenUrl, QString::fromStdString(strCapture));
    m_seams.fnRunAbout(dlg);
}

void CTrellowDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    ShowContextMenu(pEvent->globalPos());
    pEvent->accept();
}

void CTrellowDlg::keyPressEvent(QKeyEvent* pEvent) {
    // A key pressed on the keypad or under a switched layout group carries an extra modifier,
    // which would make the exact comparisons below fail.
    const Qt::KeyboardModifiers modifiers =
        pEvent->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (pEvent->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        OnAbout();
        return;
    }
    if ((pEvent->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (pEvent->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        // From the keyboard the menu opens over the widget that has the focus.
        QWidget* pFocus = focusWidget() != nullptr ? focusWidget() : this;
        ShowContextMenu(pFocus->mapToGlobal(pFocus->rect().center()));
        return;
    }
    // The rest goes to QDialog, which handles Esc and Enter.
    QDialog::keyPressEvent(pEvent);
}

void CTrellowDlg::ShowContextMenu(const QPoint& posGlobal) {
    QMenu menu(this);
    QAction* pCopy = menu.addAction(QStringLiteral("&Copy"));
    pCopy->setShortcut(QKeySequence::Copy);
    pCopy->setEnabled(!m_pViewHistory->selectionModel()->selectedRows().isEmpty());
    const std::vector<int> vecSelected = SelectedRows();
    QAction* pCopyArgs = menu.addAction(QStringLiteral("Copy co&mmand line"));
    // The size is tested first, as vecSelected[0] does not exist for an empty selection.
    pCopyArgs->setEnabled(vecSelected.size() == 1 &&
                          !m_controller.CommandLineText(vecSelected[0]).empty());
    QAction* pParent = menu.addAction(QStringLiteral("Go to &parent"));
    pParent->setEnabled(vecSelected.size() == 1 && ParentRow(m_history, vecSelected[0]) >= 0);
    QAction* pTree = menu.addAction(QStringLiteral("Process &tree..."));
    pTree->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    QAction* pTimeline = menu.addAction(QStringLiteral("Time&line..."));
    pTimeline->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    menu.addSeparator();
    m_pOpener->AddMenuItems(menu);
    menu.addSeparator();
    QAction* pAbout = menu.addAction(QStringLiteral("&About Trellow..."));
    // Null when the user dismisses the menu, which matches none of the actions compared below.
    QAction* pChosen = m_seams.fnRunMenu(menu, posGlobal);
    if (m_pOpener->RunChosen(pChosen)) {
        return;
    }
    if (pChosen == pCopy) {
        OnCopy();
    } else if (pChosen == pCopyArgs) {
        QGuiApplication::clipboard()->setText(
            QString::fromStdString(m_controller.CommandLineText(vecSelected[0])));
    } else if (pChosen == pParent) {
        OnGoToParent();
    } else if (pChosen == pTree) {
        OnProcessTree();
    } else if (pChosen == pTimeline) {
        OnTimeline();
    } else if (pChosen == pAbout) {
        OnAbout();
    }
}

// Reads the selection afresh instead of relying on the menu having enabled the command. Without a
// parent row in the history nothing happens.
void CTrellowDlg::OnGoToParent() {
    const std::vector<int> vecSelected = SelectedRows();
    if (vecSelected.size() != 1) {
        return;
    }
    const int nParent = ParentRow(m_history, vecSelected[0]);
    // Tested here because SelectHistoryRow would clear the filter to reach a hidden row.
    if (nParent >= 0 && m_pViewHistory->model() == &m_proxy &&
        !m_proxy.mapFromSource(m_modelHistory.index(nParent, 0)).isValid()) {
        // The filter the user typed stays; the bar says why nothing moved.
        m_pFindBar->ShowHiddenRowNotice(
            QStringLiteral("The parent (PID %1) is hidden by the filter")
                .arg(m_history.ProcessId(nParent)),
            m_history.RowId(nParent));
    } else if (nParent >= 0) {
        SelectHistoryRow(nParent);
    }
}

void CTrellowDlg::SelectHistoryRow(int nRow) {
    // Callers may pass the result of a lookup; a row outside the history changes nothing.
    if (nRow < 0 || nRow >= m_history.Count()) {
        return;
    }
    QModelIndex index = m_modelHistory.index(nRow, 0);
    if (m_pViewHistory->model() == &m_proxy) {
        index = m_proxy.mapFromSource(index);
        if (!index.isValid()) {
            // Hidden by the find bar: everything is shown again.
            m_pFindBar->TextEdit()->clear();
            m_pFindBar->RunningOnlyBox()->setChecked(false);
            index = m_modelHistory.index(nRow, 0);
        }
    }
    m_pViewHistory->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_pViewHistory->scrollTo(index);
    m_pViewHistory->setFocus();
}

void CTrellowDlg::OnProcessTree() {
    // Made on first use and kept as a child of this window. Connecting inside this branch keeps a
    // choice from being handled twice after a second opening.
    if (m_pTreeDlg == nullptr) {
        m_pTreeDlg = new CProcessTreeDlg(this);
        connect(m_pTreeDlg, &CProcessTreeDlg::RowChosen, this, [this](int nRow) {
            SelectHistoryRow(nRow);
            activateWindow();
        });
    }
    // Handed the model at each opening, while the timeline gets it once, in its constructor.
    m_pTreeDlg->Build(m_modelHistory);
    m_pTreeDlg->show();
    m_pTreeDlg->raise();
}

void CTrellowDlg::OnTimeline() {
    if (m_pTimelineDlg == nullptr) {
        CTimelineDlg::SSeams seams;
        seams.fnRunMenu = m_seams.fnRunMenu;
        m_pTimelineDlg = new CTimelineDlg(m_modelHistory, seams, this);
        connect(m_pTimelineDlg, &CTimelineDlg::RowChosen, this, [this](int nRow) {
            SelectHistoryRow(nRow);
            activateWindow();
        });
    }
    // It opens on the row the list is on.
    const std::vector<int> vecSelected = SelectedRows();
    // With several rows selected it is the topmost one as shown; with none, the timeline keeps the
    // bar it had.
    if (!vecSelected.empty()) {
        m_pTimelineDlg->View()->SelectRow(vecSelected.front());
    }
    m_pTimelineDlg->show();
    m_pTimelineDlg->raise();
}

// Bit n of the mask stands for detail column n: a mask of 5 (binary 101) shows columns 0 and 2.
// The range is tested before the shift, which is undefined for a negative count.
bool CTrellowDlg::IsDetailColumnShown(int nDetailColumn) const {
    return nDetailColumn >= 0 && nDetailColumn < kDetailColumnCount &&
           (m_nShownDetails >> nDetailColumn) & 1u;
}

void CTrellowDlg::ShowDetailColumn(int nDetailColumn, bool bShow) {
    if (nDetailColumn < 0 || nDetailColumn >= kDetailColumnCount) {
        return;
    }
    // Nothing to change, so the filter is not run again and the widths are not shared out anew.
    if (bShow == IsDetailColumnShown(nDetailColumn)) {
        return;
    }
    // From a mask of 5, showing column 1 gives 7 and hiding column 2 gives 1.
    m_nShownDetails =
        bShow ? m_nShownDetails | (1u << nDetailColumn) : m_nShownDetails & ~(1u << nDetailColumn);
    ApplyDetailColumns();
    // The find bar's words look in the columns shown.
    ApplyProxy();
    // Last, since ApplyProxy may swap the model and put the earlier widths back.
    m_pColumnFit->Share();
}

// Detail n is the model's column kFirstDetailColumn + n. A new model in the view starts with every
// column shown, so this runs after each swap as well as after a change of the mask.
void CTrellowDlg::ApplyDetailColumns() {
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        m_pViewHistory->setColumnHidden(CHistoryModel::kFirstDetailColumn + nDetail,
                                        !IsDetailColumnShown(nDetail));
    }
}

void CTrellowDlg::ShowHeaderMenu(const QPoint& posGlobal) {
    QMenu menu(this);
    std::vector<QAction*> vecActions;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        QAction* pAction = menu.addAction(QString::fromLatin1(kDetailColumns[nDetail].pszHeading));
        pAction->setCheckable(true);
        pAction->setChecked(IsDetailColumnShown(nDetail));
        // An action's place here is its detail column's number, which the loop after the menu
        // relies on.
        vecActions.push_back(pAction);
    }
    menu.addSeparator();
    QAction* pRecorded = menu.addAction(QStringLiteral("Recording order"));
    // Offered only while a column is sorted; otherwise the list is in recording order already.
    pRecorded->setEnabled(m_nSortColumn >= 0);
    QAction* pChosen = m_seams.fnRunMenu(menu, posGlobal);
    if (pChosen != nullptr && pChosen == pRecorded) {
        SortBy(-1);
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (pChosen != nullptr && pChosen == vecActions[static_cast<size_t>(nDetail)]) {
            // The new state comes from the mask and not from the action's check mark, which a
            // click in the menu has already flipped.
            ShowDetailColumn(nDetail, !IsDetailColumnShown(nDetail));
        }
    }
}

void CTrellowDlg::UpdateMatchCount() {
    // The proxy can be in place for sorting alone, when every row is shown; the bar then gets -1
    // in place of a number of matches.
    if (m_pViewHistory->model() == &m_proxy && m_proxy.IsFiltering()) {
        m_pFindBar->SetMatchCount(m_proxy.rowCount(), m_modelHistory.rowCount());
    } else {
        m_pFindBar->SetMatchCount(-1, m_modelHistory.rowCount());
    }
}
