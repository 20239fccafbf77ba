#include "app/qt/HistoryModel.h"

#include <algorithm>
#include <QFont>
#include <QTextDocument>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "util/TerminalText.h"

namespace {

constexpr int kColumnCount = kHistoryColumnCount + kDetailColumnCount;

// A name or detail as the list shows it: escaped as in the terminal, so a
// line feed cannot break a cell or add lines to a tooltip, and a character
// that reorders text cannot make a name show as another. Painting a cell
// allocates nothing but the text for display: the escaped bytes go through
// a buffer kept from cell to cell.
QString Displayable(std::string_view strBytes) {
    thread_local std::string s_strEscaped;
    s_strEscaped.clear();
    AppendEscaped(s_strEscaped, strBytes, EEscapeStyle::kTerminal);
    return QString::fromUtf8(s_strEscaped.data(), static_cast<qsizetype>(s_strEscaped.size()));
}

// Codes first, by value, then the signals by number.
int64_t ExitOrder(const SExitStatus& exit) {
    return exit.eKind == SExitStatus::kSignal ? (int64_t{1} << 40) + exit.nValue : exit.nValue;
}

char FoldedAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace

CHistoryModel::CHistoryModel(CHistory& history, QObject* pParent)
    : QAbstractTableModel(pParent), m_history(history) {
    m_history.AddObserver(this);
}

CHistoryModel::~CHistoryModel() {
    m_history.RemoveObserver(this);
}

void CHistoryModel::RowAdded(int nRow) {
    // The views get the row at the next ShowChanges.
    (void)nRow;
}

void CHistoryModel::RowEnded(int nRow) {
    // A row the views do not have yet comes whole with its insertion.
    if (nRow < m_nShownRows) {
        m_bChangedInOrder =
            m_bChangedInOrder && (m_vecChangedRows.empty() || m_vecChangedRows.back() <= nRow);
        m_vecChangedRows.push_back(nRow);
    }
}

void CHistoryModel::ShowChangedRows() {
    if (m_vecChangedRows.empty()) {
        return;
    }
    if (!m_bChangedInOrder) {
        std::sort(m_vecChangedRows.begin(), m_vecChangedRows.end());
    }
    // Rows this close are told as one change: the rows between cost a proxy
    // less than another change would.
    constexpr int kJoinedGap = 64;
    size_t nRun = 0;
    while (nRun < m_vecChangedRows.size()) {
        const int nFirst = m_vecChangedRows[nRun];
        int nLast = nFirst;
        size_t nNext = nRun + 1;
        while (nNext < m_vecChangedRows.size() && m_vecChangedRows[nNext] - nLast <= kJoinedGap) {
            nLast = m_vecChangedRows[nNext++];
        }
        emit dataChanged(index(nFirst, 0), index(nLast, kColumnCount - 1), {Qt::DisplayRole});
        nRun = nNext;
    }
    m_vecChangedRows.clear();
    m_bChangedInOrder = true;
}

void CHistoryModel::ShowChanges() {
    ShowChangedRows();
    const int nRows = m_history.Count();
    if (nRows > m_nShownRows) {
        beginInsertRows(QModelIndex(), m_nShownRows, nRows - 1);
        m_nShownRows = nRows;
        endInsertRows();
    }
}

void CHistoryModel::RowsDropping(int nFirst, int nCount) {
    // The cells changed so far are told first, while their rows still are
    // where the views think; of the rows dropped, the views are told of
    // those they have.
    ShowChangedRows();
    const int nLastShown = std::min(nFirst + nCount - 1, m_nShownRows - 1);
    m_bRemoving = nFirst <= nLastShown;
    if (m_bRemoving) {
        beginRemoveRows(QModelIndex(), nFirst, nLastShown);
    }
}

void CHistoryModel::RowsDropped(int nFirst, int nCount) {
    if (m_bRemoving) {
        m_nShownRows -= std::min(nFirst + nCount, m_nShownRows) - nFirst;
        m_bRemoving = false;
        endRemoveRows();
    }
}

int CHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nShownRows;
}

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

