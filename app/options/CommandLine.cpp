/*
 * Declares options, parses the arguments and reports the outcome. AddOption feeds both Qt's parser
 * and the help list, so the two stay in step. Parse first takes out the foreign options, which
 * must therefore be registered before it, then lets Qt's parser work on the rest. The Take methods
 * read what Parse left in the parser, so they come after it. Failures in either go through Reject
 * into one shared message, which Report prints.
 */
#include "app/options/CommandLine.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <QStringList>
#include <string>
#include <utility>

#include "TrellowVersion.h"
#include "util/TerminalText.h"

namespace {

constexpr size_t kHelpColumn = 22;  // where descriptions start in the help

// Latin-1 maps every byte to one character and back, so no argument loses
// a byte on its way through QString.
QString FromBytes(const std::string& strBytes) {
    return QString::fromLatin1(strBytes.data(), static_cast<qsizetype>(strBytes.size()));
}

std::string ToBytes(const QString& str) {
    return str.toLatin1().toStdString();
}

QStringList ToQStrings(const std::vector<std::string>& vecStrings) {
    QStringList list;
    for (const std::string& str : vecStrings) {
        list << FromBytes(str);
    }
    return list;
}

// One letter gets one dash and a longer name two: "h" becomes "-h", "csv" becomes "--csv".
std::string DashedName(const std::string& strName) {
    return (strName.size() == 1 ? "-" : "--") + strName;
}

// The argument as the user typed it, for the message about an unknown
// option: "--bogus" rather than the parser's bare "bogus".
std::string TypedUnknownOption(const std::vector<std::string>& vecArgs, const QString& name) {
    const std::string strName = ToBytes(name);
    for (const std::string& strArg : vecArgs) {
        if (strArg == "--") {
            break;
        }
        // The name must end where the argument ends or at '=': for "bogus", "--bogus=1" matches
        // and gives "--bogus", while "--bogus2" does not match.
        if (strArg.compare(0, 2, "--") == 0 && strArg.compare(2, strName.size(), strName) == 0 &&
            (strArg.size() == strName.size() + 2 || strArg[strName.size() + 2] == '=')) {
            return strArg.substr(0, strName.size() + 2);
        }
    }
    // Reached when no argument has the two-dash form, as for a letter among compacted short
    // options; the dashes are then put back by the name's length.
    return DashedName(strName);
}

void AppendHelpLines(std::string& strHelp, const std::string& strSynopsis,
                     const std::string& strDescription) {
    std::string strLead = "  " + strSynopsis;
    // At least two blanks separate the columns, so a synopsis of up to 18 characters shares the
    // line with its description: "--max-args-bytes N" has exactly 18 and just fits. A longer one
    // pushes the description to the next line, indented to the same column.
    strLead += strLead.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - strLead.size(), ' ')
                                                 : "\n" + std::string(kHelpColumn, ' ');
    strHelp += strLead;
    for (char c : strDescription) {
        strHelp += c;
        if (c == '\n') {
            strHelp += std::string(kHelpColumn, ' ');
        }
    }
    strHelp += '\n';
}

bool WriteAll(std::FILE* pFile, const std::string& strText) {
    // The flush brings out a write error, such as a full disk, while it can still change the exit
    // status; fputs alone may only fill the buffer.
    return std::fputs(strText.c_str(), pFile) >= 0 && std::fflush(pFile) == 0;
}

}  // namespace

CCommandLine::CCommandLine(std::string strProgram, std::string strSummary, std::string strEpilogue)
    : m_strProgram(std::move(strProgram)),
      m_strSummary(std::move(strSummary)),
      m_strEpilogue(std::move(strEpilogue)) {
    // Makes "-ab" mean "-a -b" rather than one option named "ab".
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options are recognised after a plain argument too, so "FILE --help" still asks for help.
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    m_parser.addOption(QCommandLineOption(QStringLiteral("version")));
    m_vecSharedHelp = {{"-h, --help", "show this help and exit"},
                       {"--version", "show the version and exit"}};
}

void CCommandLine::AddOption(const std::vector<std::string>& vecNames,
                             const std::string& strValueName, const std::string& strDescription) {
    // Without a value name Qt's option stays a flag and refuses "--name=value"; setting one below
    // is what makes it take a value.
    QCommandLineOption option(ToQStrings(vecNames));
    std::string strSynopsis;
    for (const std::string& strName : vecNames) {
        strSynopsis += (strSynopsis.empty() ? "" : ", ") + DashedName(strName);
    }
    if (!strValueName.empty()) {
        option.setValueName(FromBytes(strValueName));
        strSynopsis += " " + strValueName;
    }
    m_parser.addOption(option);
    m_vecHelp.push_back({strSynopsis, strDescription});
}

void CCommandLine::AddPollOnlyOption() {
    AddOption({"poll-only"}, "",
              "only poll: no kernel process events (which catch\n"
              "processes that live less than a period, and ends\n"
              "as they happen)");
}

