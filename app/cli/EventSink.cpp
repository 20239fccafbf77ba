#include "app/cli/EventSink.h"

#include <memory>
#include <utility>

#include "app/cli/EventFormat.h"
#include "app/cli/JournalEvent.h"
#include "app/cli/JournalExport.h"
#include "app/DetailsText.h"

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
    if (options.eFormat == SCliOptions::kFormatExport) {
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
        return nullptr;
    }
    CCliHistoryList::EventSink fnSink =
        MakeUnfilteredSink(options, std::move(fnPrintLine), std::move(fnFailed));
    if (options.strFilter.empty()) {
        return fnSink;
    }
    return [strFilter = options.strFilter, fnSink = std::move(fnSink)](const SCliEvent& event) {
        static const SRowDetails s_none;
        if (RowContains(event.strPid, event.strName,
                        event.pDetails != nullptr ? *event.pDetails : s_none, strFilter)) {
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
