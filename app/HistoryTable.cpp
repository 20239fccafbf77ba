/*
 * Stores the four cells of each history row as 32-bit values, choosing the coding from the text
 * itself and rebuilding the text when it is read. Writes go through Encode, which tries a number,
 * then a time, then the shared table; CellText goes back from the row's kind bits. Shared texts
 * are counted: Encode adds a use and Release takes one back, so a cell overwritten or deleted must
 * be released exactly once, or its text would go too early or stay for good.
 */
#include "app/HistoryTable.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kColumnCount = 4;

// Time texts are packed as a mixed-radix count: year from 1970, 12 months,
// 31 days (any day 1-31 of any month, so nothing is lost to calendar rules),
// 24 hours, 60 minutes, 60 seconds. 32 bits reach the end of 2102.
constexpr uint32_t kFirstYear = 1970;
constexpr uint64_t kSecondsPerYear = 12ull * 31 * 24 * 60 * 60;
// A year takes 32,140,800 counts, and 133 whole years fit in 32 bits, so the last is 1970 + 133 -
// 1 = 2102. The part of a 134th year that would fit is left out, as its later dates would
// overflow.
constexpr uint32_t kLastYear =
    kFirstYear + static_cast<uint32_t>(0x100000000ull / kSecondsPerYear) - 1;
constexpr std::size_t kTimeLength = 19;  // "yyyy/MM/dd HH:mm:ss"

// Does not check for the end of the text: the caller must know that nCount characters exist. Signs
// and blanks fail, since they would not read back the same.
bool ReadDigits(const char* psz, int nCount, uint32_t& nValue) {
    nValue = 0;
    for (int i = 0; i < nCount; ++i) {
        if (psz[i] < '0' || psz[i] > '9') {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint32_t>(psz[i] - '0');
    }
    return true;
}

bool PackTime(const char* pszText, std::size_t nLength, uint32_t& nPacked) {
    // The length is tested first, which makes the fixed positions read below valid.
    if (nLength != kTimeLength || pszText[4] != '/' || pszText[7] != '/' || pszText[10] != ' ' ||
        pszText[13] != ':' || pszText[16] != ':') {
        return false;
    }
    uint32_t nYear, nMonth, nDay, nHour, nMinute, nSecond;
    if (!ReadDigits(pszText, 4, nYear) || !ReadDigits(pszText + 5, 2, nMonth) ||
        !ReadDigits(pszText + 8, 2, nDay) || !ReadDigits(pszText + 11, 2, nHour) ||
        !ReadDigits(pszText + 14, 2, nMinute) || !ReadDigits(pszText + 17, 2, nSecond)) {
        return false;
    }
    if (nYear < kFirstYear || nYear > kLastYear || nMonth < 1 || nMonth > 12 || nDay < 1 ||
        nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 59) {
        return false;
    }
    // Each step multiplies by the size of the next smaller unit: 1970/01/02 00:00:01 gives one
    // day, then 24 hours, 1440 minutes and 86401 seconds.
    uint64_t nValue = nYear - kFirstYear;
    nValue = nValue * 12 + (nMonth - 1);
    nValue = nValue * 31 + (nDay - 1);
    nValue = nValue * 24 + nHour;
    nValue = nValue * 60 + nMinute;
    nValue = nValue * 60 + nSecond;
    nPacked = static_cast<uint32_t>(nValue);
    return true;
}

// Writes the time text into pszText (nSize bytes, more than kTimeLength)
// and returns its length.
std::size_t UnpackTime(uint32_t nPacked, char* pszText, std::size_t nSize) {
    // Takes the units off in the reverse order of PackTime, smallest first: 86401 leaves second 1,
    // then minute 0, hour 0 and day 1 + 1 = 2.
    const uint32_t nSecond = nPacked % 60;
    nPacked /= 60;
    const uint32_t nMinute = nPacked % 60;
    nPacked /= 60;
    const uint32_t nHour = nPacked % 24;
    nPacked /= 24;
    const uint32_t nDay = nPacked % 31 + 1;
    nPacked /= 31;
    const uint32_t nMonth = nPacked % 12 + 1;
    const uint32_t nYear = nPacked / 12 + kFirstYear;
    std::snprintf(pszText, nSize, "%04u/%02u/%02u %02u:%02u:%02u", nYear, nMonth, nDay, nHour,
                  nMinute, nSecond);
    return kTimeLength;
}

// Decimal text without sign or leading zeros that fits in 32 bits: the text
// "%u" makes of it is the same text.
bool PackNumber(const char* pszText, std::size_t nLength, uint32_t& nValue) {
    // "007" is refused because it would read back as "7". Ten digits are enough for any 32-bit
    // value and cannot overflow nWide; a larger number such as "4294967296" fails the range test
    // below and is kept as a shared text.
    if (nLength == 0 || nLength > 10 || (nLength > 1 && pszText[0] == '0')) {
        return false;
    }
    uint64_t nWide = 0;
    for (std::size_t i = 0; i < nLength; ++i) {
        if (pszText[i] < '0' || pszText[i] > '9') {
            return false;
        }
        nWide = nWide * 10 + static_cast<uint64_t>(pszText[i] - '0');
    }
    if (nWide > UINT32_MAX) {
        return false;
    }
    nValue = static_cast<uint32_t>(nWide);
    return true;
}

}  // namespace

