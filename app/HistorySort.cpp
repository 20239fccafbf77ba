/*
 * Turns a cell of the history into a key that compares without formatting any text, and orders
 * rows by such keys. HistorySortKey builds the key; SortsBefore puts known keys first, asks
 * CompareSortKeys about two known ones and settles ties by row index. The texts in the keys are
 * views, so keys must not be used once the history has changed.
 */
#include "app/HistorySort.h"

#include <algorithm>

#include "app/HistoryColumns.h"

namespace {

// Codes first, by value, then the signals by number.
int64_t ExitOrder(const SExitStatus& exit) {
    // Signal 9 becomes 1099511627785, above every 32-bit exit code, so a single number orders both
    // kinds.
    return exit.eKind == SExitStatus::kSignal ? (int64_t{1} << 40) + exit.nValue : exit.nValue;
}

char FoldedAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

int CompareNumbers(int64_t a, int64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

SSortKey HistorySortKey(const CHistory& history, int nRow, int nColumn) {
    SSortKey key;
    if (nColumn < 0 || !history.IsRow(nRow)) {
        return key;
    }
    if (nColumn < kHistoryColumnCount) {
        if (nColumn == CHistory::kColumnStart || nColumn == CHistory::kColumnEnd) {
            SRowDetails details;
            history.RowWithoutTexts(nRow, details);
            key.bKnown = nColumn == CHistory::kColumnStart || details.bEnded;
            // For End, a running row gets a number here too, but with bKnown false SortsBefore
            // does not look at it.
            key.nNumber =
                nColumn == CHistory::kColumnStart ? details.StartUtcMs() : details.EndUtcMs();
        } else if (nColumn == CHistory::kColumnPid) {
            key.bKnown = true;
            key.nNumber = history.ProcessId(nRow);
        } else {
            key.strText = history.Name(nRow);
            key.bKnown = !key.strText.empty();
        }
        return key;
    }
    const int nDetail = nColumn - kHistoryColumnCount;
    SRowDetails details;
    if (!(nDetail == kDetailUser || nDetail == kDetailCommandLine
              ? history.Row(nRow, details)
              : history.RowWithoutTexts(nRow, details))) {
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

int CompareSortKeys(const SSortKey& a, const SSortKey& b) {
    // Rows of one program share the text of its name or command line.
    if (a.strText.data() == b.strText.data() && a.strText.size() == b.strText.size()) {
        // The same address and length mean the same bytes, so the scan is skipped. Two keys that
        // never had a text set also end here.
        return CompareNumbers(a.nNumber, b.nNumber);
    }
    const size_t nCommon = std::min(a.strText.size(), b.strText.size());
    for (size_t i = 0; i < nCommon; ++i) {
        const char chA = FoldedAscii(a.strText[i]);
        const char chB = FoldedAscii(b.strText[i]);
        if (chA != chB) {
            // Compared unsigned, so bytes above 127 come after ASCII whether or not char is
            // signed.
            return static_cast<unsigned char>(chA) < static_cast<unsigned char>(chB) ? -1 : 1;
        }
    }
    if (a.strText.size() != b.strText.size()) {
        return a.strText.size() < b.strText.size() ? -1 : 1;
    }
    // Only case can differ by now: "Abc" goes before "abc", which leaves zero for identical bytes.
    if (const int nBytes = a.strText.compare(b.strText); nBytes != 0) {
        return nBytes;
    }
    // Reached by equal texts kept at different addresses, such as one user name under two ids,
    // where the lower id comes first.
    return CompareNumbers(a.nNumber, b.nNumber);
}

bool SortsBefore(const SSortKey& a, int nRowA, const SSortKey& b, int nRowB, bool bUp) {
    if (a.bKnown != b.bKnown) {
        return a.bKnown;
    }
    if (a.bKnown) {
        const int nOrder = CompareSortKeys(a, b);
        if (nOrder != 0) {
            return bUp ? nOrder < 0 : nOrder > 0;
        }
    }
    // bUp does not reverse this. Two different rows never tie, so the order stays strict, as
    // std::sort requires.
    return nRowA < nRowB;
}

bool SortKeyFollowsEnd(int nColumn) {
    return nColumn == CHistory::kColumnEnd || nColumn == kHistoryColumnCount + kDetailExit ||
           nColumn == kHistoryColumnCount + kDetailDuration;
}
