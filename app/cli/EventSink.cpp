/*
 * Builds the function that takes each event to the chosen output. MakeEventSink decides once, from
 * the options, between no sink, a sink for the format, and that sink behind a filter. The sinks
 * hold copies of what they need, so the options may go away afterwards. CheckEventOutput is the
 * test to make beforehand, and FilterRowOf turns an event into the row that a filter reads.
 */
#include "app/cli/EventSink.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "app/cli/EventFormat.h"
#include "app/cli/JournalEvent.h"
#include "app/cli/JournalExport.h"
#include "app/HistoryColumns.h"
#include "app/RowFilter.h"

namespace {

CCliHistoryList::EventSink MakeUnfilteredSink(const SCliOptions& options,
                                              std::function<void(const std::string&)> fnPrintLine,
                                              std::function<void(const std::string&)> fnFailed) {
    const SCliOptions::ETime eTime = options.eTime;
    const bool bDetails = options.bDetails;
    if (options.eFormat == SCliOptions::kFormatJournal) {
        // A std::function copies its callable, so the flag is shared: each copy of the sink then
        // sees the same failure. The pointer also lets the const call operator set it.
        auto pbFailed = std::make_shared<bool>(false);
        return [eTime, bDetails, pbFailed, fnFailed = std::move(fnFailed)](const SCliEvent& event) {
            std::string strReason;
            // The flag is tested before sending, so after one failure nothing more is tried. If
            // the third event fails, fnFailed runs for it alone, and the fourth returns at once.
            if (!*pbFailed && !SendJournalEvent(event, eTime, bDetails, strReason)) {
                *pbFailed = true;
                fnFailed("cannot send to the journal: " + strReason);
            }
        };
    }
    if (options.eFormat == SCliOptions::kFormatExport) {
        // Read once for the whole run and shared by the copies of the sink, while the monotonic
        // clock is read anew for each event.
        auto pMachine = std::make_shared<const SJournalMachine>(ReadJournalMachine());
        return [eTime, bDetails, pMachine,
                fnPrintLine = std::move(fnPrintLine)](const SCliEvent& event) {
            fnPrintLine(FormatExportEntry(event, eTime, bDetails, *pMachine, MonotonicClockUs()));
        };
    }
    const SCliOptions::EFormat eFormat = options.eFormat;
    return
        [eFormat, eTime, bDetails, fnPrintLine = std::move(fnPrintLine)](const SCliEvent& event) {
            fnPrintLine(FormatEventLine(event, eFormat, eTime, bDetails));
        };
}

}  // namespace

CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed) {
    if (options.bQuiet) {
        // This gives an empty std::function; calling it would throw, so the caller must test it
        // first.
        return nullptr;
    }
    CCliHistoryList::EventSink fnSink =
        MakeUnfilteredSink(options, std::move(fnPrintLine), std::move(fnFailed));
    if (options.strFilter.empty()) {
        return fnSink;
    }
    // Checked with the options: a text that is no filter never gets here.
    CRowFilter filter;
    SFilterError error;
    CRowFilter::Parse(options.strFilter, filter, error);
    return [filter = std::move(filter), fnSink = std::move(fnSink)](const SCliEvent& event) {
        SEventFilterRow filterRow;
        // The returned row is a part of filterRow, which therefore has to live until Matches is
        // done.
        if (filter.Matches(FilterRowOf(event.strPid, event.strName, event.pDetails,
                                       std::strcmp(event.pszWhat, "END") == 0,
                                       filter.UsesHiddenTexts(), filterRow))) {
            fnSink(event);
        }
    };
}

const SFilterRow& FilterRowOf(std::string_view strPid, std::string_view strName,
                              const SRowDetails* pDetails, bool bEnded, bool bHiddenTexts,
                              SEventFilterRow& filterRow) {
    SFilterRow& row = filterRow.row;
    // Parsing stops at the first character that is no digit; a text that does not begin with a
    // digit leaves dwPid as it was.
    std::from_chars(strPid.data(), strPid.data() + strPid.size(), row.dwPid);
    row.name = strName;
    row.AddText(strPid, true);
    row.AddText(strName, true);
    if (pDetails != nullptr) {
        FillFilterFacts(*pDetails, row);
        row.AddText(DetailFilterText(*pDetails, kDetailUser, filterRow.buffer), true);
        row.AddText(DetailFilterText(*pDetails, kDetailCommandLine, filterRow.buffer), true);
        // These three columns count only when the filter asks for hidden texts, and only for a row
        // with details.
        if (bHiddenTexts) {
            row.nNumberColumns = kNumberParent | kNumberExit | kNumberDuration;
        }
    }
    // Set after FillFilterFacts, so the caller's word stands even if the details already tell of
    // an end.
    row.bEnded = bEnded;
    return row;
}

bool CheckEventOutput(const SCliOptions& options, std::string& strError) {
    // With --quiet nothing is sent, so a missing journal is no error then.
    if (!options.bQuiet && options.eFormat == SCliOptions::kFormatJournal) {
        return JournalReachable(strError);
    }
    return true;
}
