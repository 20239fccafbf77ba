/*
 * Keeps a list of history row indexes that pass a filter, either in the order recorded or sorted
 * by a column. Callbacks from the history mostly queue work: rows to test and place wait in
 * m_vecPending, rows to take out wait in m_vecGoing, and Update applies both and tells whether the
 * list moved, only grew at its end or stayed the same. m_vecStates holds one state per history row
 * and has to stay in step with these lists. A change of filter or order skips the queues and
 * builds the list anew.
 */
#include "app/HistoryView.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "app/HistoryColumns.h"
#include "app/HistorySort.h"

SShownColumns::SShownColumns(unsigned nShown) : nShownDetails(nShown) {
    // Start and End count as hidden whatever nShown says, since their texts are not among those
    // the words look in. Bit n of nShown stands for detail column n: with nShown = 5, details 0
    // and 2 are shown and the number columns of the others are added here.
    nHiddenNumbers = kNumberStart | kNumberEnd;
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (((nShown >> nDetail) & 1u) == 0) {
            nHiddenNumbers |= NumberColumnOfDetail(nDetail);
        }
    }
}

bool HistoryRowMatches(const CHistory& history, int nRow, const CRowFilter& filter,
                       bool bRunningOnly, const SShownColumns& shown, std::string_view machine) {
    // With nothing to test the row is not even read, which keeps an unfiltered list cheap.
    if (filter.IsEmpty() && !bRunningOnly) {
        return true;
    }
    SRowDetails details;
    if (!history.Row(nRow, details)) {
        return false;
    }
    if (bRunningOnly && details.bEnded) {
        return false;
    }
    if (filter.IsEmpty()) {
        return true;
    }
    SFilterRow row;
    FillFilterFacts(details, row);
    row.dwPid = history.ProcessId(nRow);
    row.name = history.Name(nRow);
    row.bEnded = details.bEnded;
    row.machine = machine;
    // Words look in PID, Process and the details shown, not in the times,
    // where any number would be found; any: looks in every column, and the
    // filter itself writes the hidden columns of numbers where it must.
    if (!filter.UsesTexts()) {
        return filter.Matches(row);
    }
    SFilterTextBuffer buffer;
    // A 32-bit id has at most 10 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, hence the length taken from the end pointer.
    char aPid[16];
    // The PID's text from its number, as the cell writes it.
    const char* const pPidEnd = std::to_chars(aPid, aPid + sizeof(aPid), row.dwPid).ptr;
    row.AddText(std::string_view(aPid, static_cast<size_t>(pPidEnd - aPid)), true);
    row.AddText(row.name, true);
    if (!machine.empty()) {
        row.AddText(machine, true);
    }
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        if (((shown.nShownDetails >> nDetail) & 1u) != 0) {
            row.AddText(DetailFilterText(details, nDetail, buffer), true);
        }
    }
    // The loop above has added these two where they are shown, so only the hidden ones are added
    // here, marked false to tell them from shown texts.
    if (filter.UsesHiddenTexts()) {
        for (const int nDetail : {kDetailUser, kDetailCommandLine}) {
            if (((shown.nShownDetails >> nDetail) & 1u) == 0) {
                row.AddText(DetailFilterText(details, nDetail, buffer), false);
            }
        }
        row.nNumberColumns = shown.nHiddenNumbers;
    }
    return filter.Matches(row);
}

CHistoryView::CHistoryView(CHistory& history) : m_history(history) {
    // The history is held by reference and used again in the destructor, so it has to outlive the
    // view. The Rebuild that follows marks the list as moved, so the first Update returns kMoved.
    m_history.AddObserver(this);
    Rebuild();
}

CHistoryView::~CHistoryView() {
    m_history.RemoveObserver(this);
}

