/*
 * Checks how CSavedRowPairs joins START and END events of the same key into rows and hands each
 * row to a callback. Deliveries plays a list of steps into a fresh pairer and writes each
 * delivered row as a line of text, so the table of cases can compare plain strings. The other
 * tests call Started and Ended directly to look at single fields and at the count of running rows.
 * A callback that returns false ends the reading.
 */
#include "app/saved/SavedRowPairs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One event of a source: a START or an END of a key at a second.
struct SStep {
    bool bStart;
    // Serves both as the pairing key and as the row's pid.
    uint32_t nKey;
    int64_t nSecond;
    int32_t nExit;  // the END's exit code
};

// "S id key start" or "E id key start end exit" per delivered row, where
// an unknown time is "-".
std::vector<std::string> Deliveries(const std::vector<SStep>& vecSteps, size_t nStopAfter = 0) {
    // A fresh pairer for each call, so row ids start at 0 again in every case.
    CSavedRowPairs<uint32_t> pairs;
    std::vector<std::string> vecOut;
    const SavedEventFn fnEvent = [&](const SSavedRow& row, ESavedEvent eEvent) {
        const auto time = [](const SSavedTime& t) {
            return t.bKnown ? std::to_string(t.nMs / 1000) : std::string("-");
        };
        std::string strLine = eEvent == ESavedEvent::kStarted ? "S " : "E ";
        strLine +=
            std::to_string(row.nRowId) + " " + std::to_string(row.dwPid) + " " + time(row.start);
        if (eEvent == ESavedEvent::kEnded) {
            strLine += " " + time(row.end) + " " + std::to_string(row.exit.nValue);
        }
        vecOut.push_back(strLine);
        // The line is already stored when the limit is checked, so the delivery that stops the
        // reading is part of the result. A limit of 0 means none.
        return nStopAfter == 0 || vecOut.size() < nStopAfter;
    };
    for (const SStep& step : vecSteps) {
        SSavedRow facts;
        facts.dwPid = step.nKey;
        // An END passes its time in the start field too, and the pairer moves it to the row's end:
        // an END at 12 for a START at 10 comes out as "10 12".
        facts.start.bKnown = true;
        facts.start.nMs = step.nSecond * 1000;
        if (!step.bStart) {
            facts.exit = SExitStatus{SExitStatus::kCode, step.nExit};
        }
        // Both calls hand back the receiver's answer, so false ends the loop.
        if (!(step.bStart ? pairs.Started(step.nKey, facts, fnEvent)
                          : pairs.Ended(step.nKey, facts, fnEvent))) {
            break;
        }
    }
    return vecOut;
}

TEST(SavedRowPairsTest, JoinsEachEndToTheLastRunningStartOfItsKey) {
    struct SCase {
        const char* pszWhat;
        std::vector<SStep> vecSteps;
        std::vector<std::string> vecExpected;
    };
    // A row gets the next id when it is first delivered, and its END repeats that id. An END with
    // nothing running takes a new id and has no start time. After a START at 10 and another at 11,
    // the END at 12 closes the later one; the END at 13 does not fall back to the first but gives
    // "E 2 5 - 13 3".
    const std::vector<SCase> vecCases = {
        {"interleaved keys",
         {{true, 7, 10, 0}, {true, 8, 11, 0}, {false, 7, 12, 3}, {false, 8, 13, 4}},
         {"S 0 7 10", "S 1 8 11", "E 0 7 10 12 3", "E 1 8 11 13 4"}},
        {"an END whose START is missing",
         {{false, 5, 9, 1}, {true, 5, 10, 0}, {false, 5, 11, 2}},
         {"E 0 5 - 9 1", "S 1 5 10", "E 1 5 10 11 2"}},
        {"an END twice: the second ends a row of its own",
         {{true, 5, 10, 0}, {false, 5, 11, 2}, {false, 5, 12, 9}},
         {"S 0 5 10", "E 0 5 10 11 2", "E 1 5 - 12 9"}},
        {"a START twice: the END closes the later one",
         {{true, 5, 10, 0}, {true, 5, 11, 0}, {false, 5, 12, 2}, {false, 5, 13, 3}},
         {"S 0 5 10", "S 1 5 11", "E 1 5 11 12 2", "E 2 5 - 13 3"}},
        {"a key used again after its END",
         {{true, 5, 10, 0}, {false, 5, 11, 1}, {true, 5, 12, 0}, {false, 5, 13, 2}},
         {"S 0 5 10", "E 0 5 10 11 1", "S 1 5 12", "E 1 5 12 13 2"}},
    };
    for (const SCase& test : vecCases) {
        EXPECT_EQ(Deliveries(test.vecSteps), test.vecExpected) << test.pszWhat;
    }
}

