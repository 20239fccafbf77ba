#include "app/cli/EventSink.h"

#include <memory>
#include <utility>

#include "app/cli/EventFormat.h"
#ifdef TRELLOW_HAVE_JOURNAL
#include "app/cli/JournalEvent.h"
#endif

CCliHistoryList::EventSink MakeEventSink(const SCliOptions& options,
                                         std::function<void(const std::string&)> fnPrintLine,
                                         std::function<void(const std::string&)> fnFailed) {
    if (options.bQuiet) {
        return nullptr;
    }
    const SCliOptions::ETime eTime = options.eTime;
#ifdef TRELLOW_HAVE_JOURNAL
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
#else
    (void)fnFailed;
#endif
    const SCliOptions::EFormat eFormat = options.eFormat;
    return [eFormat, eTime, fnPrintLine = std::move(fnPrintLine)](const SCliEvent& event) {
        fnPrintLine(FormatEventLine(event, eFormat, eTime));
    };
}

bool CheckEventOutput(const SCliOptions& options, std::string& strError) {
#ifdef TRELLOW_HAVE_JOURNAL
    if (!options.bQuiet && options.eFormat == SCliOptions::kFormatJournal) {
        return JournalReachable(strError);
    }
#else
    (void)options;
    (void)strError;
#endif
    return true;
}