void CHistoryView::SetFilter(const CRowFilter& filter, bool bRunningOnly, unsigned nShownDetails) {
    // The columns shown change the rows only where words look in them.
    const bool bColumnsMatter = filter.UsesTexts() && nShownDetails != m_shown.nShownDetails;
    // Returning here can leave m_shown with older columns. That does no harm: without words in the
    // filter they are not looked at, and the next call that gets past this test stores the current
    // ones.
    if (filter.Text() == m_filter.Text() && bRunningOnly == m_bRunningOnly && !bColumnsMatter) {
        return;
    }
    m_filter = filter;
    m_bRunningOnly = bRunningOnly;
    m_shown = SShownColumns(nShownDetails);
    Rebuild();
}

void CHistoryView::SetOrder(int nColumn, bool bUp) {
    // Every negative column becomes -1, the order recorded. The direction has no meaning there, so
    // a change of bUp alone does not rebuild.
    nColumn = nColumn < 0 ? -1 : nColumn;
    if (nColumn == m_nSortColumn && (nColumn < 0 || bUp == m_bUp)) {
        return;
    }
    m_nSortColumn = nColumn;
    m_bUp = bUp;
    Rebuild();
}

int CHistoryView::RowAt(int nPosition) const {
    return nPosition >= 0 && nPosition < Count() ? m_vecRows[static_cast<size_t>(nPosition)] : -1;
}

int CHistoryView::PositionOf(int nRow) const {
    // A row that RowEnded has queued is still in m_vecRows until the next Update, but its state is
    // no longer kShown, so it already has no position here.
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_vecStates.size() ||
        m_vecStates[static_cast<size_t>(nRow)] != kShown) {
        return -1;
    }
    if (!IsSorting()) {
        // In the order recorded the rows shown count up.
        const auto it = std::lower_bound(m_vecRows.begin(), m_vecRows.end(), nRow);
        return static_cast<int>(it - m_vecRows.begin());
    }
    const auto it = std::find(m_vecRows.begin(), m_vecRows.end(), nRow);
    return it == m_vecRows.end() ? -1 : static_cast<int>(it - m_vecRows.begin());
}

void CHistoryView::RowAdded(int nRow) {
    // The history has to count the new row already, otherwise the states written below would lie
    // outside the vector.
    m_vecStates.resize(static_cast<size_t>(m_history.Count()), kNone);
    // The usual case, a list in the order recorded that shows every row:
    // the row goes after the others now.
    if (!IsFiltering() && !IsSorting() && m_vecPending.empty()) {
        m_vecRows.push_back(nRow);
        m_vecStates[static_cast<size_t>(nRow)] = kShown;
        m_bAppended = true;
        return;
    }
    m_vecPending.push_back(nRow);
    m_vecStates[static_cast<size_t>(nRow)] = kPending;
}

void CHistoryView::RowEnded(int nRow) {
    // An ended row can change its place only if the sort key depends on the end, and can enter or
    // leave the list only under a filter. Without either there is nothing to do.
    const bool bMoves = IsSorting() && SortKeyFollowsEnd(m_nSortColumn);
    if ((!IsFiltering() && !bMoves) || nRow < 0 ||
        static_cast<size_t>(nRow) >= m_vecStates.size()) {
        return;
    }
    unsigned char& state = m_vecStates[static_cast<size_t>(nRow)];
    // A pending row is tested when it is placed.
    if (state == kPending) {
        return;
    }
    const bool bMatches = Matches(nRow);
    // A row that still matches but has a new sort key passes through both ifs: it goes into
    // m_vecGoing and becomes kNone, then into m_vecPending as kPending. Update thus takes it from
    // its old place and puts it back at the new one.
    if (state == kShown && (bMoves || !bMatches)) {
        m_vecGoing.push_back(nRow);
        state = kNone;
    }
    if (state == kNone && bMatches) {
        m_vecPending.push_back(nRow);
        state = kPending;
    }
}