// The two events disagree on purpose, so each field of the joined row shows which event it came
// from.
TEST(SavedRowPairsTest, AnEndKeepsTheStartsFactsAndTakesItsOwn) {
    CSavedRowPairs<uint32_t> pairs;
    std::vector<SSavedRow> vecRows;
    const SavedEventFn fnEvent = [&vecRows](const SSavedRow& row, ESavedEvent) {
        vecRows.push_back(row);
        return true;
    };
    SSavedRow start;
    start.dwPid = 42;
    start.strName = "/bin/a";
    // The length is given because the text contains NULs: "a" and "-x", each with its NUL, make 5
    // bytes.
    start.strArgs = std::string("a\0-x\0", 5);
    start.bHasArgs = true;
    start.eNameSource = ENameSource::kArgv0;
    start.start.bKnown = true;
    // A START carries no end facts, whatever its source said.
    start.exit = SExitStatus{SExitStatus::kCode, 5};
    start.bHasDuration = true;
    ASSERT_TRUE(pairs.Started(42, start, fnEvent));
    ASSERT_EQ(vecRows.size(), 1u);
    EXPECT_EQ(vecRows[0].exit.eKind, SExitStatus::kUnknown);
    EXPECT_FALSE(vecRows[0].bHasDuration);

    SSavedRow end;
    end.dwPid = 42;
    // Differs from the START's name, which must win.
    end.strName = "/bin/other";
    end.start.bKnown = true;
    // Handed in as a start time, it is expected as the row's end below.
    end.start.nMs = 2500;
    end.exit = SExitStatus{SExitStatus::kSignal, 9};
    end.bHasDuration = true;
    end.nDurationMs = 2500;
    ASSERT_TRUE(pairs.Ended(42, end, fnEvent));
    ASSERT_EQ(vecRows.size(), 2u);
    const SSavedRow& row = vecRows[1];
    EXPECT_EQ(row.strName, "/bin/a");
    EXPECT_EQ(row.strArgs, std::string("a\0-x\0", 5));
    // An END without a name source leaves the START's.
    EXPECT_EQ(row.eNameSource, ENameSource::kArgv0);
    EXPECT_EQ(row.end.nMs, 2500);
    EXPECT_EQ(row.exit, (SExitStatus{SExitStatus::kSignal, 9}));
    EXPECT_EQ(row.nDurationMs, 2500);
    // The END took the row out of the running ones, so a further END for 42 would find no START.
    EXPECT_EQ(pairs.RunningCount(), 0u);
}

TEST(SavedRowPairsTest, AReceiverThatStopsKeepsNothingAfter) {
    CSavedRowPairs<uint32_t> pairs;
    SSavedRow facts;
    facts.start.bKnown = true;
    // The receiver refuses the START itself, so the row must not stay behind as running.
    EXPECT_FALSE(pairs.Started(5, facts, [](const SSavedRow&, ESavedEvent) { return false; }));
    EXPECT_EQ(pairs.RunningCount(), 0u);
    // Stopped at an END: the reading ends there.
    EXPECT_EQ(Deliveries({{true, 5, 10, 0}, {false, 5, 11, 1}, {true, 6, 12, 0}}, 2),
              std::vector<std::string>({"S 0 5 10", "E 0 5 10 11 1"}));
}

}  // namespace
