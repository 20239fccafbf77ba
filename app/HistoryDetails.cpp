/*
 * Stores what is known of each row's process in a packed record and gives it back as SRowDetails.
 * RowStarted writes a record and RowEnded completes it once; command lines, users and exit
 * statuses are held as indexes into shared tables, and rarer values sit in side tables keyed by
 * row number. EraseRows therefore renumbers those tables and the ranges of UTC offsets along with
 * the records. A byte limit on command lines is kept by DropOldestArgs, which walks the rows from
 * a cursor, while CompactArgs later frees the texts that no row holds.
 */
#include "app/HistoryDetails.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "util/KeyedHash.h"

namespace {

// One 64-bit word holds three values: bits 0 to 43 the local Start in milliseconds, bits 44 to 53
// the End's milliseconds within its second (0 to 999 fits ten bits), and bits 54 to 63 the flags.
constexpr int kStartBits = 44;
constexpr uint64_t kStartMask = (uint64_t{1} << kStartBits) - 1;
constexpr int kEndMsShift = 44;
constexpr int kFlagsShift = 54;
// Fewer erased rows than this never make the texts be kept anew.
constexpr size_t kLeastCompactedRows = 1024;
// Nor fewer bytes of texts that no row holds.
constexpr size_t kLeastWastedArgsBytes = size_t{1} << 20;

// Values as they stand after shifting the word down by kFlagsShift. kFlagNameShift is a distance
// and not a mask: the name source takes the bits 64 and 128, so all ten bits are in use.
enum EFlag : uint64_t {
    kFlagKnown = 1,  // the store has this row
    kFlagParent = 2,
    kFlagArgs = 4,
    kFlagArgsCut = 8,
    kFlagEnded = 16,
    kFlagPreexisting = 32,
    kFlagNameShift = 6,  // two bits: ENameSource
    kFlagArgsDropped = 256,
    kFlagStartUnknown = 512,  // the last of the ten bits
};

// A command line's hash where the text is not kept: 64 bits, keyed, so that
// nobody can pick another command line of the same hash.
int64_t ArgsHash(const std::string& strArgs) {
    return static_cast<int64_t>(SipHash<1, 3>(CKeyedHash::ProcessKey(), strArgs));
}

// a / b rounded down, also for a < 0 (times before 1970 in UTC).
int64_t FloorDiv(int64_t a, int64_t b) {
    // Division in C++ rounds toward zero, so one is taken off when a remainder is left and the
    // signs differ: -1500 / 1000 gives -1, and this returns -2.
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// A side table's entry of the row, if any: the tables are mostly empty, and
// an empty one is not worth hashing the row for.
void EraseRow(std::unordered_map<int, int64_t>& mapRows, int nRow) {
    if (!mapRows.empty()) {
        mapRows.erase(nRow);
    }
}

// A side table's value for the row, 0 where it has none.
int64_t RowValue(const std::unordered_map<int, int64_t>& mapRows, int nRow) {
    if (mapRows.empty()) {
        return 0;
    }
    const auto it = mapRows.find(nRow);
    return it != mapRows.end() ? it->second : 0;
}

}  // namespace

SClockMs ClockMsOf(const CTimeStamp& time) {
    return SClockMs{LocalTimeMs(time), static_cast<int64_t>(time.m_nUtcOffsetSeconds) * 1000};
}

// Writes the row whole, whether it is appended, replaces an earlier record or lies beyond the end.
// In the last case the rows between are filled with zero flags, and without kFlagKnown every
// reader treats them as absent.
void CHistoryDetails::RowStarted(int nRow, const SProcessDetails& details, const SClockMs& start,
                                 bool bPreexisting, bool bStartKnown) {
    if (nRow < 0) {
        return;
    }
    const auto nIndex = static_cast<size_t>(nRow);
    // The row after the last, as the history appends: pushed whole below.
    const bool bAppended = nIndex == m_deqRows.size();
    if (nIndex > m_deqRows.size()) {
        m_deqRows.resize(nIndex + 1, SRow{0, 0, 0, 0, kNone, kNone});
    }
    if (!bAppended) {
        // The replaced record gives up its hold on its command line first, or the use count would
        // never come back to zero.
        ReleaseArgs(m_deqRows[nIndex]);
    }
    EraseRow(m_mapArgsHashes, nRow);
    uint64_t nFlags = kFlagKnown;
    if (details.bHasParent) {
        nFlags |= kFlagParent;
    }
    SRow row{0, 0, details.dwParentId, 0, kNone, kNone};
    if (details.bHasArgs && m_bKeepArgs) {
        nFlags |= kFlagArgs;
        if (details.bArgsCut) {
            nFlags |= kFlagArgsCut;
        }
        row.nArgs = m_args.Add(details.strArgs);
        HoldArgs(row.nArgs);
    } else if (details.bHasArgs) {
        // Without the text, only its hash is kept and kFlagArgs stays clear: Row then reports no
        // command line, yet SameArgs can still compare one.
        m_mapArgsHashes[nRow] = ArgsHash(details.strArgs);
    }
    if (details.bHasUser) {
        row.nUser = UserIndex(details.dwUserId, details.strUserName);
    }
    if (bPreexisting) {
        nFlags |= kFlagPreexisting;
        if (details.bHasStartedAt) {
            m_mapStartedAt[nRow] = details.nStartedAtMs;
        }
    }
    nFlags |= static_cast<uint64_t>(details.eNameSource) << kFlagNameShift;
    if (!bStartKnown) {
        nFlags |= kFlagStartUnknown;
    }
    const uint64_t nStart =
        start.nLocalMs < 0 ? 0 : static_cast<uint64_t>(start.nLocalMs) & kStartMask;
    row.nStartAndFlags = nStart | (nFlags << kFlagsShift);
    if (bAppended) {
        m_deqRows.push_back(row);
    } else {
        m_deqRows[nIndex] = row;
    }
    EraseRow(m_mapOffsetShifts, nRow);
    EraseRow(m_mapEndsBeforeStart, nRow);
    // Has to follow the write of the record: SetStartOffset looks at the size of m_deqRows to see
    // whether later rows need their old offset preserved.
    SetStartOffset(nIndex, start.nUtcOffsetMs);
    if (m_nMaxArgsBytes != 0 && m_nArgsBytes > m_nMaxArgsBytes) {
        DropOldestArgs();
    }
}

bool CHistoryDetails::RowEnded(int nRow, const SClockMs& end, const SExitStatus& exit) {
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_deqRows.size()) {
        return false;
    }
    SRow& row = m_deqRows[static_cast<size_t>(nRow)];
    const uint64_t nFlags = row.nStartAndFlags >> kFlagsShift;
    if ((nFlags & kFlagKnown) == 0 || (nFlags & kFlagEnded) != 0) {
        return false;
    }
    // Both ends in UTC: offsets are whole seconds, so the milliseconds and
    // the seconds' difference are those of the process's life.
    const int64_t nStartOffsetMs = StartOffset(static_cast<size_t>(nRow));
    const int64_t nStartUtcMs =
        static_cast<int64_t>(row.nStartAndFlags & kStartMask) - nStartOffsetMs;
    // A clock set back between the two: the row ended when it started.
    const int64_t nEndUtcMs = std::max(end.UtcMs(), nStartUtcMs);
    // Counts the second boundaries crossed, not the whole seconds lived. A Start at 1000900 and an
    // End at 1002100 give 1002 - 1000 = 2 with 100 left as milliseconds, though the process lived
    // 1.2 s; FillRow gets 1002100 back from (1000 + 2) * 1000 + 100.
    const int64_t nSeconds = FloorDiv(nEndUtcMs, 1000) - FloorDiv(nStartUtcMs, 1000);
    row.nEndSeconds = static_cast<uint32_t>(std::min<int64_t>(nSeconds, UINT32_MAX));
    row.nStartAndFlags =
        (row.nStartAndFlags & kStartMask) |
        (static_cast<uint64_t>(nEndUtcMs - FloorDiv(nEndUtcMs, 1000) * 1000) << kEndMsShift) |
        ((nFlags | kFlagEnded) << kFlagsShift);
    // Stored only when the offset changed during the row's life, so a missing entry means no
    // change. From +1 h to +2 h the entry is 3600000.
    if (end.nUtcOffsetMs != nStartOffsetMs) {
        m_mapOffsetShifts[nRow] = end.nUtcOffsetMs - nStartOffsetMs;
    }
    if (end.UtcMs() < nStartUtcMs) {
        // The End shown is still the clock's.
        m_mapEndsBeforeStart[nRow] = nStartUtcMs - end.UtcMs();
    }
    row.nExit = ExitIndex(exit);
    EraseRow(m_mapArgsHashes, nRow);
    // DropOldestArgs steps over running rows and does not return by itself. When such a row ends
    // behind the cursor, the cursor goes back to it, otherwise its text could never be dropped.
    if ((nFlags & kFlagArgs) != 0 && static_cast<size_t>(nRow) < m_nArgsCursor) {
        m_nArgsCursor = static_cast<size_t>(nRow);
    }
    return true;
}

