/*
 * Runs a fixed story of two processes through the sink that MakeEventSink builds from a filter,
 * and checks which events come out as lines. SEvents holds the details and the four events that
 * point into them; Printed() feeds these in order and reports the ones that made the sink write.
 * The last test sends events without details, which must be matched by their kind and name.
 */
#include "app/cli/EventSink.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

SRowDetails Details(const char* pszUser, std::string_view args, int64_t nDurationMs,
                    SExitStatus::EKind eExit, int nExit) {
    SRowDetails details;
    details.bHasParent = true;
    details.dwParentId = 1;
    details.bHasUser = true;
    details.dwUserId = 1000;
    details.strUserName = pszUser;
    details.bHasArgs = true;
    details.strArgs = args;
    // 1000000 ms is 16 min 40 s into 1970, so a filter that searched times would find any:1970
    // below.
    details.nStartMs = 1000000;
    details.bEnded = true;
    details.nEndMs = details.nStartMs + nDurationMs;
    details.exit.eKind = eExit;
    details.exit.nValue = nExit;
    return details;
}

// The details as a START reports them, before the process ended.
SRowDetails Started(SRowDetails details) {
    // details is a copy, so the caller's ended details stay intact for the END event.
    details.bEnded = false;
    details.nEndMs = 0;
    details.exit = SExitStatus();
    return details;
}

// Two processes, each started and ended: a shell that ran python and
// failed, and python itself, killed.
struct SEvents {
    // The sv literals keep the NULs between arguments; a plain C string would end after sh.
    // Members are built in this order, and it matters: the Started copies need the first two, and
    // vecEvents stores the addresses of all four, so a copied SEvents would still point into the
    // old one.
    SRowDetails shell = Details("ann", "sh\0-c\0python3 -V\0"sv, 3000, SExitStatus::kCode, 2);
    SRowDetails python = Details("root", "python3\0"sv, 500, SExitStatus::kSignal, 9);
    SRowDetails shellStarted = Started(shell);
    SRowDetails pythonStarted = Started(python);
    std::vector<SCliEvent> vecEvents = {
        {"START", SClockMs(), "4242", "/bin/sh", &shellStarted},
        {"START", SClockMs(), "4243", "/usr/bin/python3", &pythonStarted},
        {"END", SClockMs(), "4243", "/usr/bin/python3", &python},
        {"END", SClockMs(), "4242", "/bin/sh", &shell},
    };
};

// "START 4242" for each event that the filter lets through.
std::vector<std::string> Printed(const std::string& strFilter) {
    SCliOptions options;
    options.strFilter = strFilter;
    std::vector<std::string> vecLines;
    const CCliHistoryList::EventSink fnSink = MakeEventSink(
        options, [&](const std::string& strLine) { vecLines.push_back(strLine); }, nullptr);
    const SEvents events;
    std::vector<std::string> vecPrinted;
    for (const SCliEvent& event : events.vecEvents) {
        // A longer vecLines after the call is the sign that the event passed; what the line says
        // is not looked at.
        const size_t nBefore = vecLines.size();
        fnSink(event);
        if (vecLines.size() > nBefore) {
            vecPrinted.push_back(std::string(event.pszWhat) + " " + std::string(event.strPid));
        }
    }
    return vecPrinted;
}

TEST(EventSinkTest, PrintsOnlyTheEventsTheFilterMatches) {
    using VS = std::vector<std::string>;
    const VS kAll = {"START 4242", "START 4243", "END 4243", "END 4242"};
    struct SCase {
        const char* pszFilter;
        VS vecPrinted;
    };
    // The word python finds the shell too, through its command line, while exe:python does not.
    // Quotes make one phrase and case is ignored: PYTHON3 -v is found in python3 -V. dur:>1s lets
    // through the shell's 3000 ms and not python's 500. Terms side by side must hold together.
    const SCase kCases[] = {
        {"", kAll},
        // Words as before: in the PID, the name, the user or the command line.
        {"python", kAll},
        {"\"PYTHON3 -v\"", {"START 4242", "END 4242"}},
        {"4243", {"START 4243", "END 4243"}},
        {"root", {"START 4243", "END 4243"}},
        {"exit", {}},
        // Terms: a START is matched as the process was then, running.
        {"exe:python", {"START 4243", "END 4243"}},
        {"-exe:python", {"START 4242", "END 4242"}},
        {"user:ann", {"START 4242", "END 4242"}},
        {"exit:!0", {"END 4243", "END 4242"}},
        {"exit:sigkill", {"END 4243"}},
        {"dur:>1s", {"END 4242"}},
        {"running", {"START 4242", "START 4243"}},
        {"any:\"signal 9\"", {"END 4243"}},
        // any: in the parent, the exit status and the duration, not in times.
        {"any:1", kAll},
        {"any:\"exit 2\"", {"END 4242"}},
        {"any:\"3.000 s\"", {"END 4242"}},
        {"any:1970", {}},
        {"ppid:1 -running user:root", {"END 4243"}},
    };
    for (const SCase& c : kCases) {
        EXPECT_EQ(Printed(c.pszFilter), c.vecPrinted) << c.pszFilter;
    }
}

TEST(EventSinkTest, MatchesEventsWithoutDetailsByWhatTheyTell) {
    SCliOptions options;
    options.strFilter = "exe:sh -running";
    std::vector<std::string> vecLines;
    const CCliHistoryList::EventSink fnSink = MakeEventSink(
        options, [&](const std::string& strLine) { vecLines.push_back(strLine); }, nullptr);
    // Without details a START counts as running and falls to -running; the END of 7 passes, and
    // the END of 8 fails exe:sh.
    fnSink(SCliEvent{"START", SClockMs(), "7", "/bin/sh"});
    fnSink(SCliEvent{"END", SClockMs(), "7", "/bin/sh"});
    fnSink(SCliEvent{"END", SClockMs(), "8", "/bin/ls"});
    ASSERT_EQ(vecLines.size(), 1U);
    // The search text begins at the event name, which keeps the unset time in front of it out of
    // the check.
    EXPECT_NE(vecLines[0].find("END\t7\t/bin/sh"), std::string::npos) << vecLines[0];
}

}  // namespace
