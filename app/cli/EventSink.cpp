#include "app/cli/EventSink.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "app/cli/EventFormat.h"
#include "app/cli/JournalEvent.h"
#include "app/HistoryColumns.h"
#include "app/RowFilter.h"

namespace {

CCliHistoryList::EventSink MakeUnfilteredSink(const SCliOptions& options,
                                              std::function<void(const std::string&)> fnPrintLine,
                                              std::function<void(const std::string&)> fnFailed) {
    const SCliOptions::ETime eTime = options.eTime;
    const bool bDetails = options.bDetails;
    if (options.eFormat == SCliOptions::kFormatJournal) {
        auto pbFailed = std::make_shared<bool>(false);
        return [eTime, bDetails, pbFailed, fnFailed = std::move(fnFailed)](const SCliEvent& event) {
            std::string strReason;
            if (!*pbFailed && !SendJournalEvent(event, eTime, bDetails, strReason)) {
                *pbFailed = true;
                fnFailed("cannot send to the journal: " + strReason);
            }
        };
    }
    const SCliOptions::EFormat eFormat = options.eFormat;
    return
        [eFormat, eTime, bDetails, fnPrintLine = std::move(fnPrintLine)](const SCliEvent& event) {
            fnPrintLine(FormatEventLine(event, eFormat, eTime, bDetails));
        };
}

// What the filter reads of an event's row: its words are looked for in the
// PID, the name, the user and the command line, and any: looks in the
// parent, the exit status and the duration too. A START is matched as the
// process was then, running.
struct SEventFilterRow {
    SFilterRow row;
    SFilterTextBuffer buffer;
};

const SFilterRow& FilterRowOf(const SCliEvent& event, bool bHiddenTexts,
                              SEventFilterRow& filterRow) {
    SFilterRow& row = filterRow.row;
    std::from_chars(event.strPid.data(), event.strPid.data() + event.strPid.size(), row.dwPid);
    row.name = event.strName;
    row.AddText(event.strPid, true);
    row.AddText(event.strName, true);
    if (event.pDetails != nullptr) {
        FillFilterFacts(*event.pDetails, row);
        row.AddText(DetailFilterText(*event.pDetails, kDetailUser, filterRow.buffer), true);
        row.AddText(DetailFilterText(*event.pDetails, kDetailCommandLine, filterRow.buffer), true);
        if (bHiddenTexts) {
            for (const int nDetail : {kDetailParent, kDetailExit, kDetailDuration}) {
                row.AddText(DetailFilterText(*event.pDetails, nDetail, filterRow.buffer), false);
            }
        }
    }
    row.bEnded = std::strcmp(event.pszWhat, "END") == 0;
    return row;
}

}  // namespace

CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed) {
    if (options.bQuiet) {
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
        if (filter.Matches(FilterRowOf(event, filter.UsesHiddenTexts(), filterRow))) {
            fnSink(event);
        }
    };
}

bool CheckEventOutput(const SCliOptions& options, std::string& strError) {
    if (!options.bQuiet && options.eFormat == SCliOptions::kFormatJournal) {
        return JournalReachable(strError);
    }
    return true;
}