void CHistoryDetails::SetStartedAt(int nRow, int64_t nStartedAtMs) {
    uint64_t nFlags = 0;
    // Refused for other rows because FillRow looks into this table only for those with
    // kFlagPreexisting.
    if (KnownRow(nRow, nFlags) != nullptr && (nFlags & kFlagPreexisting) != 0) {
        m_mapStartedAt[nRow] = nStartedAtMs;
    }
}

bool CHistoryDetails::Row(int nRow, SRowDetails& details) const {
    return FillRow(nRow, true, details);
}

bool CHistoryDetails::RowWithoutTexts(int nRow, SRowDetails& details) const {
    return FillRow(nRow, false, details);
}

bool CHistoryDetails::HasEnded(int nRow) const {
    uint64_t nFlags = 0;
    return KnownRow(nRow, nFlags) != nullptr && (nFlags & kFlagEnded) != 0;
}

// The outputs are set to zero and false even when the row is unknown. A row whose Start is not
// known still returns true with the Start that was stored, so a caller who cares must ask for
// bStartKnown.
bool CHistoryDetails::TimesUtc(int nRow, int64_t& nStartUtcMs, bool& bEnded,
                               int64_t& nEndUtcMs) const {
    uint64_t nFlags = 0;
    const SRow* pRow = KnownRow(nRow, nFlags);
    nStartUtcMs = 0;
    bEnded = false;
    nEndUtcMs = 0;
    if (pRow == nullptr) {
        return false;
    }
    nStartUtcMs = static_cast<int64_t>(pRow->nStartAndFlags & kStartMask) -
                  StartOffset(static_cast<size_t>(nRow));
    bEnded = (nFlags & kFlagEnded) != 0;
    if (bEnded) {
        // As FillRow counts End, less the offsets it adds.
        nEndUtcMs = (FloorDiv(nStartUtcMs, 1000) + pRow->nEndSeconds) * 1000 +
                    static_cast<int64_t>((pRow->nStartAndFlags >> kEndMsShift) & 1023u) -
                    RowValue(m_mapEndsBeforeStart, nRow);
    }
    return true;
}