void CHistoryView::RowsDropping(int nFirst, int nCount) {
    const auto itEnd =
        m_vecStates.begin() + std::min(static_cast<size_t>(nFirst + nCount), m_vecStates.size());
    // Rows shown after them keep their positions where none of them is
    // shown.
    if (std::find(m_vecStates.begin() + std::min(static_cast<size_t>(nFirst), m_vecStates.size()),
                  itEnd, static_cast<unsigned char>(kShown)) != itEnd) {
        Moving();
    }
}

void CHistoryView::RowsDropped(int nFirst, int nCount) {
    const int nLast = nFirst + nCount;
    // Dropping 3 rows from row 2 on turns the list 1, 3, 5, 7 into 1, 2, 4: row 3 goes, and 5 and
    // 7 move down by 3. The queues need the same shift, as their indexes are used only at the next
    // Update.
    const auto Drop = [nFirst, nLast, nCount](std::vector<int>& vecRows) {
        vecRows.erase(
            std::remove_if(vecRows.begin(), vecRows.end(),
                           [nFirst, nLast](int nRow) { return nRow >= nFirst && nRow < nLast; }),
            vecRows.end());
        for (int& nRow : vecRows) {
            if (nRow >= nLast) {
                nRow -= nCount;
            }
        }
    };
    Drop(m_vecRows);
    Drop(m_vecPending);
    Drop(m_vecGoing);
    const size_t nStates = m_vecStates.size();
    m_vecStates.erase(m_vecStates.begin() + std::min(static_cast<size_t>(nFirst), nStates),
                      m_vecStates.begin() + std::min(static_cast<size_t>(nLast), nStates));
}

CHistoryView::EChange CHistoryView::Update() {
    // The rows to place, in the order shown.
    std::vector<int> vecPlaced;
    vecPlaced.reserve(m_vecPending.size());
    for (const int nRow : m_vecPending) {
        if (Matches(nRow)) {
            vecPlaced.push_back(nRow);
            m_vecStates[static_cast<size_t>(nRow)] = kShown;
        } else {
            m_vecStates[static_cast<size_t>(nRow)] = kNone;
        }
    }
    m_vecPending.clear();
    std::vector<std::pair<SSortKey, int>> vecKeys;
    if (IsSorting()) {
        // Each key is read from the history once, before sorting, rather than at every comparison.
        for (const int nRow : vecPlaced) {
            vecKeys.emplace_back(HistorySortKey(m_history, nRow, m_nSortColumn), nRow);
        }
        std::sort(vecKeys.begin(), vecKeys.end(), [this](const auto& a, const auto& b) {
            return SortsBefore(a.first, a.second, b.first, b.second, m_bUp);
        });
        for (size_t i = 0; i < vecKeys.size(); ++i) {
            vecPlaced[i] = vecKeys[i].second;
        }
    } else {
        std::sort(vecPlaced.begin(), vecPlaced.end());
    }
    // The list moves if a row leaves or if the first new row belongs before the last one shown.
    // Moving is called while m_vecRows still has its old order.
    if (!m_vecGoing.empty() ||
        (!vecPlaced.empty() && !m_vecRows.empty() && Before(vecPlaced.front(), m_vecRows.back()))) {
        Moving();
    }
    // This has to come before the new rows go in. A row being moved is in both queues, and
    // removing it later would take out its new place too; left in, its changed key would also
    // break the order that the search below relies on.
    RemoveGoing();
    if (!vecPlaced.empty()) {
        // Asked again because RemoveGoing may have taken the last row shown, or all of them.
        if (m_vecRows.empty() || !Before(vecPlaced.front(), m_vecRows.back())) {
            m_vecRows.insert(m_vecRows.end(), vecPlaced.begin(), vecPlaced.end());
            m_bAppended = true;
        } else {
            // Each new row's place found in halves, after the previous
            // one's; the rows between are copied whole: a few comparisons a
            // new row, not one for every row shown.
            std::vector<int> vecMerged;
            vecMerged.reserve(m_vecRows.size() + vecPlaced.size());
            auto itFrom = m_vecRows.begin();
            // With 2, 5, 9 shown in the order recorded and 3, 10 to place, 3 is found to belong
            // before 5, giving 2, 3; then 5, 9 are copied and 10 follows.
            for (const int nRow : vecPlaced) {
                const auto itPlace =
                    std::upper_bound(itFrom, m_vecRows.end(), nRow,
                                     [this](int nA, int nB) { return Before(nA, nB); });
                vecMerged.insert(vecMerged.end(), itFrom, itPlace);
                vecMerged.push_back(nRow);
                itFrom = itPlace;
            }
            vecMerged.insert(vecMerged.end(), itFrom, m_vecRows.end());
            m_vecRows.swap(vecMerged);
        }
    }
    // A move outweighs an append, since after it no earlier position can be relied on. Both flags
    // cover everything since the last Update, including rows that RowAdded appended directly.
    const EChange eChange = m_bMoved ? kMoved : m_bAppended ? kAppended : kUnchanged;
    m_bMoved = false;
    m_bAppended = false;
    return eChange;
}

