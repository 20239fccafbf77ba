/*
 * Puts the timeline view in a window with a choice of grouping above it and the colour legend
 * below. The view does the drawing and follows the history; the window passes the grouping down to
 * it and its chosen rows up to whoever listens. Menu, path question and error box each go through
 * a seam when one is set and through the toolkit otherwise. Saving takes the picture first, then
 * asks for the path, then writes the file, and reports a failure with its reason.
 */
#include "app/qt/TimelineDlg.h"

#include <cerrno>
#include <cstdio>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/qt/HistoryModel.h"
#include "app/qt/TimelineView.h"
#include "util/FileReplace.h"

namespace {

// The legend: a swatch of each colour and what it means.
QWidget* MakeLegend(QWidget* pParent) {
    auto* pLegend = new QWidget(pParent);
    auto* pLayout = new QHBoxLayout(pLegend);
    pLayout->setContentsMargins(0, 0, 0, 0);
    const std::pair<ETimelineStatus, const char*> kItems[] = {
        {ETimelineStatus::kRunning, "Running"},
        {ETimelineStatus::kExitZero, "Exit 0"},
        {ETimelineStatus::kExitNonZero, "Other exit code"},
        {ETimelineStatus::kSignal, "Signal"},
        {ETimelineStatus::kUnknown, "End unknown"},
    };
    // The swatches follow the font, a little lower than a line of text, so they fit beside their
    // labels at any font size.
    const int nSide = pLegend->fontMetrics().height() - 4;
    for (const auto& [eStatus, pszText] : kItems) {
        QPixmap swatch(nSide, nSide);
        // The colour comes from the function that paints the bars, so legend and bars cannot
        // differ.
        swatch.fill(CTimelineView::StatusColour(eStatus));
        auto* pSwatch = new QLabel(pLegend);
        pSwatch->setPixmap(swatch);
        pLayout->addWidget(pSwatch);
        pLayout->addWidget(new QLabel(QString::fromLatin1(pszText), pLegend));
        pLayout->addSpacing(nSide);
    }
    pLayout->addStretch();
    return pLegend;
}

}  // namespace

CTimelineDlg::CTimelineDlg(CHistoryModel& history, SSeams seams, QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_seams(std::move(seams)) {
    setWindowTitle(QStringLiteral("Timeline"));
    m_pGrouping = new QComboBox(this);
    m_pGrouping->addItem(QStringLiteral("One process a line, under its parent"),
                         static_cast<int>(ETimelineGrouping::kByParent));
    m_pGrouping->addItem(QStringLiteral("By program"),
                         static_cast<int>(ETimelineGrouping::kByProgram));
    m_pGrouping->addItem(QStringLiteral("By user"), static_cast<int>(ETimelineGrouping::kByUser));
    auto* pLines = new QLabel(QStringLiteral("&Lines:"), this);
    pLines->setBuddy(m_pGrouping);
    m_pView = new CTimelineView(this);
    m_pView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pView->SetModel(&history);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pLines);
    pTop->addWidget(m_pGrouping);
    pTop->addStretch();
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pView, 1);
    pLayout->addWidget(MakeLegend(this));
    resize(900, 500);
    m_pView->setFocus();

    // The grouping is read from the item's data, not from its position, so entries can be
    // reordered without changing what they select.
    connect(m_pGrouping, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        m_pView->SetGrouping(static_cast<ETimelineGrouping>(m_pGrouping->itemData(nIndex).toInt()));
    });
    connect(m_pView, &CTimelineView::RowChosen, this, &CTimelineDlg::RowChosen);
    connect(m_pView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(m_pView->mapToGlobal(pos)); });
}

// The shortcuts tell the user which keys do the same in the view: CTimelineView::keyPressEvent
// handles Home and End itself while the view has the focus.
void CTimelineDlg::ShowContextMenu(const QPoint& posGlobal) {
    QMenu menu(this);
    QAction* pFit = menu.addAction(QStringLiteral("Show &everything"));
    pFit->setShortcut(QKeySequence(Qt::Key_Home));
    QAction* pFollow = menu.addAction(QStringLiteral("&Follow the present"));
    pFollow->setShortcut(QKeySequence(Qt::Key_End));
    menu.addSeparator();
    QAction* pSave = menu.addAction(QStringLiteral("&Save picture as PNG..."));
    // The chosen action belongs to the menu on the stack, so it is compared and acted on before
    // this method returns. Null means the menu was closed without a choice.
    QAction* pChosen =
        m_seams.fnRunMenu ? m_seams.fnRunMenu(menu, posGlobal) : menu.exec(posGlobal);
    if (pChosen == nullptr) {
        return;
    }
    if (pChosen == pFit) {
        m_pView->ZoomToFit();
    } else if (pChosen == pFollow) {
        m_pView->FollowPresent();
    } else if (pChosen == pSave) {
        OnSavePicture();
    }
}

// A cancelled question ends quietly; only a failed write leads to a message. The path is kept as
// the file system's bytes and turned into text just for that message.
void CTimelineDlg::OnSavePicture() {
    // Taken before the file dialog: the picture as the user saw it.
    const QImage image = m_pView->Picture();
    std::string strPath;
    if (m_seams.fnAskPicturePath) {
        if (!m_seams.fnAskPicturePath(strPath)) {
            return;
        }
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("PNG images (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
        dialog.selectFile(QStringLiteral("trellow-timeline.png"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        strPath = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    }
    std::string strReason;
    if (SavePng(image, strPath, strReason)) {
        return;
    }
    const QString strText = QStringLiteral("The picture could not be saved to\n") +
                            QString::fromLocal8Bit(strPath.c_str()) + QStringLiteral("\n\n") +
                            QString::fromLocal8Bit(strReason.c_str());
    if (m_seams.fnShowError) {
        m_seams.fnShowError(strText);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trellow"), strText, QMessageBox::Ok,
                    this);
    // The text holds a path, whose name may contain markup characters; as plain text they show as
    // they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The PNG is made in memory first, so an image that cannot be encoded fails before any file is
// touched. A failed Begin, a short write and a failed Commit all end at the description of nError
// below.
bool CTimelineDlg::SavePng(const QImage& image, const std::string& strPath,
                           std::string& strReason) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        strReason = "The picture could not be made.";
        return false;
    }
    // Through the same safe replacement as every other save.
    CFileReplace replace;
    int nError = 0;
    if (replace.Begin(strPath.c_str(), nError)) {
        // Commit is reached only when the whole buffer was taken. On a short write with errno at
        // 0, EIO stands in, so that the reason still describes an error.
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), replace.File()) !=
            static_cast<size_t>(bytes.size())) {
            nError = errno != 0 ? errno : EIO;
        } else if (replace.Commit(nError)) {
            return true;
        }
    }
    strReason = DescribeFileError(nError, replace.RefusedFolder());
    return false;
}