// The one test for a usable row: null when out of range or merely filled in as a gap. nFlags is
// left alone when the row is out of range. The pointer lasts only until rows are erased.
const CHistoryDetails::SRow* CHistoryDetails::KnownRow(int nRow, uint64_t& nFlags) const {
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_deqRows.size()) {
        return nullptr;
    }
    const SRow& row = m_deqRows[static_cast<size_t>(nRow)];
    nFlags = row.nStartAndFlags >> kFlagsShift;
    return (nFlags & kFlagKnown) != 0 ? &row : nullptr;
}

bool CHistoryDetails::FillRow(int nRow, bool bTexts, SRowDetails& details) const {
    details = SRowDetails();
    uint64_t nFlags = 0;
    const SRow* pRow = KnownRow(nRow, nFlags);
    if (pRow == nullptr) {
        return false;
    }
    const SRow& row = *pRow;
    details.bHasParent = (nFlags & kFlagParent) != 0;
    details.dwParentId = row.dwParentId;
    if (row.nUser != kNone) {
        details.bHasUser = true;
        details.dwUserId = m_vecUsers[row.nUser].first;
        if (bTexts) {
            details.strUserName = m_vecUsers[row.nUser].second;
        }
    }
    details.bHasArgs = (nFlags & kFlagArgs) != 0;
    if (details.bHasArgs && bTexts) {
        // Filled only along with the text: RowWithoutTexts leaves bArgsCut false even for a line
        // that was cut.
        details.bArgsCut = (nFlags & kFlagArgsCut) != 0;
        details.strArgs = m_args.Text(row.nArgs);
    }
    details.bArgsDropped = (nFlags & kFlagArgsDropped) != 0;
    details.eNameSource = static_cast<ENameSource>((nFlags >> kFlagNameShift) & 3u);
    details.nStartMs = static_cast<int64_t>(row.nStartAndFlags & kStartMask);
    details.nStartOffsetMs = StartOffset(static_cast<size_t>(nRow));
    details.bStartKnown = (nFlags & kFlagStartUnknown) == 0;
    details.bEnded = (nFlags & kFlagEnded) != 0;
    if (details.bEnded) {
        const int64_t nEndMsPart =
            static_cast<int64_t>((row.nStartAndFlags >> kEndMsShift) & 1023u);
        details.nOffsetShiftMs = RowValue(m_mapOffsetShifts, nRow);
        // Counted in UTC from Start, then moved by the offset's change.
        const int64_t nStartUtcMs = details.nStartMs - details.nStartOffsetMs;
        // A local Start of 3601500 at offset 3600000 is 1500 in UTC. With 2 seconds and 250
        // milliseconds stored, End is (1 + 2) * 1000 + 250 = 3250 in UTC, 3603250 in local time,
        // and 7203250 if the offset grew by another hour.
        details.nEndMs = (FloorDiv(nStartUtcMs, 1000) + row.nEndSeconds) * 1000 + nEndMsPart +
                         details.nStartOffsetMs + details.nOffsetShiftMs;
        details.nEndMs -= RowValue(m_mapEndsBeforeStart, nRow);
        if (row.nExit != kNone) {
            details.exit = m_vecExits[row.nExit];
        }
    }
    details.bPreexisting = (nFlags & kFlagPreexisting) != 0;
    // The duration counts from it: looked up for the few rows that were
    // running before the recording, texts or not.
    if (details.bPreexisting) {
        const auto it = m_mapStartedAt.find(nRow);
        if (it != m_mapStartedAt.end()) {
            details.bHasStartedAt = true;
            details.nStartedAtMs = it->second;
        }
    }
    return true;
}

