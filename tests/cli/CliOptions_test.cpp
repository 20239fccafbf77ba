/*
 * These tests feed argument vectors to CCliCommandLine::ParseInto and check the outcome it
 * returns, the SCliOptions it fills and the text of Error(). Most are tables: a row holds the
 * arguments and what they must give, and the loop parses it with a new parser and new options so
 * that rows can't affect one another. Some tests reuse one SCliOptions on purpose, to show what a
 * second parse does to earlier values. On kBadArgument the message is checked and the option
 * values are not.
 */
#include "app/cli/CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CliCommandLine, DefaultsWithoutArguments) {
    SCliOptions options;
    // Set away from the defaults so that the parse has something to clear; with a new SCliOptions
    // alone, a missing reset would go unnoticed.
    options.bQuiet = true;  // must be reset
    options.bNewOnly = true;
    CCliCommandLine commandLine;
    ASSERT_EQ(commandLine.ParseInto({}, options), CCommandLine::kRun) << commandLine.Error();
    EXPECT_EQ(options.nIntervalMs, 250u);
    EXPECT_EQ(options.strCsvPath, "");
    EXPECT_EQ(options.nDurationMs, 0);
    EXPECT_FALSE(options.bQuiet);
    EXPECT_FALSE(options.bNewOnly);
    EXPECT_EQ(options.eFormat, SCliOptions::kFormatText);
    EXPECT_EQ(options.eTime, SCliOptions::kTimeLocal);
}

TEST(CliCommandLine, AcceptsEveryOptionInBothSpellings) {
    struct SCase {
        Args args;
        uint32_t nIntervalMs;
        std::string strCsv;
        int64_t nDurationMs;
        bool bQuiet;
    };
    // The interval runs from 10 to 2147483647 (2^31 - 1), and 0100 is decimal 100, not octal 64.
    // The first equals sign ends the option name, so --csv=a=b.csv gives a=b.csv. A separate value
    // may begin with a dash, and path bytes pass through unchanged. Durations are seconds turned
    // into milliseconds: 0.25 gives 250, and 0.0001 is a tenth of a millisecond, raised to 1
    // because 0 is what an absent option leaves. Of a repeated option the last value counts.
    const SCase cases[] = {
        {{"--interval", "10"}, 10, "", 0, false},
        {{"--interval=2147483647"}, 2147483647u, "", 0, false},
        {{"--interval", "0100"}, 100, "", 0, false},
        {{"--csv", "out.csv", "--quiet"}, 250, "out.csv", 0, true},
        {{"--csv=a=b.csv"}, 250, "a=b.csv", 0, false},
        {{"--csv", "-odd name.csv"}, 250, "-odd name.csv", 0, false},
        {{"--csv", "caf\xe9 \xff.csv"}, 250, "caf\xe9 \xff.csv", 0, false},  // not UTF-8
        {{"--duration", "2"}, 250, "", 2000, false},
        {{"--duration=0.25"}, 250, "", 250, false},
        {{"--duration", ".5"}, 250, "", 500, false},
        {{"--duration", "3."}, 250, "", 3000, false},
        {{"--duration", "0.0001"}, 250, "", 1, false},  // rounded up, never to 0
        {{"--interval", "50", "--interval", "60"}, 60, "", 0, false},
    };
    for (const SCase& c : cases) {
        // Adds the arguments to any failure in this pass, since the line number is the same for
        // all rows.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        // ASSERT, not EXPECT: after a failed parse the option values mean nothing, so the test
        // stops here.
        ASSERT_EQ(commandLine.ParseInto(c.args, options), CCommandLine::kRun)
            << commandLine.Error();
        EXPECT_EQ(options.nIntervalMs, c.nIntervalMs);
        EXPECT_EQ(options.strCsvPath, c.strCsv);
        EXPECT_EQ(options.nDurationMs, c.nDurationMs);
        EXPECT_EQ(options.bQuiet, c.bQuiet);
    }
}