void CCommandLine::AddNoEbpfOption() {
    AddOption({"no-ebpf"}, "",
              "take the kernel's process events from the process\n"
              "connector and fanotify, not from the eBPF source\n"
              "(which as root is tried first)");
}

void CCommandLine::AddMaxRowsOption() {
    AddOption({"max-rows"}, "N",
              "keep at most N rows (1 to " + std::to_string(kMaxRows) +
                  "; default: no limit):\n"
                  "past N the oldest ended rows leave the history and the\n"
                  "CSV file; running processes keep theirs");
}

// The 32M is only text here. TakeMaxArgsBytes leaves its argument alone when the option is absent,
// so the real default is the caller's and has to agree with this line.
void CCommandLine::AddMaxArgsBytesOption() {
    AddOption({"max-args-bytes"}, "N",
              "keep at most N bytes of command lines (K, M or G for\n"
              "KiB, MiB, GiB; default: 32M), each distinct one counted\n"
              "once: past N the oldest ended rows lose theirs, in memory\n"
              "and in the CSV file; running processes keep theirs");
}

// The name is given without dashes, because Parse strips them before it compares.
void CCommandLine::SkipForeignOption(const std::string& strName, bool bTakesValue) {
    m_vecForeign.emplace_back(strName, bTakesValue);
}

CCommandLine::EOutcome CCommandLine::Parse(const std::vector<std::string>& vecAllArgs) {
    m_strError.clear();
    std::vector<std::string> vecArgs;
    for (size_t i = 0; i < vecAllArgs.size(); ++i) {
        const std::string& strArg = vecAllArgs[i];
        if (strArg == "--") {
            // The "--" is copied along with all that follows, so Qt's parser also stops looking
            // for options there, and a foreign option's name after it stays a plain argument.
            vecArgs.insert(vecArgs.end(), vecAllArgs.begin() + static_cast<std::ptrdiff_t>(i),
                           vecAllArgs.end());
            break;
        }
        // A lone "-" is not an option, so it can never match a foreign name and reaches the parser
        // as an argument.
        const bool bDashed = strArg.size() > 1 && strArg[0] == '-';
        const std::string strBare =
            bDashed ? strArg.substr(strArg.compare(0, 2, "--") == 0 ? 2 : 1) : std::string();
        bool bForeign = false;
        for (const auto& foreign : m_vecForeign) {
            if (bDashed && strBare == foreign.first) {
                bForeign = true;
                // Steps over the value as well. When the option is the last argument, the index
                // merely passes the end and the loop stops.
                i += foreign.second ? 1 : 0;
                break;
            }
        }
        if (!bForeign) {
            vecArgs.push_back(strArg);
        }
    }
    // The parser skips the first argument: the program's name.
    if (!m_parser.parse(QStringList(FromBytes(m_strProgram)) + ToQStrings(vecArgs))) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            return Reject("unknown option " + Quoted(TypedUnknownOption(vecArgs, unknown.first())));
        }
        // A missing value or a value given to a flag: the parser's own
        // message names the option.
        std::string strMessage = ToBytes(m_parser.errorText());
        if (!strMessage.empty()) {
            // The message follows "program: " on the line, hence the small first letter and no
            // full stop. The cast matters because tolower is undefined for negative char values.
            strMessage[0] =
                static_cast<char>(std::tolower(static_cast<unsigned char>(strMessage[0])));
        }
        if (!strMessage.empty() && strMessage.back() == '.') {
            strMessage.pop_back();
        }
        return Reject(EscapeForTerminal(strMessage));
    }
    const QStringList positional = m_parser.positionalArguments();
    // Cleared so that a second Parse does not keep the argument of the first.
    m_strArgument.clear();
    const int nAllowed = m_strArgumentName.empty() ? 0 : 1;
    // Checked before help and version, so a surplus argument is an error even next to --help. The
    // message names the first one too many: with one allowed, "a b" complains about 'b'.
    if (positional.size() > nAllowed) {
        return Reject("unexpected argument " + Quoted(ToBytes(positional.at(nAllowed))));
    }
    if (!positional.isEmpty()) {
        m_strArgument = ToBytes(positional.first());
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        return kHelp;
    }
    return m_parser.isSet(QStringLiteral("version")) ? kVersion : kRun;
}

bool CCommandLine::IsSet(const std::string& strName) const {
    return m_parser.isSet(FromBytes(strName));
}

std::string CCommandLine::Value(const std::string& strName) const {
    return ToBytes(m_parser.value(FromBytes(strName)));
}

// An absent option counts as success and leaves strPath as the caller set it; false means only
// that the name given was empty, as in "--csv=".
bool CCommandLine::TakeCsvPath(std::string& strPath) {
    if (!IsSet("csv")) {
        return true;
    }
    strPath = Value("csv");
    if (strPath.empty()) {
        Reject("--csv: the file name is empty");
        return false;
    }
    return true;
}