void CHistoryDetails::EraseRows(int nFirst, int nCount) {
    const auto nSize = static_cast<int>(m_deqRows.size());
    if (nFirst < 0 || nCount <= 0 || nFirst >= nSize) {
        return;
    }
    const int nEnd = nCount > nSize - nFirst ? nSize : nFirst + nCount;
    for (int nRow = nFirst; nRow < nEnd; ++nRow) {
        ReleaseArgs(m_deqRows[static_cast<size_t>(nRow)]);
    }
    // The cursor must stay on the same row. When rows 2 to 4 go, a cursor at 9 moves to 6, one at
    // 3 falls back to 2, and one at 1 stays.
    if (m_nArgsCursor >= static_cast<size_t>(nEnd)) {
        m_nArgsCursor -= static_cast<size_t>(nEnd - nFirst);
    } else if (m_nArgsCursor > static_cast<size_t>(nFirst)) {
        m_nArgsCursor = static_cast<size_t>(nFirst);
    }
    // Cheap at the front, where the oldest rows go.
    m_deqRows.erase(m_deqRows.begin() + nFirst, m_deqRows.begin() + nEnd);
    // Each text kept anew costs a row left: done once as many rows have
    // gone, it costs a constant time for each row erased.
    m_nErasedSinceCompact += static_cast<size_t>(nEnd - nFirst);
    if (m_nErasedSinceCompact >= std::max<size_t>(m_deqRows.size(), kLeastCompactedRows)) {
        CompactArgs();
    } else {
        CompactArgsIfWasteful();
    }
    MoveRows(m_mapStartedAt, nFirst, nEnd);
    MoveRows(m_mapArgsHashes, nFirst, nEnd);
    MoveRows(m_mapOffsetShifts, nFirst, nEnd);
    MoveRows(m_mapEndsBeforeStart, nFirst, nEnd);
    // A range that began among the erased rows now begins where they were;
    // of several, the last holds for the rows after them.
    const auto nErased = static_cast<size_t>(nEnd - nFirst);
    std::vector<std::pair<size_t, int64_t>> vecOffsets;
    // Take ranges beginning at 0, 3, 4 and 8 with offsets A, B, C and D, and rows 2 to 4 erased: 3
    // and 4 both become 2, where C replaces B, and 8 becomes 5. The result is A from 0, C from 2
    // and D from 5.
    for (const auto& range : m_vecStartOffsets) {
        size_t nRangeFirst = range.first;
        if (nRangeFirst >= static_cast<size_t>(nEnd)) {
            nRangeFirst -= nErased;
        } else if (nRangeFirst > static_cast<size_t>(nFirst)) {
            nRangeFirst = static_cast<size_t>(nFirst);
        }
        if (!vecOffsets.empty() && vecOffsets.back().first == nRangeFirst) {
            vecOffsets.back().second = range.second;
        } else {
            vecOffsets.emplace_back(nRangeFirst, range.second);
        }
        // A range with the same offset as the one before it says nothing new and goes.
        if (vecOffsets.size() > 1 &&
            vecOffsets[vecOffsets.size() - 2].second == vecOffsets.back().second) {
            vecOffsets.pop_back();
        }
    }
    m_vecStartOffsets = std::move(vecOffsets);
}