TEST(CliCommandLine, ReadsTheOutputChoices) {
    struct SCase {
        Args args;
        SCliOptions::EFormat eFormat;
        SCliOptions::ETime eTime;
        bool bNewOnly;
    };
    // Format, time style and new-only are set independently, so a row that names one expects the
    // defaults for the others. The row with two formats ends as text: the later one wins even when
    // it names the default.
    const SCase cases[] = {
        {{"--format", "text"}, SCliOptions::kFormatText, SCliOptions::kTimeLocal, false},
        {{"--format=jsonl", "--time=iso"}, SCliOptions::kFormatJsonl, SCliOptions::kTimeIso, false},
        {{"--time", "local", "--new-only"},
         SCliOptions::kFormatText,
         SCliOptions::kTimeLocal,
         true},
        {{"--format", "jsonl", "--format", "text"},
         SCliOptions::kFormatText,
         SCliOptions::kTimeLocal,
         false},
        {{"--format", "journal", "--new-only"},
         SCliOptions::kFormatJournal,
         SCliOptions::kTimeLocal,
         true},
        {{"--format", "export", "--time", "iso"},
         SCliOptions::kFormatExport,
         SCliOptions::kTimeIso,
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        ASSERT_EQ(commandLine.ParseInto(c.args, options), CCommandLine::kRun)
            << commandLine.Error();
        EXPECT_EQ(options.eFormat, c.eFormat);
        EXPECT_EQ(options.eTime, c.eTime);
        EXPECT_EQ(options.bNewOnly, c.bNewOnly);
    }
}

TEST(CliCommandLine, PollOnlyIsAFlagOffByDefault) {
    SCliOptions options;
    CCliCommandLine commandLine;
    ASSERT_EQ(commandLine.ParseInto({"--interval", "20"}, options), CCommandLine::kRun);
    EXPECT_FALSE(options.bPollOnly);
    CCliCommandLine again;
    // Parses into the same options with a new parser, so the flag is seen to change from false to
    // true.
    ASSERT_EQ(again.ParseInto({"--poll-only", "--interval", "20"}, options), CCommandLine::kRun);
    EXPECT_TRUE(options.bPollOnly);
    CCliCommandLine bad;
    // A flag takes no value, so an attached one is an error, even one that reads like consent.
    EXPECT_EQ(bad.ParseInto({"--poll-only=yes"}, options), CCommandLine::kBadArgument);
    EXPECT_NE(bad.Error().find("--poll-only"), std::string::npos);
}

// The accepted range is 1 to 1000000000. An explicit 0 is refused, although 0 is the stored value
// for no limit, so leaving the option out is the way to get none. Signs, exponents and leading
// spaces are refused too, and 99999999999, which doesn't fit in 32 bits, must fail rather than
// wrap into the range.
TEST(CliCommandLine, MaxRowsTakesAPositiveCountAndDefaultsToNoLimit) {
    const struct {
        Args args;
        CCommandLine::EOutcome eOutcome;
        // Compared for accepted rows; in the rejected ones it is just a filler.
        int nMaxRows;
    } cases[] = {
        {{}, CCommandLine::kRun, 0},
        {{"--max-rows", "1"}, CCommandLine::kRun, 1},
        {{"--max-rows=1000000"}, CCommandLine::kRun, 1000000},
        {{"--max-rows", "1000000000"}, CCommandLine::kRun, 1000000000},
        {{"--max-rows", "0"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows", "1000000001"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows", "99999999999"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows", "-5"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows", "1e6"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows", " 5"}, CCommandLine::kBadArgument, 0},
        {{"--max-rows="}, CCommandLine::kBadArgument, 0},
        {{"--max-rows"}, CCommandLine::kBadArgument, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        EXPECT_EQ(commandLine.ParseInto(c.args, options), c.eOutcome);
        if (c.eOutcome == CCommandLine::kRun) {
            EXPECT_EQ(options.nMaxRows, c.nMaxRows);
        } else {
            EXPECT_NE(commandLine.Error().find("--max-rows"), std::string::npos)
                << commandLine.Error();
        }
    }
}

// K, M and G are powers of 1024: 64K is 65536 and 200M is 209715200. The top is 2^40 bytes,
// reached both by 1024G and by 1099511627776. The limit holds after scaling, so 1025G fails
// although 1025 alone is a fine count. The 20-digit value is beyond 64 bits and must be refused,
// not wrapped. A unit needs digits before it, is upper case and is a single letter, so M, 5m and
// 5MB fail.
TEST(CliCommandLine, MaxArgsBytesTakesBytesOrUnitsAndDefaultsTo32MiB) {
    const struct {
        Args args;
        CCommandLine::EOutcome eOutcome;
        // 64 bits wide because the largest accepted value, 2^40, doesn't fit in 32.
        uint64_t nMaxBytes;
    } cases[] = {
        {{}, CCommandLine::kRun, 32u << 20},
        {{"--max-args-bytes", "1"}, CCommandLine::kRun, 1},
        {{"--max-args-bytes=65536"}, CCommandLine::kRun, 65536},
        {{"--max-args-bytes", "64K"}, CCommandLine::kRun, 64u << 10},
        {{"--max-args-bytes", "200M"}, CCommandLine::kRun, 200u << 20},
        {{"--max-args-bytes", "1024G"}, CCommandLine::kRun, uint64_t{1} << 40},
        {{"--max-args-bytes", "1099511627776"}, CCommandLine::kRun, uint64_t{1} << 40},
        {{"--max-args-bytes", "1099511627777"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "1025G"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "99999999999999999999"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "0"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "0M"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "M"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "5m"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "5MB"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "-5"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", "1.5M"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes", " 5"}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes="}, CCommandLine::kBadArgument, 0},
        {{"--max-args-bytes"}, CCommandLine::kBadArgument, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        EXPECT_EQ(commandLine.ParseInto(c.args, options), c.eOutcome);
        if (c.eOutcome == CCommandLine::kRun) {
            EXPECT_EQ(options.nMaxArgsBytes, c.nMaxBytes);
        } else {
            // Whatever is wrong with the value, or if it is absent, the message must name the
            // option it belongs to.
            EXPECT_NE(commandLine.Error().find("--max-args-bytes"), std::string::npos)
                << commandLine.Error();
        }
    }
}

// Command lines are kept only for an output that shows them or matches them.
TEST(CliCommandLine, CommandLinesAreUsedOnlyWithDetailsOrAFilter) {
    const struct {
        Args args;
        bool bUsesArgs;
    } cases[] = {
        {{}, false},
        {{"--format", "jsonl"}, false},
        {{"--format", "journal", "--csv", "f.csv"}, false},
        {{"--details"}, true},
        {{"--filter", "ssh"}, true},
        {{"--filter", "user:ann exit:!0"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        ASSERT_EQ(CCliCommandLine().ParseInto(c.args, options), CCommandLine::kRun);
        // Any filter counts here, even one like user:ann exit:!0 that names other fields. A CSV
        // path or another format doesn't.
        EXPECT_EQ(options.UsesArgs(), c.bUsesArgs);
    }
}

TEST(CliCommandLine, RejectsBadArgumentsWithAOneLineMessageNamingThem) {
    struct SCase {
        Args args;
        std::string strNamed;  // must appear in the message
    };
    // Some rows sit just outside a limit: 9 is one below the smallest interval and 2147483648 one
    // above the largest. Others check rules between options: --since and --machine need --from,
    // and --from doesn't go with the journal format. Filter positions count from 1 and point at
    // the part at fault: in "ssh dur:>2x" the value after the colon starts at character 9, and in
    // exe:"a the open quote is character 5. An unknown option is an error even when --help follows
    // it.
    const SCase cases[] = {
        {{"--interval", "9"}, "--interval"},
        {{"--interval", "2147483648"}, "--interval"},
        {{"--interval", "99999999999999999999"}, "--interval"},
        {{"--interval", "-50"}, "--interval"},
        {{"--interval", "+50"}, "--interval"},
        {{"--interval", " 50"}, "--interval"},
        {{"--interval", "50ms"}, "--interval"},
        {{"--interval", "1e3"}, "--interval"},
        {{"--interval="}, "--interval"},
        {{"--interval"}, "--interval"},
        {{"--duration", "0"}, "--duration"},
        {{"--duration", "0.0"}, "--duration"},
        {{"--duration", "-1"}, "--duration"},
        {{"--duration", "1e3"}, "--duration"},
        {{"--duration", "inf"}, "--duration"},
        {{"--duration", "nan"}, "--duration"},
        {{"--duration", "1.2.3"}, "--duration"},
        {{"--duration", "."}, "--duration"},
        {{"--duration", "2000000000"}, "--duration"},
        {{"--duration"}, "--duration"},
        {{"--csv"}, "--csv"},
        {{"--csv="}, "--csv"},
        {{"--format", "xml"}, "--format"},
        {{"--format", "JSONL"}, "--format"},
        {{"--format"}, "--format"},
        {{"--time", "utc"}, "--time"},
        {{"--time="}, "--time"},
        {{"--quiet=yes"}, "--quiet"},
        {{"--new-only=1"}, "--new-only"},
        {{"--help=1"}, "--help"},
        {{"--bogus"}, "'--bogus'"},
        {{"--bogus=1"}, "'--bogus'"},
        {{"-q"}, "'-q'"},
        {{"extra"}, "'extra'"},
        {{"--", "--quiet"}, "'--quiet'"},  // after "--", not an option
        {{"--bogus", "--help"}, "'--bogus'"},
        {{"--quiet", "--interval", "5", "--csv", "x"}, "--interval"},
        {{"--interval", "\x1b[2J"}, "\\x1b[2J"},  // echoed escaped
        {{"--\x1b[2J"}, "\\x1b[2J"},
        {{"--from="}, "--from"},
        {{"--from", "h.csv", "--format", "journal"}, "--from"},
        {{"--since", "2026-12-16"}, "only with --from"},
        {{"--machine", "web1"}, "--machine"},
        {{"--from", "h.csv", "--since", "2026-12-16T25:00:00"}, "--since"},
        {{"--from", "h.csv", "--until", "16/12/2026"}, "--until"},
        {{"--filter", "usr:ann"}, "--filter: at character 1: unknown field 'usr'"},
        {{"--filter", "ssh dur:>2x"}, "--filter: at character 9: dur:"},
        {{"--filter", "exe:\"a"}, "--filter: at character 5: the quote is not closed"},
        {{"--filter", "pid:\"\x1b[2J\n\""}, "got '\\x1b[2J\\n'"},  // echoed escaped
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        // All rows expect the same outcome; what tells them apart is the text looked for in the
        // message.
        EXPECT_EQ(commandLine.ParseInto(c.args, options), CCommandLine::kBadArgument);
        const std::string& strError = commandLine.Error();
        EXPECT_NE(strError.find(c.strNamed), std::string::npos) << strError;
        // The message has to stay one line with no raw escape byte, even when it quotes an
        // argument that holds them; such bytes appear in their escaped spelling instead.
        EXPECT_EQ(strError.find('\n'), std::string::npos) << strError;
        EXPECT_EQ(strError.find('\x1b'), std::string::npos) << strError;
    }
}

// Help and version need no valid values, only a well-formed line.
TEST(CliCommandLine, HelpAndVersionWinOverValues) {
    struct SCase {
        Args args;
        CCommandLine::EOutcome eOutcome;
    };
    // An interval of 1 and the format xml would each be refused in a normal run, but here help or
    // version is the answer, whether the bad value comes before or after it. With both asked for,
    // help wins, even when it comes second.
    const SCase cases[] = {
        {{"--help"}, CCommandLine::kHelp},
        {{"-h"}, CCommandLine::kHelp},
        {{"--version"}, CCommandLine::kVersion},
        {{"--quiet", "--help", "--interval", "1"}, CCommandLine::kHelp},
        {{"--version", "--format", "xml"}, CCommandLine::kVersion},
        {{"--version", "-h"}, CCommandLine::kHelp},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        CCliCommandLine commandLine;
        EXPECT_EQ(commandLine.ParseInto(c.args, options), c.eOutcome) << commandLine.Error();
    }
}

TEST(CliCommandLine, NoEbpfIsAFlagOffByDefault) {
    SCliOptions options;
    CCliCommandLine commandLine;
    ASSERT_EQ(commandLine.ParseInto({}, options), CCommandLine::kRun);
    EXPECT_FALSE(options.bNoEbpf);
    CCliCommandLine again;
    ASSERT_EQ(again.ParseInto({"--no-ebpf"}, options), CCommandLine::kRun);
    EXPECT_TRUE(options.bNoEbpf);
    // The two flags are separate: turning off eBPF doesn't ask for polling alone.
    EXPECT_FALSE(options.bPollOnly);
    CCliCommandLine bad;
    EXPECT_EQ(bad.ParseInto({"--no-ebpf=yes"}, options), CCommandLine::kBadArgument);
}

TEST(CliCommandLine, TakesASavedHistoryAndItsSelection) {
    SCliOptions options;
    // The two times are spelt differently: one has dashes, a T and an offset, the other slashes, a
    // space and no offset. Both forms must be accepted in one command line.
    ASSERT_EQ(
        CCliCommandLine().ParseInto({"--from", "h.csv", "--since", "2026-12-16T04:30:12+01:00",
                                     "--until", "2026/12/17 00:00:00", "--machine", "web1"},
                                    options),
        CCommandLine::kRun);
    EXPECT_EQ(options.strFromPath, "h.csv");
    EXPECT_TRUE(options.since.bHasOffset);
    // One hour east of UTC, in milliseconds.
    EXPECT_EQ(options.since.nOffsetMs, 3600000);
    EXPECT_TRUE(options.until.bKnown);
    // A time given without an offset is marked as such rather than being given one, so later code
    // can tell it from a time that named its zone.
    EXPECT_FALSE(options.until.bHasOffset);
    EXPECT_TRUE(options.bHasMachine);
    EXPECT_EQ(options.strMachine, "web1");
    // Parses into the options filled above. A plain --quiet must leave nothing of the earlier
    // selection: path, both times and machine go back to unset.
    ASSERT_EQ(CCliCommandLine().ParseInto({"--quiet"}, options), CCommandLine::kRun);
    EXPECT_TRUE(options.strFromPath.empty());
    EXPECT_FALSE(options.since.bKnown || options.until.bKnown || options.bHasMachine);
}

TEST(CliCommandLine, HelpDocumentsEveryOption) {
    const std::string strHelp = CCliCommandLine().HelpText();
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix; the help must open with the usage line.
    EXPECT_EQ(strHelp.rfind("Usage: trellow-cli [OPTION]...\n", 0), 0u) << strHelp;
    // Entries include the placeholder where there is one, such as MS or FILE, so a renamed
    // placeholder in the help fails as well as a dropped option.
    for (const char* pszOption :
         {"--interval MS", "--csv FILE", "--max-rows N", "--max-args-bytes N", "--duration SECONDS",
          "--format FORMAT", "--time STYLE", "--new-only", "--quiet", "--from PATH", "--since TIME",
          "--until TIME", "--machine NAME", "--poll-only", "--no-ebpf", "-h, --help",
          "--version"}) {
        EXPECT_NE(strHelp.find(pszOption), std::string::npos) << pszOption;
    }
    // Checks the program name and the space after it but not the number, so a new version needs no
    // change here.
    EXPECT_EQ(CCliCommandLine().VersionText().rfind("trellow-cli ", 0), 0u);
}

}  // namespace
