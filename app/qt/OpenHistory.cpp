/*
 * Opens saved histories, each in a window of its own, whether asked for on the command line, in
 * the menu or by dropping files. Those routes meet in OpenWindow, which builds a dialog, has that
 * dialog's own opener load the file, remembers the path in the settings and counts the window
 * until it is destroyed. The count and the wait loop are shared by the whole process, so
 * WaitForOpenWindows can return when the last window goes. The menu needs AddMenuItems before
 * RunChosen, which looks the chosen action up among those kept from it.
 */
#include "app/qt/OpenHistory.h"

#include <algorithm>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>
#include <QVariant>

#include "app/KeptHistories.h"
#include "app/qt/DesktopCommandLine.h"
#include "app/qt/StatusLine.h"
#include "util/TerminalText.h"

namespace {

const char* const kSettingsRecent = "history/recentFiles";

// Raised in OpenWindow and lowered as a window is destroyed. g_pWaitLoop points to a local of
// WaitForOpenWindows and is null outside it.
int g_nOpenWindows = 0;
QEventLoop* g_pWaitLoop = nullptr;

QSettings OpenSettings() {
    return QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow"));
}

// A setting not yet written gives an empty list; empty entries are skipped.
std::vector<std::string> RememberedFiles() {
    std::vector<std::string> vecPaths;
    for (const QVariant& path : OpenSettings().value(QLatin1String(kSettingsRecent)).toList()) {
        const QByteArray bytes = path.toByteArray();
        if (!bytes.isEmpty()) {
            vecPaths.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    return vecPaths;
}

// strPath first among the files opened before (as bytes: a name need not
// be text).
void RememberFile(const std::string& strPath) {
    std::vector<std::string> vecPaths = RememberedFiles();
    // Erasing before inserting keeps each path once and moves a reopened one up: A, B, C becomes
    // C, A, B when C is opened. Paths past kRecentCount, the longest unopened, are then left out
    // of what is saved.
    vecPaths.erase(std::remove(vecPaths.begin(), vecPaths.end(), strPath), vecPaths.end());
    vecPaths.insert(vecPaths.begin(), strPath);
    QVariantList listPaths;
    for (size_t i = 0; i < vecPaths.size() && i < COpenHistory::kRecentCount; ++i) {
        listPaths.append(
            QByteArray(vecPaths[i].data(), static_cast<qsizetype>(vecPaths[i].size())));
    }
    OpenSettings().setValue(QLatin1String(kSettingsRecent), listPaths);
}

// A path as a menu shows it: escaped as every path shown, '&' kept as itself.
QString MenuText(const std::string& strPath) {
    std::string strText;
    // Escaping comes first, then the doubling: Qt takes a lone '&' in a menu text as the shortcut
    // mark, so "a&b" must become "a&&b".
    AppendEscaped(strText, strPath, EEscapeStyle::kTerminal);
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()))
        .replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Writes strPath only when it returns true; a cancelled dialog leaves it alone.
bool AskOpenPath(QWidget* pParent, std::string& strPath) {
    QFileDialog dialog(pParent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Histories (*.csv *.jsonl *.json *.journal)"),
                           QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    strPath = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}

// The local files among dropped URLs, as bytes.
std::vector<std::string> DroppedFiles(const QMimeData* pData) {
    std::vector<std::string> vecPaths;
    if (pData == nullptr || !pData->hasUrls()) {
        return vecPaths;
    }
    for (const QUrl& url : pData->urls()) {
        // Other URLs, such as web links, are passed over; a drop of nothing else gives an empty
        // list, which eventFilter leaves to the dialog.
        if (url.isLocalFile()) {
            vecPaths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return vecPaths;
}

}  // namespace

COpenHistory::COpenHistory(CTrellowDlg& dlg, const STrellowDlgSeams& seams)
    : QObject(&dlg), m_dlg(dlg), m_seams(seams) {
    dlg.setAcceptDrops(true);
    // The filter sees the dialog's drag and drop events before the dialog does. As a child of the
    // dialog, the opener is destroyed with it.
    dlg.installEventFilter(this);
}

// False does not mean an empty history: the rows read before the error stay and are shown, and
// OpenWindow decides by their count.
bool COpenHistory::Load(const std::string& strPath, SSavedError& error) {
    const bool bRead = LoadSavedHistory(strPath, m_dlg.History(), m_machines, error);
    CHistoryModel& model = m_dlg.Model();
    model.SetMachines(&m_machines);
    // Must come before rowCount below, which counts only the rows the views were told of.
    model.ShowChanges();
    m_dlg.StatusLine()->TextLabel()->setText(
        QString::fromStdString(SOpenedWords::StatusText(model.rowCount())));
    if (model.HasMachineColumn()) {
        QHeaderView* pHeader = m_dlg.HistoryView()->horizontalHeader();
        pHeader->resizeSection(CHistoryModel::kMachineColumn,
                               pHeader->sectionSize(CHistoryModel::kColumnPid) * 2);
    }
    return bRead;
}

// Returns null, with strError set, only when reading failed without a single row. The seams are
// taken by value, so the changes below do not reach the caller's.
CTrellowDlg* COpenHistory::OpenWindow(const std::string& strPath, STrellowDlgSeams seams,
                                      std::string& strError) {
    // Only read: nothing polls, follows a file or is kept at the end.
    seams.strOpenedPath = strPath;
    seams.strCsvPath.clear();
    seams.bPollOnly = true;
    auto* pDlg = new CTrellowDlg(seams);
    SSavedError error;
    const bool bRead = pDlg->Opener().Load(strPath, error);
    // A file that fails after 500 rows still opens with those 500, and the error is told once the
    // window shows. Deleting here is before the count is raised, so the count stays right.
    if (!bRead && pDlg->History().Count() == 0) {
        strError = error.Message();
        delete pDlg;
        return nullptr;
    }
    RememberFile(strPath);
    // Closing must destroy the dialog, since the count goes down only on its destroyed signal.
    pDlg->setAttribute(Qt::WA_DeleteOnClose);
    ++g_nOpenWindows;
    // The handler uses only the globals: by the time destroyed is emitted, the dialog's own
    // members are gone.
    QObject::connect(pDlg, &QObject::destroyed, [] {
        if (--g_nOpenWindows == 0 && g_pWaitLoop != nullptr) {
            g_pWaitLoop->quit();
        }
    });
    pDlg->show();
    if (!bRead) {
        pDlg->SaveUi().ShowError(CTrellowController::kAppName,
                                 std::string(SOpenedWords::kReadStopped) + "\n" + error.Message());
    }
    return pDlg;
}

bool COpenHistory::OpenFromCommandLine(const SDesktopOptions& options,
                                       const STrellowDlgSeams& seams, std::string& strError) {
    std::string strPath = options.strOpenPath;
    // --last wins over a path given in the options, and takes the first entry of the kept list.
    if (options.bLast) {
        const std::vector<std::string> vecKept = CKeptHistories(seams.strKeptFolder).List();
        if (seams.strKeptFolder.empty() || vecKept.empty()) {
            strError = "--last: no history was kept" +
                       (seams.strKeptFolder.empty() ? std::string() : " in " + seams.strKeptFolder);
            return false;
        }
        strPath = vecKept.front();
    }
    return OpenWindow(strPath, seams, strError) != nullptr;
}

int COpenHistory::OpenWindowCount() {
    return g_nOpenWindows;
}

void COpenHistory::WaitForOpenWindows() {
    // With no window left, no destroyed signal would come to quit the loop, and exec would not
    // return.
    if (g_nOpenWindows == 0) {
        return;
    }
    QEventLoop loop;
    g_pWaitLoop = &loop;
    loop.exec();
    // The loop is a local, so the pointer must not outlive this call.
    g_pWaitLoop = nullptr;
}

void COpenHistory::OnOpen() {
    std::string strPath;
    // The seam, where set, stands in for the file dialog; either way false means nothing is
    // opened.
    const bool bChosen =
        m_seams.fnAskOpenPath ? m_seams.fnAskOpenPath(strPath) : AskOpenPath(&m_dlg, strPath);
    if (bChosen) {
        OpenInNewWindow(strPath);
    }
}

CTrellowDlg* COpenHistory::OpenInNewWindow(const std::string& strPath) {
    std::string strError;
    CTrellowDlg* pDlg = OpenWindow(strPath, m_seams, strError);
    if (pDlg == nullptr) {
        m_dlg.SaveUi().ShowError(CTrellowController::kAppName,
                                 std::string(SOpenedWords::kReadFailed) + "\n" + strError);
    }
    return pDlg;
}

std::vector<std::string> COpenHistory::RecentPaths() const {
    std::vector<std::string> vecPaths;
    if (!m_seams.strKeptFolder.empty()) {
        vecPaths = CKeptHistories(m_seams.strKeptFolder).List();
    }
    // Kept histories come first, and remembered paths are checked against those alone: kept K1, K2
    // and remembered K2, A give K1, K2, A. RememberFile already keeps its own list free of
    // repeats.
    const size_t nKept = vecPaths.size();
    for (const std::string& strPath : RememberedFiles()) {
        // A file since moved or deleted is not offered.
        if (QFile::exists(QFile::decodeName(QByteArray::fromStdString(strPath))) &&
            std::find(vecPaths.begin(), vecPaths.begin() + static_cast<std::ptrdiff_t>(nKept),
                      strPath) == vecPaths.begin() + static_cast<std::ptrdiff_t>(nKept)) {
            vecPaths.push_back(strPath);
        }
    }
    return vecPaths;
}

void COpenHistory::AddMenuItems(QMenu& menu) {
    m_pOpenAction = menu.addAction(QString::fromLatin1(SOpenedWords::kOpenCommand));
    m_pOpenAction->setShortcut(QKeySequence::Open);
    QMenu* pRecent = menu.addMenu(QString::fromLatin1(SOpenedWords::kOpenRecent));
    // Actions of a menu built earlier must not be matched against a new choice.
    m_vecRecentActions.clear();
    for (const std::string& strPath : RecentPaths()) {
        m_vecRecentActions.emplace_back(pRecent->addAction(MenuText(strPath)), strPath);
    }
    pRecent->setEnabled(!m_vecRecentActions.empty());
}

// True when the action was one of this opener's; false, also for null, leaves the choice to the
// caller.
bool COpenHistory::RunChosen(QAction* pChosen) {
    if (pChosen == nullptr) {
        return false;
    }
    if (pChosen == m_pOpenAction) {
        OnOpen();
        return true;
    }
    for (const auto& [pAction, strPath] : m_vecRecentActions) {
        if (pAction == pChosen) {
            // A copy: opening may build the menu's actions anew.
            const std::string strChosen = strPath;
            OpenInNewWindow(strChosen);
            return true;
        }
    }
    return false;
}

bool COpenHistory::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched != &m_dlg) {
        return false;
    }
    switch (pEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* pDrag = static_cast<QDragMoveEvent*>(pEvent);
            if (!DroppedFiles(pDrag->mimeData()).empty()) {
                pDrag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto* pDrop = static_cast<QDropEvent*>(pEvent);
            const std::vector<std::string> vecPaths = DroppedFiles(pDrop->mimeData());
            if (vecPaths.empty()) {
                return false;
            }
            pDrop->acceptProposedAction();
            // One window per file; a file that cannot be read shows its error and the rest are
            // still tried.
            for (const std::string& strPath : vecPaths) {
                OpenInNewWindow(strPath);
            }
            return true;
        }
        default:
            return false;
    }
}