void CHistoryDetails::MoveRows(std::unordered_map<int, int64_t>& mapRows, int nFirst, int nEnd) {
    if (mapRows.empty()) {
        return;
    }
    // Built as a new map, since renumbering in place could run into a key not yet moved. With rows
    // 2 to 4 erased, key 1 stays, 3 vanishes and 7 becomes 4.
    std::unordered_map<int, int64_t> mapMoved;
    for (const auto& entry : mapRows) {
        if (entry.first < nFirst) {
            mapMoved.emplace(entry);
        } else if (entry.first >= nEnd) {
            mapMoved.emplace(entry.first - (nEnd - nFirst), entry.second);
        }
    }
    mapRows = std::move(mapMoved);
}

// The ranges are sorted by first row and each holds until the next begins, so the answer is the
// last one starting at or before nRow, or 0 if there is none. With ranges from 0 and from 50, row
// 49 takes the first and row 50 the second.
int64_t CHistoryDetails::StartOffset(size_t nRow) const {
    const auto it = std::upper_bound(m_vecStartOffsets.begin(), m_vecStartOffsets.end(), nRow,
                                     [](size_t nIndex, const std::pair<size_t, int64_t>& range) {
                                         return nIndex < range.first;
                                     });
    return it == m_vecStartOffsets.begin() ? 0 : std::prev(it)->second;
}

// Changes one row without touching its neighbours. Among ten rows with offset A from row 0,
// setting row 4 to B leaves A from 0, B from 4 and A again from 5. For the last row no closing
// range is added, so rows appended later with the same offset need no entry.
void CHistoryDetails::SetStartOffset(size_t nRow, int64_t nOffsetMs) {
    if (StartOffset(nRow) == nOffsetMs) {
        return;
    }
    // The rows after this one keep the offset they had.
    const int64_t nNextOffsetMs = StartOffset(nRow + 1);
    auto it = std::lower_bound(m_vecStartOffsets.begin(), m_vecStartOffsets.end(), nRow,
                               [](const std::pair<size_t, int64_t>& range, size_t nIndex) {
                                   return range.first < nIndex;
                               });
    if (it != m_vecStartOffsets.end() && it->first == nRow) {
        it->second = nOffsetMs;
    } else {
        it = m_vecStartOffsets.insert(it, std::make_pair(nRow, nOffsetMs));
    }
    const auto itNext = std::next(it);
    if (nRow + 1 < m_deqRows.size() &&
        (itNext == m_vecStartOffsets.end() || itNext->first != nRow + 1)) {
        m_vecStartOffsets.insert(itNext, std::make_pair(nRow + 1, nNextOffsetMs));
    }
}