const QString& CHistoryModel::UnverifiedMark() {
    static const QString s_strMark = QStringLiteral(" [unverified]");
    return s_strMark;
}

QString CHistoryModel::CellText(int nRow, int nColumn) const {
    if (nColumn < kHistoryColumnCount) {
        CHistory::CellBuffer buffer;
        QString strText = Displayable(m_history.CellText(nRow, nColumn, buffer));
        if (nColumn == kColumnProcess) {
            SRowDetails details;
            if (m_history.RowWithoutTexts(nRow, details) && IsUnverifiedName(details.eNameSource)) {
                strText += UnverifiedMark();
            }
        }
        return strText;
    }
    SRowDetails details;
    if (!m_history.Row(nRow, details)) {
        return QString();
    }
    switch (nColumn - kFirstDetailColumn) {
        case kDetailParent:
            return details.bHasParent ? QString::number(details.dwParentId) : QString();
        case kDetailUser:
            return Displayable(UserText(details));
        case kDetailCommandLine:
            return Displayable(ShellQuotedArgs(details));
        case kDetailExit:
            return QString::fromStdString(ExitText(details.exit));
        case kDetailDuration:
            return QString::fromStdString(DurationText(details));
    }
    return QString();
}

QString CHistoryModel::RowToolTip(int nRow) const {
    const QString strName = CellText(nRow, kColumnProcess);
    SRowDetails details;
    if (!m_history.Row(nRow, details)) {
        return strName;
    }
    return QString::fromStdString(RowToolTipText(strName.toStdString(), details));
}

CHistoryModel::SSortKey CHistoryModel::SortKey(int nRow, int nColumn) const {
    SSortKey key;
    if (nColumn < 0) {
        return key;
    }
    if (nColumn < kHistoryColumnCount) {
        if (!m_history.IsRow(nRow)) {
            return key;
        }
        if (nColumn == kColumnStart || nColumn == kColumnEnd) {
            // Start and End to the millisecond, in UTC, which a change of the
            // offset leaves in order.
            int64_t nStartUtcMs = 0;
            bool bEnded = false;
            int64_t nEndUtcMs = 0;
            m_history.Details().TimesUtc(nRow, nStartUtcMs, bEnded, nEndUtcMs);
            key.bKnown = nColumn == kColumnStart || bEnded;
            key.nNumber = nColumn == kColumnStart ? nStartUtcMs : nEndUtcMs;
        } else if (nColumn == kColumnPid) {
            key.bKnown = true;
            key.nNumber = m_history.ProcessId(nRow);
        } else {
            key.strText = m_history.Name(nRow);
            key.bKnown = !key.strText.empty();
        }
        return key;
    }
    const int nDetail = nColumn - kFirstDetailColumn;
    SRowDetails details;
    if (!(nDetail == kDetailUser || nDetail == kDetailCommandLine
              ? m_history.Row(nRow, details)
              : m_history.RowWithoutTexts(nRow, details))) {
        return key;
    }
    switch (nDetail) {
        case kDetailParent:
            key.bKnown = details.bHasParent;
            key.nNumber = details.dwParentId;
            break;
        case kDetailUser:
            key.bKnown = details.bHasUser;
            key.strText = details.strUserName;
            // An id without a name shows as its number: those come before
            // the names, by number.
            key.nNumber = details.dwUserId;
            break;
        case kDetailCommandLine:
            key.bKnown = details.bHasArgs;
            key.strText = details.strArgs;
            break;
        case kDetailExit:
            key.bKnown = details.bEnded && details.exit.eKind != SExitStatus::kUnknown;
            key.nNumber = ExitOrder(details.exit);
            break;
        case kDetailDuration:
            key.bKnown = details.bEnded;
            key.nNumber = details.DurationMs();
            break;
        default:
            break;
    }
    return key;
}