bool CCommandLine::TakeMaxArgsBytes(size_t& nMaxBytes) {
    if (!IsSet("max-args-bytes")) {
        return true;
    }
    const std::string strValue = Value("max-args-bytes");
    // Digits, then at most one unit: no sign, blanks, decimals or exponent.
    uint64_t nValue = 0;
    // The largest valid number, 1099511627776, has 13 digits, so reading stops at 14 and nValue
    // cannot overflow. A 15th digit falls into the unit and is refused there.
    size_t nDigits = 0;
    while (nDigits < strValue.size() && nDigits < 14 && strValue[nDigits] >= '0' &&
           strValue[nDigits] <= '9') {
        nValue = nValue * 10 + static_cast<uint64_t>(strValue[nDigits] - '0');
        ++nDigits;
    }
    const std::string strUnit = strValue.substr(nDigits);
    int nShift = -1;
    if (strUnit.empty()) {
        nShift = 0;
    } else if (strUnit == "K") {
        nShift = 10;
    } else if (strUnit == "M") {
        nShift = 20;
    } else if (strUnit == "G") {
        nShift = 30;
    }
    // The order matters: nShift is known not to be negative before it is used as a shift. The
    // limit is shifted down rather than the value up, which rules out overflow: for "1024G" the
    // limit becomes 2^40 >> 30 = 1024 and the value passes, while "1025G" fails. The SIZE_MAX test
    // counts where size_t has 32 bits, as "4G" is 2^32 and does not fit.
    const bool bValid = nDigits > 0 && nShift >= 0 && nValue >= 1 &&
                        nValue <= (kMaxArgsBytes >> nShift) &&
                        (nValue << nShift) <= static_cast<uint64_t>(SIZE_MAX);
    if (!bValid) {
        Reject(
            "--max-args-bytes: expected a number of bytes from 1 to 1099511627776 (or with K, "
            "M or G up to 1024G), got " +
            Quoted(strValue));
        return false;
    }
    nMaxBytes = static_cast<size_t>(nValue << nShift);
    return true;
}

bool CCommandLine::TakeMaxRows(int& nMaxRows) {
    if (!IsSet("max-rows")) {
        return true;
    }
    const std::string strValue = Value("max-rows");
    // Digits only, as the help says: no sign, blanks or exponent.
    long long nValue = 0;
    // kMaxRows has ten digits, so longer input is refused unread, leading zeros included, and ten
    // digits cannot overflow nValue.
    bool bValid = !strValue.empty() && strValue.size() <= 10;
    for (const char c : strValue) {
        bValid = bValid && c >= '0' && c <= '9';
        // One bad character keeps bValid false for the rest of the loop, so "12x4" ends as 0 and
        // is rejected below.
        nValue = bValid ? nValue * 10 + (c - '0') : 0;
    }
    if (!bValid || nValue < 1 || nValue > kMaxRows) {
        Reject("--max-rows: expected a number of rows from 1 to " + std::to_string(kMaxRows) +
               ", got " + Quoted(strValue));
        return false;
    }
    // The cast loses nothing, since kMaxRows is below the largest 32-bit int.
    nMaxRows = static_cast<int>(nValue);
    return true;
}

// Returns the outcome so that Parse can reject and return in one statement. A later call replaces
// the message, so only the last one is reported.
CCommandLine::EOutcome CCommandLine::Reject(const std::string& strMessage) {
    m_strError = strMessage;
    return kBadArgument;
}

// No newline is added after the summary or the epilogue, so each text has to end with its own; a
// summary that does gets a blank line before "Options:".
std::string CCommandLine::HelpText() const {
    std::string strHelp = "Usage: " + m_strProgram + " [OPTION]..." +
                          (m_strArgumentName.empty() ? "" : " [" + m_strArgumentName + "]") + "\n" +
                          m_strSummary;
    strHelp += "\nOptions:\n";
    for (const SOptionHelp& help : m_vecHelp) {
        AppendHelpLines(strHelp, help.strSynopsis, help.strDescription);
    }
    for (const SOptionHelp& help : m_vecSharedHelp) {
        AppendHelpLines(strHelp, help.strSynopsis, help.strDescription);
    }
    if (!m_strEpilogue.empty()) {
        strHelp += "\n" + m_strEpilogue;
    }
    return strHelp;
}

std::string CCommandLine::VersionText() const {
    return m_strProgram + " " + TRELLOW_VERSION + "\n";
}

int CCommandLine::Report(EOutcome eOutcome) const {
    switch (eOutcome) {
        case kHelp:
            return WriteAll(stdout, HelpText()) ? 0 : 1;
        case kVersion:
            return WriteAll(stdout, VersionText()) ? 0 : 1;
        case kBadArgument:
            // The result is ignored on purpose of the status: a bad argument gives 2 whether or
            // not standard error took the message.
            WriteAll(stderr,
                     m_strProgram + ": " + m_strError + "\nTry '" + m_strProgram + " --help'.\n");
            return kExitBadArgument;
        case kRun:
            break;
    }
    return 0;
}

// Escaping keeps control characters in an argument from acting on the user's terminal when it is
// echoed.
std::string CCommandLine::Quoted(const std::string& strValue) {
    return "'" + EscapeForTerminal(strValue) + "'";
}
