#include "app/cli/EventSink.h"

#include <memory>
#include <utility>

#include "app/cli/EventFormat.h"
#include "app/cli/JournalEvent.h"

CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed) {
    if (options.bQuiet) {
        return nullptr;
    }
    const SCliOptions::ETime eTime = options.eTime;
    if (options.eFormat == SCliOptions::kFormatJournal) {
        auto pbFailed = std::make_shared<bool>(false);
        return [eTime, pbFailed, fnFailed = std::move(fnFailed)](const SCliEvent& event) {
            std::string strReason;
            if (!*pbFailed && !SendJournalEvent(event, eTime, strReason)) {
                *pbFailed = true;
                fnFailed("cannot send to the journal: " + strReason);
            }
        };
    }
    const SCliOptions::EFormat eFormat = options.eFormat;
    return [eFormat, eTime, fnPrintLine = std::move(fnPrintLine)](const SCliEvent& event) {
        fnPrintLine(FormatEventLine(event, eFormat, eTime));
    };
}

bool CheckEventOutput(const SCliOptions& options, std::string& strError) {
    if (!options.bQuiet && options.eFormat == SCliOptions::kFormatJournal) {
        return JournalReachable(strError);
    }
    return true;
}
