#include "app/cli/CliHistoryList.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#include "app/cli/TerminalText.h"

namespace {

const char* TextOrEmpty(const char* pszText) {
    return pszText != nullptr ? pszText : "";
}

}  // namespace

CCliHistoryList::CCliHistoryList(LineSink fnSink) : m_fnSink(std::move(fnSink)), m_vecTimes{""} {}

int CCliHistoryList::GetItemCount() const {
    return static_cast<int>(m_vecRows.size());
}

// Like a list control: an index past the end appends, a negative one fails.
int CCliHistoryList::InsertItem(int nIndex, const char* pszText) {
    if (nIndex < 0 || m_vecRows.size() >= static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    const size_t nAt = std::min(static_cast<size_t>(nIndex), m_vecRows.size());
    SRow row;
    row.strPid = TextOrEmpty(pszText);
    m_vecRows.insert(m_vecRows.begin() + static_cast<std::ptrdiff_t>(nAt), std::move(row));
    ++m_nChanges;
    return static_cast<int>(nAt);
}

void CCliHistoryList::SetItemText(int nRow, int nColumn, const char* pszText) {
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_vecRows.size()) {
        return;
    }
    SRow& row = m_vecRows[static_cast<size_t>(nRow)];
    const char* pszValue = TextOrEmpty(pszText);
    switch (nColumn) {
        case kColumnPid:
            row.strPid = pszValue;
            break;
        case kColumnProcess:
            row.strName = pszValue;
            break;
        case kColumnStart:
            row.nStart = InternTime(pszValue);
            Report(row, "START", row.nStart);
            break;
        case kColumnEnd:
            row.nEnd = InternTime(pszValue);
            Report(row, "END", row.nEnd);
            break;
        default:
            return;
    }
    ++m_nChanges;
}

std::string CCliHistoryList::GetItemText(int nRow, int nColumn) const {
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_vecRows.size()) {
        return std::string();
    }
    const SRow& row = m_vecRows[static_cast<size_t>(nRow)];
    switch (nColumn) {
        case kColumnPid:
            return row.strPid;
        case kColumnProcess:
            return row.strName;
        case kColumnStart:
            return m_vecTimes[row.nStart];
        case kColumnEnd:
            return m_vecTimes[row.nEnd];
        default:
            return std::string();
    }
}

// A poll writes one time text into every cell it touches, so comparing with
// the latest text shares nearly all of them.
uint32_t CCliHistoryList::InternTime(const char* pszText) {
    if (*pszText == '\0') {
        return 0;
    }
    if (m_vecTimes.back() != pszText) {
        m_vecTimes.emplace_back(pszText);
    }
    return static_cast<uint32_t>(m_vecTimes.size() - 1);
}

// Clearing a cell is not an event worth a line.
void CCliHistoryList::Report(const SRow& row, const char* pszWhat, uint32_t nTime) const {
    if (!m_fnSink || nTime == 0) {
        return;
    }
    const std::string& strTime = m_vecTimes[nTime];
    // One allocation for the line unless something needs escaping.
    std::string strLine;
    strLine.reserve(strTime.size() + row.strPid.size() + row.strName.size() + 16);
    AppendEscapedForTerminal(strLine, strTime);
    strLine += '\t';
    strLine += pszWhat;
    strLine += '\t';
    AppendEscapedForTerminal(strLine, row.strPid);
    strLine += '\t';
    AppendEscapedForTerminal(strLine, row.strName);
    strLine += '\n';
    m_fnSink(strLine);
}
