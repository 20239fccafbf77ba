#include "app/qt/TrellowDlg.h"

#include <iterator>
#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <string>

#include "app/CsvExport.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/AppIcon.h"

namespace {

const char* const kCaptionStop = "Stop";
const char* const kCaptionStart = "Start";

// The columns' widths in pixels, not dialog units (the headers are the
// model's).
constexpr int kColumnWidths[] = {70, 400, 120, 120};

// Room above and below the text of a row.
constexpr int kRowPadding = 2;

STrellowDlgSeams WithDefaults(STrellowDlgSeams seams) {
    if (seams.pSource == nullptr) {
        seams.pSource = &DefaultProcessSource();
    }
    if (!seams.pfnAskSavePath) {
        seams.pfnAskSavePath = &CTrellowDlg::AskSavePathWithDialog;
    }
    if (!seams.pfnShowError) {
        seams.pfnShowError = &CTrellowDlg::ShowErrorBox;
    }
    if (!seams.pfnRunMenu) {
        seams.pfnRunMenu = [](QMenu& menu, const QPoint& posGlobal) {
            return menu.exec(posGlobal);
        };
    }
    if (!seams.pfnRunAbout) {
        seams.pfnRunAbout = [](CAboutDlg& dlg) { dlg.exec(); };
    }
    return seams;
}

QPushButton* AddButton(QWidget* pParent, const char* pszCaption, const QRect& rect) {
    auto* pButton = new QPushButton(QString::fromLatin1(pszCaption), pParent);
    pButton->setGeometry(rect);
    return pButton;
}

}  // namespace

CTrellowDlg::CTrellowDlg(STrellowDlgSeams seams, QWidget* pParent)
    : QDialog(pParent,
              // A top-level window of its own (and so a taskbar entry), with a
              // title, a window menu and a close box, but no minimise or
              // maximise box.
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_seams(WithDefaults(std::move(seams))),
      m_units(CDialogUnits::FromFont(font())),
      m_tracker(m_modelHistory, *m_seams.pSource) {
    setWindowTitle(QStringLiteral("Trellow"));
    setWindowIcon(TrellowIcon());
    setFixedSize(m_units.ToPixels(320, 200));

    m_pViewHistory = new QTableView(this);
    m_pViewHistory->setGeometry(m_units.ToPixels(6, 6, 306, 168));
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
    m_pViewHistory->setModel(&m_modelHistory);
    QHeaderView* pHeader = m_pViewHistory->horizontalHeader();
    // Rows stay in the order they were recorded: a header click does nothing.
    pHeader->setSectionsClickable(false);
    pHeader->setHighlightSections(false);
    pHeader->setSortIndicatorShown(false);
    pHeader->setSectionsMovable(false);
    pHeader->setStretchLastSection(false);
    pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int nColumn = 0; nColumn < static_cast<int>(std::size(kColumnWidths)); ++nColumn) {
        pHeader->resizeSection(nColumn, kColumnWidths[nColumn]);
    }

    m_pStartStop = AddButton(this, kCaptionStop, m_units.ToPixels(6, 180, 50, 14));
    m_pSave = AddButton(this, "Save", m_units.ToPixels(60, 180, 50, 14));
    m_pClose = AddButton(this, "Close", m_units.ToPixels(264, 180, 50, 14));
    // Enter presses Close unless another button has the focus.
    m_pClose->setDefault(true);
    connect(m_pStartStop, &QPushButton::clicked, this, &CTrellowDlg::OnStartStop);
    connect(m_pSave, &QPushButton::clicked, this, &CTrellowDlg::OnSave);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(m_pViewHistory, m_pStartStop);
    setTabOrder(m_pStartStop, m_pSave);
    setTabOrder(m_pSave, m_pClose);
    m_pViewHistory->setFocus();
}

CTrellowDlg::~CTrellowDlg() {
    // No poll may reach a half-destroyed dialog.
    Stop();
}

void CTrellowDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
}

void CTrellowDlg::OnInitDialog() {
    // The first poll comes one period from now; nothing is polled here.
    Start(kPollPeriodMs, false);
    UpdateStartStopCaption();
}

void CTrellowDlg::OnTimer(uint32_t dwTime) {
    CWinTimer::OnTimer(dwTime);
    m_tracker.Poll();
}

void CTrellowDlg::OnStartStop() {
    if (m_nTimerId != 0) {
        Stop();
    } else {
        Start(kPollPeriodMs, false);
    }
    UpdateStartStopCaption();
}

// The caption shows what the button will do, judged from the timer itself:
// a timer that failed to start must not leave "Stop" on the button.
void CTrellowDlg::UpdateStartStopCaption() {
    m_pStartStop->setText(QString::fromLatin1(m_nTimerId != 0 ? kCaptionStop : kCaptionStart));
}

void CTrellowDlg::OnSave() {
    // Polls go on while the file dialog is open; the rows are copied as
    // they stand when it closes, since nothing below runs the event loop.
    const QString strPath = m_seams.pfnAskSavePath(this);
    if (strPath.isEmpty()) {
        return;
    }
    const QByteArray path = QFile::encodeName(strPath);
    std::string strError;
    if (!ExportHistoryCsv(m_modelHistory, path.constData(), &strError)) {
        // Say so: otherwise the program could be closed in the belief that
        // the history is safe on disk.
        m_seams.pfnShowError(
            this, QStringLiteral("Trellow"),
            QStringLiteral("The history could not be saved to\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(strPath), QString::fromLocal8Bit(strError.c_str())));
    }
}

void CTrellowDlg::OnAbout() {
    CAboutDlg dlg(this, m_seams.pfnOpenUrl);
    m_seams.pfnRunAbout(dlg);
}

void CTrellowDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    ShowContextMenu(pEvent->globalPos());
    pEvent->accept();
}

void CTrellowDlg::keyPressEvent(QKeyEvent* pEvent) {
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
    QDialog::keyPressEvent(pEvent);
}

void CTrellowDlg::ShowContextMenu(const QPoint& posGlobal) {
    QMenu menu(this);
    QAction* pAbout = menu.addAction(QStringLiteral("&About Trellow..."));
    if (m_seams.pfnRunMenu(menu, posGlobal) == pAbout) {
        OnAbout();
    }
}

QString CTrellowDlg::AskSavePathWithDialog(QWidget* pParent) {
    QFileDialog dialog(pParent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV Files (*.csv)"));
    // Added to a name typed without one; an existing file is only replaced
    // after the user confirms (the dialog asks by default).
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

void CTrellowDlg::ShowErrorBox(QWidget* pParent, const QString& strTitle, const QString& strText) {
    QMessageBox::warning(pParent, strTitle, strText);
}
