#pragma once

#include <cstddef>
#include <cstdint>
#include <QCommandLineParser>
#include <string>
#include <utility>
#include <vector>

// The command line of a Trellow program on Qt's QCommandLineParser, with
// the options both Linux programs share (-h/--help, --version), the help
// text and the way both report a bad argument:
//   trellow-cli: unknown option '--bogus'
//   Try 'trellow-cli --help'.
// and exit status 2. Arguments are taken byte for byte (Latin-1 in the
// parser's QStrings), so a file name that is not valid UTF-8 comes back
// unchanged from Value.
class CCommandLine {
public:
    enum EOutcome { kRun, kHelp, kVersion, kBadArgument };
    static constexpr int kExitBadArgument = 2;

    // strSummary: the lines under the usage line; strEpilogue: the
    // paragraphs after the list of options (both may be empty).
    CCommandLine(std::string strProgram, std::string strSummary, std::string strEpilogue);

    // An option of the program's own; an empty value name makes it a flag.
    // Options are listed in the help in the order they are added, before
    // the shared ones.
    void AddOption(const std::vector<std::string>& vecNames, const std::string& strValueName,
                   const std::string& strDescription);

    // --poll-only, which both programs take.
    void AddPollOnlyOption();
    // --no-ebpf, which both programs take.
    void AddNoEbpfOption();
    // --max-rows N, which both programs take.
    void AddMaxRowsOption();
    // --max-args-bytes N, which both programs take.
    void AddMaxArgsBytesOption();

    // One argument that is not an option, named strName in the usage line
    // ("[FILE]"); without, any such argument is a bad argument.
    void AllowOneArgument(const std::string& strName) { m_strArgumentName = strName; }
    // That argument as given, empty when there was none.
    const std::string& Argument() const { return m_strArgument; }

    // Options that another reader of the same command line takes (Qt's own,
    // such as -platform NAME): Parse passes over them, spelt with one dash
    // or two, and over their value when bTakesValue.
    void SkipForeignOption(const std::string& strName, bool bTakesValue);

    // Parses the arguments after the program name. Unknown options, a
    // missing value, a value given to a flag and any argument that is not
    // an option (but one where AllowOneArgument says so) make the outcome
    // kBadArgument with Error() set; otherwise --help wins over --version,
    // and both over running.
    EOutcome Parse(const std::vector<std::string>& vecArgs);

    bool IsSet(const std::string& strName) const;
    // The option's value as given (its last one when repeated).
    std::string Value(const std::string& strName) const;

    // The value of --csv FILE (each program describes the option itself)
    // into strPath when given; false with the message recorded when the
    // name is empty.
    bool TakeCsvPath(std::string& strPath);
    // The value of --max-rows N into nMaxRows when given (1 to kMaxRows);
    // false with the message recorded otherwise.
    bool TakeMaxRows(int& nMaxRows);
    static constexpr int kMaxRows = 1000000000;
    // The value of --max-args-bytes N into nMaxBytes when given: bytes, or
    // with K, M or G (times 1024, 1024^2, 1024^3), from 1 to kMaxArgsBytes;
    // false with the message recorded otherwise.
    bool TakeMaxArgsBytes(size_t& nMaxBytes);
    static constexpr uint64_t kMaxArgsBytes = uint64_t{1} << 40;

    // A value check of the program's own failed: records the one-line
    // message; the caller reports kBadArgument.
    EOutcome Reject(const std::string& strMessage);
    const std::string& Error() const { return m_strError; }

    std::string HelpText() const;
    std::string VersionText() const;
    // Prints what the outcome asks for (help or version on stdout, the
    // error and the hint on stderr) and returns the exit status: 0, 1 when
    // stdout cannot be written, 2 for a bad argument.
    int Report(EOutcome eOutcome) const;

    // 'text' with control characters escaped, for echoing an argument.
    static std::string Quoted(const std::string& strValue);

private:
    struct SOptionHelp {
        std::string strSynopsis;  // "-h, --help" or "--csv FILE"
        std::string strDescription;
    };

    std::string m_strProgram;
    std::string m_strSummary;
    std::string m_strEpilogue;
    QCommandLineParser m_parser;
    std::vector<SOptionHelp> m_vecHelp;
    std::vector<SOptionHelp> m_vecSharedHelp;
    std::vector<std::pair<std::string, bool>> m_vecForeign;  // name, takes a value
    std::string m_strError;
    std::string m_strArgumentName;
    std::string m_strArgument;
};