int CHistoryModel::CompareSortKeys(const SSortKey& a, const SSortKey& b) {
    // Rows of one program share the text of its name or command line.
    if (a.strText.data() == b.strText.data() && a.strText.size() == b.strText.size()) {
        return a.nNumber < b.nNumber ? -1 : a.nNumber > b.nNumber ? 1 : 0;
    }
    const size_t nCommon = std::min(a.strText.size(), b.strText.size());
    for (size_t i = 0; i < nCommon; ++i) {
        const char chA = FoldedAscii(a.strText[i]);
        const char chB = FoldedAscii(b.strText[i]);
        if (chA != chB) {
            return static_cast<unsigned char>(chA) < static_cast<unsigned char>(chB) ? -1 : 1;
        }
    }
    if (a.strText.size() != b.strText.size()) {
        return a.strText.size() < b.strText.size() ? -1 : 1;
    }
    if (const int nBytes = a.strText.compare(b.strText); nBytes != 0) {
        return nBytes;
    }
    return a.nNumber < b.nNumber ? -1 : a.nNumber > b.nNumber ? 1 : 0;
}

int CHistoryModel::RowStatus(int nRow) const {
    SRowDetails details;
    if (!m_history.RowWithoutTexts(nRow, details)) {
        return static_cast<int>(ETimelineStatus::kUnknown);
    }
    if (!details.bEnded) {
        return static_cast<int>(ETimelineStatus::kRunning);
    }
    switch (details.exit.eKind) {
        case SExitStatus::kCode:
            return static_cast<int>(details.exit.nValue == 0 ? ETimelineStatus::kExitZero
                                                             : ETimelineStatus::kExitNonZero);
        case SExitStatus::kSignal:
            return static_cast<int>(ETimelineStatus::kSignal);
        default:
            return static_cast<int>(ETimelineStatus::kUnknown);
    }
}

QVariant CHistoryModel::RowNumber(int nRow, int nRole) const {
    if (nRole == kStatusRole) {
        return RowStatus(nRow);
    }
    if (nRole == kPidRole) {
        return m_history.IsRow(nRow) ? QVariant(m_history.ProcessId(nRow)) : QVariant();
    }
    SRowDetails details;
    if (!m_history.RowWithoutTexts(nRow, details)) {
        return QVariant();
    }
    switch (nRole) {
        case kStartUtcMsRole:
            return QVariant(static_cast<qint64>(details.StartUtcMs()));
        case kEndUtcMsRole:
            return details.bEnded ? QVariant(static_cast<qint64>(details.EndUtcMs())) : QVariant();
        case kParentPidRole:
            return details.bHasParent ? QVariant(details.dwParentId) : QVariant();
        default:
            return QVariant();
    }
}

QVariant CHistoryModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= m_nShownRows || index.column() >= kColumnCount) {
        return QVariant();
    }
    if (nRole >= kStartUtcMsRole && nRole <= kParentPidRole) {
        return RowNumber(index.row(), nRole);
    }
    if (nRole == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (nRole == Qt::DisplayRole) {
        return CellText(index.row(), index.column());
    }
    if (nRole == Qt::ToolTipRole) {
        // A tooltip that looks like markup is shown as rich text, and a name
        // is whatever its program's author chose: it is handed over as markup
        // that shows exactly its characters, line by line.
        return Qt::convertFromPlainText(index.column() == kColumnProcess
                                            ? RowToolTip(index.row())
                                            : CellText(index.row(), index.column()),
                                        Qt::WhiteSpacePre);
    }
    if (nRole == Qt::FontRole && index.column() == kColumnStart) {
        SRowDetails details;
        if (m_history.RowWithoutTexts(index.row(), details) && details.bPreexisting) {
            QFont font;
            font.setItalic(true);
            return font;
        }
    }
    return QVariant();
}

QVariant CHistoryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kColumnCount) {
        return QVariant();
    }
    if (nRole == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (nRole == Qt::InitialSortOrderRole) {
        // The first click on a heading sorts up, whatever the style's habit.
        return QVariant::fromValue(static_cast<int>(Qt::AscendingOrder));
    }
    if (nRole != Qt::DisplayRole) {
        return QVariant();
    }
    return QString::fromLatin1(nSection < kHistoryColumnCount
                                   ? kHistoryColumns[nSection].pszHeading
                                   : kDetailColumns[nSection - kFirstDetailColumn].pszHeading);
}
