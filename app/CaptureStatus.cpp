/*
 * Turns the figures of a recording into the English text shown to the user. Each function works
 * from its arguments alone and keeps no state, so they can be called in any order. StatusText
 * builds on CaptureModeText and GroupedCount, and LostEventsExplanation goes on from the sentence
 * of LostEventsText.
 */
#include "app/CaptureStatus.h"

#include <cstdio>

std::string CaptureModeText(ECaptureMode eMode) {
    switch (eMode) {
        case ECaptureMode::kKernelEvents:
            return "kernel events (root)";
        case ECaptureMode::kStartProbe:
            return "start probe + poll (no root)";
        case ECaptureMode::kExitWatch:
            return "exit watch + poll (no root)";
        case ECaptureMode::kExitWaits:
            return "exit waits + poll";
        case ECaptureMode::kPollOnly:
            // Falls to the return below the switch, which also serves a value outside the
            // enumerators.
            break;
    }
    return "poll only";
}

std::string CaptureSummary(const std::string& strEvents, uint32_t nPollPeriodMs) {
    std::string strSummary = "capturing with ";
    if (!strEvents.empty()) {
        strSummary += strEvents + " and ";
    }
    return strSummary + "a poll every " + std::to_string(nPollPeriodMs) + " ms";
}

std::string LostEventsText(uint64_t nLost) {
    // The sentence ends without a full stop, because LostEventsExplanation goes on from it with
    // its own.
    return std::to_string(nLost) +
           " process events were lost (the kernel's buffer overflowed); every process was "
           "listed again";
}

std::string GroupedCount(uint64_t nCount) {
    const std::string strDigits = std::to_string(nCount);
    std::string strGrouped;
    for (std::size_t i = 0; i < strDigits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at index
        // 1 (six left) and at index 4 (three left). Without the test for index 0, 123 would become
        // ,123.
        if (i != 0 && (strDigits.size() - i) % 3 == 0) {
            strGrouped += ',';
        }
        strGrouped += strDigits[i];
    }
    return strGrouped;
}

std::string StatusText(const SRecordingStatus& status) {
    char szRate[32];
    std::snprintf(szRate, sizeof(szRate), "%.1f", status.dProgramsPerSecond);
    // A negative row count shows as 0; cast as it is to uint64_t, it would become a huge number.
    return CaptureModeText(status.eMode) + " | " + szRate + " programs/s | " +
           GroupedCount(static_cast<uint64_t>(status.nRows < 0 ? 0 : status.nRows)) +
           (status.nRows == 1 ? " row" : " rows");
}

std::string LostWarningText(uint64_t nLost) {
    return GroupedCount(nLost) + (nLost == 1 ? " event lost" : " events lost");
}

std::string LostEventsExplanation(uint64_t nLost) {
    return LostEventsText(nLost) +
           ".\n\nThe kernel keeps process events in a buffer of fixed size until they are read; "
           "when programs start faster than they are read, the newest are dropped. After each "
           "loss every running process was listed again, so none of them is missing, but "
           "programs that started and ended in between may be missing from the history, and "
           "ends found by a listing have no exit status.";
}
