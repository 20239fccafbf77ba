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

// The decimal number a cell holds, or false.
bool ParseNumber(std::string_view text, int64_t& nNumber) {
    if (text.empty() || text.size() > 18) {
        return false;
    }
    nNumber = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        nNumber = nNumber * 10 + (ch - '0');
    }
    return true;
}

// The local time of a history time cell in milliseconds, or false.
bool ParseTimeText(std::string_view text, int64_t& nLocalMs) {
    CTimeStamp stamp(0, 0, 0, 0, 0, 0, 0);
    if (!ParseHistoryTime(text, stamp)) {
        return false;
    }
    nLocalMs = LocalTimeMs(stamp);
    return true;
}

// Codes first, by value, then the signals by number.
int64_t ExitOrder(const SExitStatus& exit) {
    return exit.eKind == SExitStatus::kSignal ? (int64_t{1} << 40) + exit.nValue : exit.nValue;
}

char FoldedAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace

CHistoryModel::CHistoryModel(QObject* pParent) : QAbstractTableModel(pParent) {}

int CHistoryModel::GetItemCount() const {
    return m_table.GetItemCount();
}

int CHistoryModel::InsertItem(int nIndex, const char* pszText) {
    const int nRow = m_table.InsertionRow(nIndex);
    if (nRow < 0) {
        return -1;
    }
    m_table.InsertItem(nRow, pszText);
    m_rowIds.Insert(nRow);
    ++m_nChanges;
    return nRow;
}

void CHistoryModel::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (m_table.SetCell(nRow, nColumn, pszText)) {
        ++m_nChanges;
        // A row the views do not have yet comes whole with its insertion.
        if (nRow < m_nShownRows) {
            m_bChangedInOrder =
                m_bChangedInOrder && (m_vecChangedRows.empty() || m_vecChangedRows.back() <= nRow);
            m_vecChangedRows.push_back(nRow);
        }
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
    const int nRows = m_table.GetItemCount();
    if (nRows > m_nShownRows) {
        beginInsertRows(QModelIndex(), m_nShownRows, nRows - 1);
        m_nShownRows = nRows;
        endInsertRows();
    }
}

std::string CHistoryModel::GetItemText(int nRow, int nColumn) const {
    return m_table.GetItemText(nRow, nColumn);
}

void CHistoryModel::DeleteItems(int nFirst, int nCount) {
    const int nRowCount = m_table.GetItemCount();
    if (nFirst < 0 || nCount <= 0 || nFirst >= nRowCount) {
        return;
    }
    const int nLast = nCount > nRowCount - nFirst ? nRowCount - 1 : nFirst + nCount - 1;
    // The cells changed so far are told first, while their rows still are
    // where the views think; of the rows deleted, the views are told of those
    // they have.
    ShowChangedRows();
    const int nLastShown = std::min(nLast, m_nShownRows - 1);
    if (nFirst <= nLastShown) {
        beginRemoveRows(QModelIndex(), nFirst, nLastShown);
        m_table.DeleteItems(nFirst, nLast - nFirst + 1);
        m_rowIds.Erase(nFirst, nLast - nFirst + 1);
        m_nShownRows -= nLastShown - nFirst + 1;
        endRemoveRows();
    } else {
        m_table.DeleteItems(nFirst, nLast - nFirst + 1);
        m_rowIds.Erase(nFirst, nLast - nFirst + 1);
    }
    ++m_nChanges;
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
        CHistoryTable::CellBuffer buffer;
        QString strText = Displayable(m_table.CellText(nRow, nColumn, buffer));
        if (nColumn == kColumnProcess && nRow < static_cast<int>(m_details.RowCount())) {
            SRowDetails details;
            if (m_details.Row(nRow, details) && IsUnverifiedName(details.eNameSource)) {
                strText += UnverifiedMark();
            }
        }
        return strText;
    }
    SRowDetails details;
    if (!m_details.Row(nRow, details)) {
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
    if (!m_details.Row(nRow, details)) {
        return strName;
    }
    return QString::fromStdString(RowToolTipText(strName.toStdString(), details));
}

CHistoryModel::SSortKey CHistoryModel::SortKey(int nRow, int nColumn,
                                               CHistoryTable::CellBuffer& buffer) const {
    SSortKey key;
    if (nColumn < kHistoryColumnCount) {
        if (nColumn == kColumnStart || nColumn == kColumnEnd) {
            // The details know Start and End to the millisecond, in UTC, which
            // a change of the offset leaves in order; the cell's second where a
            // row has none.
            SRowDetails details;
            if (m_details.RowWithoutTexts(nRow, details)) {
                key.bKnown = nColumn == kColumnStart || details.bEnded;
                key.nNumber = nColumn == kColumnStart ? details.StartUtcMs() : details.EndUtcMs();
            } else {
                key.bKnown = ParseTimeText(m_table.CellText(nRow, nColumn, buffer), key.nNumber);
            }
            return key;
        }
        uint32_t nNumber = 0;
        if (nColumn == kColumnPid && m_table.CellNumber(nRow, nColumn, nNumber)) {
            key.bKnown = true;
            key.nNumber = nNumber;
            return key;
        }
        const std::string_view text = m_table.CellText(nRow, nColumn, buffer);
        if (nColumn == kColumnPid) {
            key.bKnown = ParseNumber(text, key.nNumber);
        } else {
            key.bKnown = !text.empty();
            key.strText = text;
        }
        return key;
    }
    const int nDetail = nColumn - kFirstDetailColumn;
    SRowDetails details;
    if (!(nDetail == kDetailUser || nDetail == kDetailCommandLine
              ? m_details.Row(nRow, details)
              : m_details.RowWithoutTexts(nRow, details))) {
        return key;
    }
    switch (nDetail) {
        case kDetailParent:
            key.bKnown = details.bHasParent;
            key.nNumber = details.dwParentId;
            break;
        case kDetailUser:
            key.bKnown = details.bHasUser;
            key.strText = details.userName;
            // An id without a name shows as its number: those come before
            // the names, by number.
            key.nNumber = details.dwUserId;
            break;
        case kDetailCommandLine:
            key.bKnown = details.bHasArgs;
            key.strText = details.args;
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
    if (!m_details.RowWithoutTexts(nRow, details)) {
        return static_cast<int>(m_table.GetItemText(nRow, kColumnEnd).empty()
                                    ? ETimelineStatus::kRunning
                                    : ETimelineStatus::kUnknown);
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
        uint32_t dwPid = 0;
        if (m_table.CellNumber(nRow, kColumnPid, dwPid)) {
            return QVariant(dwPid);
        }
        CHistoryTable::CellBuffer buffer;
        int64_t nPid = 0;
        return ParseNumber(m_table.CellText(nRow, kColumnPid, buffer), nPid) && nPid <= UINT32_MAX
                   ? QVariant(static_cast<uint32_t>(nPid))
                   : QVariant();
    }
    SRowDetails details;
    if (!m_details.RowWithoutTexts(nRow, details)) {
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
    if (nRole == Qt::FontRole && index.column() == kColumnStart &&
        index.row() < static_cast<int>(m_details.RowCount())) {
        SRowDetails details;
        if (m_details.Row(index.row(), details) && details.bPreexisting) {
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