// Builds the text store anew from the rows that still hold a text, and gives those rows their new
// indexes. An index obtained before this call is worthless after it. The old store is replaced
// only after the loop, which still reads from it.
void CHistoryDetails::CompactArgs() {
    m_nErasedSinceCompact = 0;
    CInternedTexts args;
    m_vecArgsUses.clear();
    m_nArgsBytes = 0;
    for (SRow& row : m_deqRows) {
        if (((row.nStartAndFlags >> kFlagsShift) & kFlagArgs) != 0) {
            row.nArgs = args.Add(m_args.Text(row.nArgs));
            if (row.nArgs >= m_vecArgsUses.size()) {
                m_vecArgsUses.resize(row.nArgs + 1, 0);
            }
            ++m_vecArgsUses[row.nArgs];
        }
    }
    m_args = std::move(args);
    m_nArgsBytes = m_args.TextBytes();
}

void CHistoryDetails::CompactArgsIfWasteful() {
    // Each text kept anew is paid for by as many bytes that went: a
    // constant cost for each byte, and at most twice the bound held.
    if (m_args.TextBytes() - m_nArgsBytes > std::max(m_nMaxArgsBytes, kLeastWastedArgsBytes)) {
        CompactArgs();
    }
}

// A text shared by several rows counts once toward m_nArgsBytes, when its first holder comes.
void CHistoryDetails::HoldArgs(uint32_t nArgs) {
    if (nArgs >= m_vecArgsUses.size()) {
        m_vecArgsUses.resize(nArgs + 1, 0);
    }
    if (m_vecArgsUses[nArgs]++ == 0) {
        m_nArgsBytes += m_args.Text(nArgs).size();
    }
}

// Only the counts change here: the text stays in m_args until CompactArgs, and the row keeps its
// flag. The caller must then erase the row, overwrite it or clear kFlagArgs, or the same hold
// would be released twice.
void CHistoryDetails::ReleaseArgs(const SRow& row) {
    if (((row.nStartAndFlags >> kFlagsShift) & kFlagArgs) != 0 && --m_vecArgsUses[row.nArgs] == 0) {
        m_nArgsBytes -= m_args.Text(row.nArgs).size();
    }
}

void CHistoryDetails::LimitArgsBytes(size_t nMaxBytes, std::function<void()> fnFirstDrop) {
    m_nMaxArgsBytes = nMaxBytes;
    // Set before the limit is applied, so that this very call can already report the first drop.
    // If a text was dropped earlier, the new function is not called.
    m_fnFirstArgsDrop = std::move(fnFirstDrop);
    if (m_nMaxArgsBytes != 0 && m_nArgsBytes > m_nMaxArgsBytes) {
        DropOldestArgs();
    }
}

