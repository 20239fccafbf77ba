#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/HistoryTime.h"
#include "util/InternedTexts.h"
#include "util/ProcessDetails.h"
#include "util/TimeStamp.h"

// One history row's details as CHistoryDetails gives them back. The views
// point into the store and stay valid until it next changes (a row started
// past the byte bound, or rows erased, may keep the texts anew).
struct SRowDetails {
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    bool bHasUser = false;
    uint32_t dwUserId = 0;
    std::string_view strUserName;  // empty when the id has no name
    bool bHasArgs = false;
    bool bArgsCut = false;
    std::string_view strArgs;  // each argument followed by a NUL
    // The command line was read, then dropped to keep the command lines
    // within their byte bound (CHistoryDetails::LimitArgsBytes).
    bool bArgsDropped = false;
    ENameSource eNameSource = ENameSource::kUnknown;
    int64_t nStartMs = 0;  // local time, see LocalTimeMs
    // False for a row of a saved history that holds only its end: its
    // Start is shown empty, and nStartMs is its End less the duration the
    // source gave, else its End.
    bool bStartKnown = true;
    int64_t nStartOffsetMs = 0;  // the UTC offset in force at Start
    bool bEnded = false;
    int64_t nEndMs = 0;
    // How much the UTC offset grew between Start and End (summer time
    // began: +3600000), which the local times include and the time the
    // process lived does not.
    int64_t nOffsetShiftMs = 0;
    SExitStatus exit;
    // The process was running when the recording began: its Start is when
    // it was first seen; nStartedAtMs (UTC) is when the system started it.
    bool bPreexisting = false;
    bool bHasStartedAt = false;
    int64_t nStartedAtMs = 0;

    // Start and End in UTC: the times to compare or subtract.
    int64_t StartUtcMs() const { return nStartMs - nStartOffsetMs; }
    int64_t EndUtcMs() const { return nEndMs - nStartOffsetMs - nOffsetShiftMs; }
    // When the process began, in UTC: when the system started it for a
    // process running before the recording (where known and not later than
    // it was first seen), otherwise Start.
    int64_t LifeStartUtcMs() const {
        return bPreexisting && bHasStartedAt && nStartedAtMs < StartUtcMs() ? nStartedAtMs
                                                                            : StartUtcMs();
    }
    // End less LifeStartUtcMs: how long the process lived; 0 while running.
    // A clock set back between the two: no time. Every output takes its
    // duration from here.
    int64_t DurationMs() const {
        return bEnded && EndUtcMs() > LifeStartUtcMs() ? EndUtcMs() - LifeStartUtcMs() : 0;
    }
};

// A time as the store takes it: local (LocalTimeMs), with the offset of
// local time from UTC then, so that durations are taken in UTC.
struct SClockMs {
    int64_t nLocalMs = 0;
    int64_t nUtcOffsetMs = 0;

    int64_t UtcMs() const { return nLocalMs - nUtcOffsetMs; }
};
SClockMs ClockMsOf(const CTimeStamp& time);

// What the history knows of each row beyond its four cells, kept beside the
// compact history table under the same row indexes: parent, user, command
// line, exit status, Start and End to the millisecond, where the name came
// from, and whether the process was running before the recording began.
// A row costs 24 bytes here; command lines and user names are kept once
// however many rows share them. The command lines are kept only where an
// output shows them (KeepArgs), and within a bound in bytes (LimitArgsBytes).
class CHistoryDetails {
public:
    // The bound of LimitArgsBytes the programs apply unless told otherwise.
    static constexpr size_t kDefaultMaxArgsBytes = size_t{32} << 20;

    // A row's details when it starts; the rows before it that have none
    // read as empty. bStartKnown false: see SRowDetails::bStartKnown.
    void RowStarted(int nRow, const SProcessDetails& details, const SClockMs& start,
                    bool bPreexisting, bool bStartKnown = true);
    // False for a row the store has nothing for or that has ended.
    bool RowEnded(int nRow, const SClockMs& end, const SExitStatus& exit);
    // When the system started a row's process that was running before the
    // recording (UTC), learnt after its Start: a saved history tells it
    // with the row's end, as its End less its duration.
    void SetStartedAt(int nRow, int64_t nStartedAtMs);

    // False (details empty) for a row the store has nothing for.
    bool Row(int nRow, SRowDetails& details) const;
    // Row without the texts (user name, command line), which cost a
    // look-up elsewhere each: for comparing many rows by their numbers and
    // times.
    bool RowWithoutTexts(int nRow, SRowDetails& details) const;
    // Whether the row has its End: its flag alone, for the end path, which
    // asks it of every row it ends.
    bool HasEnded(int nRow) const;
    // Start and End in UTC as SRowDetails::StartUtcMs and EndUtcMs give
    // them (nEndUtcMs 0 while running), without the rest of the row: the
    // keys a sort by time compares millions of times. False for a row the
    // store has nothing for.
    bool TimesUtc(int nRow, int64_t& nStartUtcMs, bool& bEnded, int64_t& nEndUtcMs) const;
    size_t RowCount() const { return m_deqRows.size(); }