bool CHistoryView::Matches(int nRow) const {
    return HistoryRowMatches(m_history, nRow, m_filter, m_bRunningOnly, m_shown);
}

bool CHistoryView::Before(int nRowA, int nRowB) const {
    if (!IsSorting()) {
        return nRowA < nRowB;
    }
    return SortsBefore(HistorySortKey(m_history, nRowA, m_nSortColumn), nRowA,
                       HistorySortKey(m_history, nRowB, m_nSortColumn), nRowB, m_bUp);
}

void CHistoryView::Moving() {
    // The callback is told once until Update clears the flag, however many changes follow. The
    // flag is set first, so a nested call does not tell it again.
    if (!m_bMoved) {
        m_bMoved = true;
        if (m_fnOnMoving) {
            m_fnOnMoving();
        }
    }
}

void CHistoryView::Rebuild() {
    // Called before the list is cleared, while the old positions still hold.
    Moving();
    m_vecRows.clear();
    // The queues can be dropped because every row is tested afresh below with the current filter
    // and order.
    m_vecPending.clear();
    m_vecGoing.clear();
    const int nCount = m_history.Count();
    m_vecStates.assign(static_cast<size_t>(nCount), kNone);
    if (!IsSorting()) {
        for (int nRow = 0; nRow < nCount; ++nRow) {
            if (Matches(nRow)) {
                m_vecRows.push_back(nRow);
            }
        }
    } else {
        std::vector<std::pair<SSortKey, int>> vecKeys;
        for (int nRow = 0; nRow < nCount; ++nRow) {
            if (Matches(nRow)) {
                vecKeys.emplace_back(HistorySortKey(m_history, nRow, m_nSortColumn), nRow);
            }
        }
        std::sort(vecKeys.begin(), vecKeys.end(), [this](const auto& a, const auto& b) {
            return SortsBefore(a.first, a.second, b.first, b.second, m_bUp);
        });
        m_vecRows.reserve(vecKeys.size());
        for (const auto& key : vecKeys) {
            m_vecRows.push_back(key.second);
        }
    }
    for (const int nRow : m_vecRows) {
        m_vecStates[static_cast<size_t>(nRow)] = kShown;
    }
}

void CHistoryView::RemoveGoing() {
    if (m_vecGoing.empty()) {
        return;
    }
    // Sorted by index for the binary search only. The rows that stay in m_vecRows keep their
    // order.
    std::sort(m_vecGoing.begin(), m_vecGoing.end());
    m_vecRows.erase(std::remove_if(m_vecRows.begin(), m_vecRows.end(),
                                   [this](int nRow) {
                                       return std::binary_search(m_vecGoing.begin(),
                                                                 m_vecGoing.end(), nRow);
                                   }),
                    m_vecRows.end());
    m_vecGoing.clear();
}
