#include "app/cli/CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(ParseCliOptions, DefaultsWithoutArguments) {
    SCliOptions options;
    options.bQuiet = true;  // must be reset
    std::string strError;
    ASSERT_TRUE(ParseCliOptions({}, options, strError));
    EXPECT_EQ(options.eAction, SCliOptions::kRun);
    EXPECT_EQ(options.nIntervalMs, 250u);
    EXPECT_EQ(options.strCsvPath, "");
    EXPECT_EQ(options.nDurationMs, 0);
    EXPECT_FALSE(options.bQuiet);
}

TEST(ParseCliOptions, AcceptsEveryOptionInBothSpellings) {
    struct SCase {
        Args args;
        uint32_t nIntervalMs;
        std::string strCsv;
        int64_t nDurationMs;
        bool bQuiet;
    };
    const SCase cases[] = {
        {{"--interval", "10"}, 10, "", 0, false},
        {{"--interval=2147483647"}, 2147483647u, "", 0, false},
        {{"--interval", "0100"}, 100, "", 0, false},
        {{"--csv", "out.csv", "--quiet"}, 250, "out.csv", 0, true},
        {{"--csv=a=b.csv"}, 250, "a=b.csv", 0, false},
        {{"--csv", "-odd name.csv"}, 250, "-odd name.csv", 0, false},
        {{"--duration", "2"}, 250, "", 2000, false},
        {{"--duration=0.25"}, 250, "", 250, false},
        {{"--duration", ".5"}, 250, "", 500, false},
        {{"--duration", "3."}, 250, "", 3000, false},
        {{"--duration", "0.0001"}, 250, "", 1, false},  // rounded up, never to 0
        {{"--interval", "50", "--interval", "60"}, 60, "", 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        std::string strError;
        ASSERT_TRUE(ParseCliOptions(c.args, options, strError)) << strError;
        EXPECT_EQ(options.eAction, SCliOptions::kRun);
        EXPECT_EQ(options.nIntervalMs, c.nIntervalMs);
        EXPECT_EQ(options.strCsvPath, c.strCsv);
        EXPECT_EQ(options.nDurationMs, c.nDurationMs);
        EXPECT_EQ(options.bQuiet, c.bQuiet);
    }
}

TEST(ParseCliOptions, PollOnlyIsAFlagOffByDefault) {
    SCliOptions options;
    std::string strError;
    ASSERT_TRUE(ParseCliOptions({"--quiet"}, options, strError));
    EXPECT_FALSE(options.bPollOnly);
    ASSERT_TRUE(ParseCliOptions({"--poll-only", "--interval", "20"}, options, strError));
    EXPECT_TRUE(options.bPollOnly);
    EXPECT_EQ(options.nIntervalMs, 20u);
    EXPECT_FALSE(ParseCliOptions({"--poll-only=yes"}, options, strError));
    EXPECT_NE(strError.find("--poll-only"), std::string::npos);
}

TEST(ParseCliOptions, RejectsBadArgumentsWithAOneLineMessageNamingThem) {
    struct SCase {
        Args args;
        std::string strNamed;  // must appear in the message
    };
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
        {{"--quiet=yes"}, "--quiet"},
        {{"--help=1"}, "--help"},
        {{"--bogus"}, "'--bogus'"},
        {{"-q"}, "'-q'"},
        {{"extra"}, "'extra'"},
        {{"--quiet", "--interval", "5", "--csv", "x"}, "--interval"},
        {{"--interval", "\x1b[2J"}, "\\x1b[2J"},  // echoed escaped
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        std::string strError;
        EXPECT_FALSE(ParseCliOptions(c.args, options, strError));
        EXPECT_NE(strError.find(c.strNamed), std::string::npos) << strError;
        EXPECT_EQ(strError.find('\n'), std::string::npos) << strError;
        EXPECT_EQ(strError.find('\x1b'), std::string::npos) << strError;
    }
}

TEST(ParseCliOptions, HelpAndVersionEndTheParsing) {
    struct SCase {
        Args args;
        SCliOptions::EAction eAction;
    };
    const SCase cases[] = {
        {{"--help"}, SCliOptions::kHelp},
        {{"--version"}, SCliOptions::kVersion},
        {{"--quiet", "--help", "--bogus"}, SCliOptions::kHelp},
        {{"--version", "--interval", "1"}, SCliOptions::kVersion},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        SCliOptions options;
        std::string strError;
        ASSERT_TRUE(ParseCliOptions(c.args, options, strError)) << strError;
        EXPECT_EQ(options.eAction, c.eAction);
    }
    SCliOptions options;
    std::string strError;
    EXPECT_FALSE(ParseCliOptions({"--bogus", "--help"}, options, strError));
}

TEST(CliHelpText, DocumentsEveryOption) {
    const std::string strHelp = CliHelpText();
    for (const char* pszOption : {"--interval MS", "--csv FILE", "--duration SECONDS", "--quiet",
                                  "--poll-only", "--help", "--version"}) {
        EXPECT_NE(strHelp.find(pszOption), std::string::npos) << pszOption;
    }
    EXPECT_EQ(CliVersionText().rfind("trellow-cli ", 0), 0u);
}

}  // namespace
