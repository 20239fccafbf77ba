#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/RowIds.h"
#include "util/HistoryTime.h"
#include "util/KeyedHash.h"
#include "util/ProcessDetails.h"

// What a view of the history is told, as the history changes. Every call
// comes after the change, except RowsDropping, which comes before it while
// the rows are still where the view has them.
class IHistoryObserver {
public:
    virtual ~IHistoryObserver() = default;
    // A row at the end, with its Start.
    virtual void RowAdded(int nRow) = 0;
    // The row got its End.
    virtual void RowEnded(int nRow) = 0;
    virtual void RowsDropping(int nFirst, int nCount) {
        (void)nFirst;
        (void)nCount;
    }
    // nCount rows from nFirst went; the later rows moved up.
    virtual void RowsDropped(int nFirst, int nCount) = 0;
};

// The recording's rows, as values: each row's PID as a number, its name
// (kept once however many rows share it), Start and End to the millisecond
// with their UTC offset, and the details of its process (CHistoryDetails),
// under one row index, with an id that stays with the row while older rows
// go (CRowIds). Rows are appended at the end, get their End once, and the
// only rows that ever go are those the row limit drops. A row costs 8
// bytes here and 24 in its details.
//
// Text is made only where a list shows or writes it: CellText gives the
// four columns as the list shows them, through the one formatter of
// util/HistoryTime.h.
class CHistory {
public:
    enum EColumn { kColumnPid = 0, kColumnProcess = 1, kColumnStart = 2, kColumnEnd = 3 };

    // A new row at the end: its index, or -1 when the history holds as many
    // rows as an int counts. bStartKnown false: see SRowDetails::bStartKnown.
    int AddRow(uint32_t dwProcessId, std::string_view strName, const SProcessDetails& details,
               const SClockMs& start, bool bPreexisting, bool bStartKnown = true);
    // The row's End; false for a row that does not exist or has ended.
    bool EndRow(int nRow, const SClockMs& end, const SExitStatus& exit);
    // Drops nCount rows from nFirst, as far as they exist.
    void DropRows(int nFirst, int nCount);

    int Count() const { return static_cast<int>(m_deqRows.size()); }
    bool IsRow(int nRow) const { return nRow >= 0 && nRow < Count(); }
    // 0 and the empty name for a row that does not exist.
    uint32_t ProcessId(int nRow) const;
    std::string_view Name(int nRow) const;
    // The row's details with Start and End (Row: with the texts of its user
    // and command line); false for a row that does not exist.
    bool Row(int nRow, SRowDetails& details) const { return m_details.Row(nRow, details); }
    bool RowWithoutTexts(int nRow, SRowDetails& details) const {
        return m_details.RowWithoutTexts(nRow, details);
    }
    bool HasEnded(int nRow) const { return m_details.HasEnded(nRow); }

    // A cell of the four columns as the list shows it and the CSV file
    // writes it: the PID in decimal, the name's bytes, Start and End as
    // "yyyy/MM/dd HH:mm:ss" (End empty while running, Start empty where
    // it is not known). Written into buffer where it is made; a view valid
    // until the next change. Empty for a cell that does not exist.
    using CellBuffer = HistoryTimeBuffer;
    std::string_view CellText(int nRow, int nColumn, CellBuffer& buffer) const;

    // The id that stays with the row (CRowIds), and back.
    uint64_t RowId(int nRow) const { return m_rowIds.IdOf(nRow); }
    int RowOfId(uint64_t nId) const { return m_rowIds.RowOf(nId); }
    const CRowIds& RowIds() const { return m_rowIds; }

    // The details' store: what it keeps of command lines (KeepArgs,
    // LimitArgsBytes) is set there.
    CHistoryDetails& Details() { return m_details; }
    const CHistoryDetails& Details() const { return m_details; }

    // Counts every change; a saved file is rewritten when it moved.
    uint64_t ChangeCount() const { return m_nChanges; }

    // Views told of every change from now on, in the order added.
    void AddObserver(IHistoryObserver* pObserver);
    void RemoveObserver(IHistoryObserver* pObserver);

    // How many distinct names the rows hold.
    size_t DistinctNameCount() const { return m_deqNames.size() - m_vecFreeNames.size(); }
    // Bytes held, for measuring.
    size_t MemoryBytes() const;

private:
    struct SRow {
        uint32_t dwProcessId;
        uint32_t nName;
    };

    uint32_t NameIndex(std::string_view strName);
    void ReleaseName(uint32_t nName);

    std::deque<SRow> m_deqRows;
    CHistoryDetails m_details;
    CRowIds m_rowIds;
    // Distinct names; a deque keeps their addresses, which the index's keys
    // point into (hashed with a key: the names are other users' paths). A
    // name no row holds is emptied and its place reused.
    std::deque<std::string> m_deqNames;
    std::vector<uint32_t> m_vecNameUses;
    std::vector<uint32_t> m_vecFreeNames;
    std::unordered_map<std::string_view, uint32_t, CKeyedHash> m_mapNameIndex;
    std::vector<IHistoryObserver*> m_vecObservers;
    uint64_t m_nChanges = 0;
};