    // Removes nCount rows from nFirst (what exists of them) as the history
    // deletes its own, so the later rows move up with theirs. Once as many
    // rows have gone as are left, the command lines are kept anew for the
    // rows left alone: a history kept within a row limit keeps its texts
    // within bounds too. Views from Row() are then no longer valid.
    void EraseRows(int nFirst, int nCount);

    // Whether rows keep their command lines (the default). Without, a
    // running row keeps only a keyed hash of its own, which is all SameArgs
    // needs, and an ended row nothing.
    void KeepArgs(bool bKeep) { m_bKeepArgs = bKeep; }
    // Bounds the bytes of the command lines kept, each distinct text counted
    // once (0: no bound). Past the bound the command lines of the ended rows
    // go, oldest row first (bArgsDropped), until an eighth of it is free;
    // running rows keep theirs. fnFirstDrop is told the first time.
    void LimitArgsBytes(size_t nMaxBytes, std::function<void()> fnFirstDrop = nullptr);
    // The bytes that bound counts.
    size_t ArgsBytes() const { return m_nArgsBytes; }
    // Whether details, as a source read them, hold the command line that
    // row nRow was given: the same text, or the same keyed hash where the
    // row keeps none. False for a row the store has nothing for.
    bool SameArgs(int nRow, const SProcessDetails& details) const;

    size_t DistinctArgsCount() const { return m_args.Count(); }
    // Bytes held, for measuring.
    size_t MemoryBytes() const;

private:
    static constexpr uint16_t kNone = 0xFFFF;

    struct SRow {
        // Start ms (local) in the low 44 bits, End's millisecond in the
        // next 10, flags in the top 10.
        uint64_t nStartAndFlags;
        uint32_t nEndSeconds;  // End's second less Start's second, in UTC
        uint32_t dwParentId;
        uint32_t nArgs;
        uint16_t nUser;
        uint16_t nExit;
    };
    static_assert(sizeof(SRow) == 24, "a row's details take 24 bytes");

    // The row with the details of a process, and its flags; null for a row
    // that does not exist or has none.
    const SRow* KnownRow(int nRow, uint64_t& nFlags) const;
    bool FillRow(int nRow, bool bTexts, SRowDetails& details) const;
    uint16_t UserIndex(uint32_t dwUserId, const std::string& strName);
    // Keeps only the command lines of the rows left.
    void CompactArgs();
    // A row's command line starts or stops counting against the bound.
    void HoldArgs(uint32_t nArgs);
    void ReleaseArgs(const SRow& row);
    // Drops the oldest ended rows' command lines while over the bound.
    void DropOldestArgs();
    // Keeps the texts anew once those no row holds outweigh the bound.
    void CompactArgsIfWasteful();
    uint16_t ExitIndex(const SExitStatus& exit);
    // The UTC offset in force when the row started.
    int64_t StartOffset(size_t nRow) const;
    void SetStartOffset(size_t nRow, int64_t nOffsetMs);
    // Moves the row indexes of a side table as rows nFirst to nEnd go.
    static void MoveRows(std::unordered_map<int, int64_t>& mapRows, int nFirst, int nEnd);

    std::deque<SRow> m_deqRows;
    CInternedTexts m_args;
    std::vector<std::pair<uint32_t, std::string>> m_vecUsers;
    std::map<std::pair<uint32_t, std::string>, uint16_t> m_mapUsers;
    std::vector<SExitStatus> m_vecExits;
    std::map<std::pair<int, int32_t>, uint16_t> m_mapExits;
    // Rows running before the recording began -> their real start (UTC ms).
    std::unordered_map<int, int64_t> m_mapStartedAt;
    // The UTC offset at Start, by ranges of rows (rows start in time order,
    // and the offset changes a couple of times a year): (first row of the
    // range, offset in ms), ascending.
    std::vector<std::pair<size_t, int64_t>> m_vecStartOffsets;
    // Ended rows whose UTC offset changed between Start and End -> by how
    // much.
    std::unordered_map<int, int64_t> m_mapOffsetShifts;
    // Ended rows whose End the clock read before their Start (it was set
    // back) -> by how much, in UTC: the row lived no time.
    std::unordered_map<int, int64_t> m_mapEndsBeforeStart;
    size_t m_nErasedSinceCompact = 0;
    bool m_bKeepArgs = true;
    // Rows that keep no command line, while running -> its keyed hash.
    std::unordered_map<int, int64_t> m_mapArgsHashes;
    // Rows holding each text of m_args, and the bytes of those held.
    std::vector<uint32_t> m_vecArgsUses;
    size_t m_nArgsBytes = 0;
    size_t m_nMaxArgsBytes = 0;
    std::function<void()> m_fnFirstArgsDrop;
    bool m_bArgsDropped = false;
    // No ended row before this one keeps its command line.
    size_t m_nArgsCursor = 0;
};