int CHistoryTable::GetItemCount() const {
    return static_cast<int>(m_deqRows.size());
}

int CHistoryTable::InsertionRow(int nIndex) const {
    const int nCount = GetItemCount();
    // One more row than INT_MAX could not be counted or indexed by an int.
    if (nIndex < 0 || nCount == INT_MAX) {
        return -1;
    }
    // Like a list control: an index past the end appends.
    return nIndex < nCount ? nIndex : nCount;
}

int CHistoryTable::InsertItem(int nIndex, const char* pszText) {
    const int nRow = InsertionRow(nIndex);
    if (nRow < 0) {
        return -1;
    }
    // Encoded only once the row is sure to be inserted, since a shared text gains a use here that
    // a refused insert would never give back.
    const SCell cell = Encode(pszText);
    // Column 0 has the two low kind bits, so its kind alone is the whole byte; the other three
    // cells start as kEmpty.
    m_deqRows.insert(m_deqRows.begin() + nRow, SRow{{cell.nValue, 0, 0, 0}, cell.eKind});
    return nRow;
}

void CHistoryTable::SetItemText(int nRow, int nColumn, const char* pszText) {
    SetCell(nRow, nColumn, pszText);
}

bool CHistoryTable::SetCell(int nRow, int nColumn, const char* pszText) {
    if (!IsValidCell(nRow, nColumn)) {
        return false;
    }
    // The new text must be encoded before the old one is released: writing a cell's only text over
    // itself then counts 1, 2, 1 and keeps it, and pszText may even point into the text being
    // released.
    const SCell cell = Encode(pszText);
    SRow& row = m_deqRows[static_cast<std::size_t>(nRow)];
    Release(row, nColumn);
    const int nShift = 2 * nColumn;
    row.m_aCell[nColumn] = cell.nValue;
    // Replaces this column's two bits only: for column 2 the shift is 4, so a time (2) sets 0x20
    // after bits 4 and 5 are cleared.
    row.m_nKinds = static_cast<uint8_t>((row.m_nKinds & ~(3u << nShift)) |
                                        (static_cast<unsigned>(cell.eKind) << nShift));
    return true;
}

std::string CHistoryTable::GetItemText(int nRow, int nColumn) const {
    CellBuffer buffer;
    return std::string(CellText(nRow, nColumn, buffer));
}

std::string_view CHistoryTable::CellText(int nRow, int nColumn, CellBuffer& buffer) const {
    static_assert(sizeof(CellBuffer) > kTimeLength, "a time text and its null must fit");
    if (!IsValidCell(nRow, nColumn)) {
        return std::string_view();
    }
    const SRow& row = m_deqRows[static_cast<std::size_t>(nRow)];
    const uint32_t nValue = row.m_aCell[nColumn];
    switch (static_cast<ECellKind>((row.m_nKinds >> (2 * nColumn)) & 3u)) {
        case kEmpty:
            break;
        case kNumber: {
            const int nLength = std::snprintf(buffer, sizeof buffer, "%u", nValue);
            return std::string_view(buffer, static_cast<std::size_t>(nLength));
        }
        case kTime:
            return std::string_view(buffer, UnpackTime(nValue, buffer, sizeof buffer));
        case kShared:
            return m_deqTexts[nValue];
    }
    return std::string_view();
}

