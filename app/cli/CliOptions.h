#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command line of trellow-cli.
struct SCliOptions {
    enum EAction { kRun, kHelp, kVersion };

    static constexpr uint32_t kDefaultIntervalMs = 250;
    static constexpr uint32_t kMinIntervalMs = 10;
    static constexpr uint32_t kMaxIntervalMs = 2147483647;  // what an event-loop timer accepts
    static constexpr double kMaxDurationSeconds = 1e9;

    EAction eAction = kRun;
    uint32_t nIntervalMs = kDefaultIntervalMs;
    std::string strCsvPath;   // empty: no CSV file
    int64_t nDurationMs = 0;  // 0: run until stopped
    bool bQuiet = false;
    bool bPollOnly = false;  // no event sources, the polls alone
};

// Parses the arguments after the program name. On success fills options and
// returns true; otherwise returns false with a one-line message naming the
// argument in strError. --help and --version end the parsing where they
// stand. A later repetition of an option replaces the earlier value.
bool ParseCliOptions(const std::vector<std::string>& vecArgs, SCliOptions& options,
                     std::string& strError);

std::string CliHelpText();
std::string CliVersionText();