// Drops to seven eighths of the bound: 8000 gives a target of 7000. Running rows keep their texts,
// and a shared text frees its bytes only with its last holder, so the total may remain above the
// target when the walk reaches the end.
void CHistoryDetails::DropOldestArgs() {
    // Well under the bound, so that the walk comes once in many rows.
    const size_t nTarget = m_nMaxArgsBytes - m_nMaxArgsBytes / 8;
    bool bDropped = false;
    for (; m_nArgsBytes > nTarget && m_nArgsCursor < m_deqRows.size(); ++m_nArgsCursor) {
        SRow& row = m_deqRows[m_nArgsCursor];
        const uint64_t nFlags = row.nStartAndFlags >> kFlagsShift;
        if ((nFlags & kFlagEnded) == 0 || (nFlags & kFlagArgs) == 0) {
            continue;
        }
        ReleaseArgs(row);
        // Flags of 23 (known, parent, args, ended) become 275: args is cleared and 256 is set, by
        // which a reader tells a dropped command line from one that was never there.
        const uint64_t nKept = (nFlags & ~uint64_t{kFlagArgs | kFlagArgsCut}) | kFlagArgsDropped;
        row.nStartAndFlags =
            (row.nStartAndFlags & ((uint64_t{1} << kFlagsShift) - 1)) | (nKept << kFlagsShift);
        bDropped = true;
    }
    if (!bDropped) {
        return;
    }
    CompactArgsIfWasteful();
    if (!m_bArgsDropped) {
        // Set before the call, so that a function which leads back here does not start itself
        // again. It runs after the store is in order, but within CHistory::AddRow that is before
        // the observers hear of the new row.
        m_bArgsDropped = true;
        if (m_fnFirstArgsDrop) {
            m_fnFirstArgsDrop();
        }
    }
}

bool CHistoryDetails::SameArgs(int nRow, const SProcessDetails& details) const {
    uint64_t nFlags = 0;
    const SRow* pRow = KnownRow(nRow, nFlags);
    if (pRow == nullptr) {
        return false;
    }
    const SRow& row = *pRow;
    // The hash is looked for first because such a row has no kFlagArgs and would otherwise pass
    // for one without a command line.
    const auto it = m_mapArgsHashes.find(nRow);
    if (it != m_mapArgsHashes.end()) {
        return details.bHasArgs && ArgsHash(details.strArgs) == it->second;
    }
    if ((nFlags & kFlagArgs) != 0) {
        return details.bHasArgs && details.strArgs == m_args.Text(row.nArgs);
    }
    return !details.bHasArgs;
}

size_t CHistoryDetails::MemoryBytes() const {
    size_t nBytes = m_deqRows.size() * sizeof(SRow) + m_args.MemoryBytes();
    for (const auto& user : m_vecUsers) {
        nBytes += sizeof(user) + user.second.capacity();
    }
    nBytes += m_vecExits.capacity() * sizeof(SExitStatus);
    nBytes += (m_mapStartedAt.size() + m_mapOffsetShifts.size() + m_mapEndsBeforeStart.size()) *
              (sizeof(int) + sizeof(int64_t) + 16);
    nBytes += m_vecStartOffsets.capacity() * sizeof(m_vecStartOffsets[0]);
    nBytes += m_vecArgsUses.capacity() * sizeof(uint32_t) +
              m_mapArgsHashes.size() * (sizeof(int) + sizeof(int64_t) + 16);
    return nBytes;
}

// The key is the id together with the name, so an id that later appears under another name gets an
// entry of its own and older rows keep the name they had.
uint16_t CHistoryDetails::UserIndex(uint32_t dwUserId, const std::string& strName) {
    const auto key = std::make_pair(dwUserId, strName);
    const auto it = m_mapUsers.find(key);
    if (it != m_mapUsers.end()) {
        return it->second;
    }
    // More distinct users than an index holds: the rest stay unknown.
    if (m_vecUsers.size() >= kNone) {
        return kNone;
    }
    const auto nIndex = static_cast<uint16_t>(m_vecUsers.size());
    m_vecUsers.push_back(key);
    m_mapUsers.emplace(key, nIndex);
    return nIndex;
}

uint16_t CHistoryDetails::ExitIndex(const SExitStatus& exit) {
    if (exit.eKind == SExitStatus::kUnknown) {
        return kNone;
    }
    // The kind is part of the key, so exit 9 and signal 9 stay apart. Once the table is full, a
    // new status gets kNone and reads back as unknown.
    const auto key = std::make_pair(static_cast<int>(exit.eKind), exit.nValue);
    const auto it = m_mapExits.find(key);
    if (it != m_mapExits.end()) {
        return it->second;
    }
    if (m_vecExits.size() >= kNone) {
        return kNone;
    }
    const auto nIndex = static_cast<uint16_t>(m_vecExits.size());
    m_vecExits.push_back(exit);
    m_mapExits.emplace(key, nIndex);
    return nIndex;
}