bool CHistoryTable::CellNumber(int nRow, int nColumn, uint32_t& nNumber) const {
    if (!IsValidCell(nRow, nColumn)) {
        return false;
    }
    const SRow& row = m_deqRows[static_cast<std::size_t>(nRow)];
    if (static_cast<ECellKind>((row.m_nKinds >> (2 * nColumn)) & 3u) != kNumber) {
        return false;
    }
    nNumber = row.m_aCell[nColumn];
    return true;
}

CHistoryTable::SCell CHistoryTable::Encode(const char* pszText) {
    if (pszText == nullptr || *pszText == '\0') {
        return {kEmpty, 0};
    }
    const std::size_t nLength = std::strlen(pszText);
    uint32_t nValue = 0;
    if (PackNumber(pszText, nLength, nValue)) {
        return {kNumber, nValue};
    }
    if (PackTime(pszText, nLength, nValue)) {
        return {kTime, nValue};
    }
    const std::string_view text(pszText, nLength);
    const auto it = m_mapTextIndex.find(text);
    if (it != m_mapTextIndex.end()) {
        ++m_vecUses[it->second];
        return {kShared, it->second};
    }
    uint32_t nIndex = 0;
    // Places are reused rather than removed, because the cells hold indexes into m_deqTexts and
    // closing a gap would shift them.
    if (!m_vecFree.empty()) {
        nIndex = m_vecFree.back();
        m_vecFree.pop_back();
        m_deqTexts[nIndex].assign(text);
        m_vecUses[nIndex] = 1;
    } else {
        nIndex = static_cast<uint32_t>(m_deqTexts.size());
        m_deqTexts.emplace_back(text);
        m_vecUses.push_back(1);
    }
    // The key must view the stored copy, not pszText, which belongs to the caller. It is made
    // after the text is assigned, as assigning can move the bytes.
    m_mapTextIndex.emplace(std::string_view(m_deqTexts[nIndex]), nIndex);
    return {kShared, nIndex};
}

void CHistoryTable::Release(const SRow& row, int nColumn) {
    if (((row.m_nKinds >> (2 * nColumn)) & 3u) != kShared) {
        return;
    }
    const uint32_t nIndex = row.m_aCell[nColumn];
    if (--m_vecUses[nIndex] > 0) {
        return;
    }
    // The map's key views this string, so the entry has to go while the bytes are still there to
    // hash and compare.
    m_mapTextIndex.erase(std::string_view(m_deqTexts[nIndex]));
    // Its memory goes back, not only its length.
    std::string().swap(m_deqTexts[nIndex]);
    m_vecFree.push_back(nIndex);
}

void CHistoryTable::DeleteItems(int nFirst, int nCount) {
    const int nRowCount = GetItemCount();
    if (nFirst < 0 || nCount <= 0 || nFirst >= nRowCount) {
        return;
    }
    // Compared by subtraction, since nFirst + nCount could overflow an int. With 10 rows, nFirst 8
    // and nCount 5, only 2 rows are left, so nEnd is 10.
    const int nEnd = nCount > nRowCount - nFirst ? nRowCount : nFirst + nCount;
    const auto itFirst = m_deqRows.begin() + nFirst;
    const auto itEnd = m_deqRows.begin() + nEnd;
    // Erasing a row does not touch the use counts, so its shared texts are released first.
    for (auto it = itFirst; it != itEnd; ++it) {
        for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
            Release(*it, nColumn);
        }
    }
    // A deque moves the shorter side: near the front, only the rows before.
    m_deqRows.erase(itFirst, itEnd);
}

bool CHistoryTable::IsValidCell(int nRow, int nColumn) const {
    // The sign is tested before the cast, which would turn a negative row into a huge index.
    return nRow >= 0 && static_cast<std::size_t>(nRow) < m_deqRows.size() && nColumn >= 0 &&
           nColumn < kColumnCount;
}
