#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Ids of the history's rows that stay with their row while rows before it
// are deleted (the row limit drops the oldest ended rows, wherever they
// lie between running ones): whatever held on to a row by its index, as a
// window built from the history does, holds on to its id instead and asks
// where the row is now, or learns that it is gone. Ids count up from 0 in
// the order rows are inserted and are never given again.
//
// Kept as runs of rows whose ids follow each other, so a history of any
// length costs a few bytes for each place rows were deleted from between
// rows still kept, not bytes per row; finding an id's row is a binary
// search over the runs.
class CRowIds {
public:
    static constexpr uint64_t kNoId = UINT64_MAX;

    // A new row at nRow (at the end when nRow is the count), with the next id.
    void Insert(int nRow);
    // The rows nFirst to nFirst + nCount - 1 go, as far as they exist; their
    // ids go with them.
    void Erase(int nFirst, int nCount);

    int Count() const { return m_nCount; }
    // How many ids were given: every row ever inserted.
    uint64_t IssuedCount() const { return m_nNextId; }
    // The id of the row at nRow, or kNoId where there is no such row.
    uint64_t IdOf(int nRow) const;
    // Where the row of an id is now, or -1 once it was deleted (or was never
    // given).
    int RowOf(uint64_t nId) const;
    // How many runs the ids are kept in.
    std::size_t RunCount() const { return m_vecRuns.size(); }

private:
    struct SRun {
        int nFirstRow;
        uint64_t nFirstId;
    };

    // The run holding nRow, which exists.
    std::size_t RunOfRow(int nRow) const;
    int RunEnd(std::size_t nRun) const;
    // Makes a run begin at nRow, unless nRow is the count.
    void SplitAt(int nRow);

    std::vector<SRun> m_vecRuns;
    int m_nCount = 0;
    uint64_t m_nNextId = 0;
    // The runs' first ids count up with their rows, as long as rows were only
    // ever appended: then RowOf searches them in halves.
    bool m_bIdsInRowOrder = true;
};
