/*
 * Renders the details of a row as text for cells, CSV fields and the tooltip, and tests whether a
 * row contains a search text. SplitArgs cuts the stored arguments at their NULs and JoinedArgs
 * joins them again through a word writer, which is all that differs between the two shell forms.
 * Cells and tooltip share UserText and ExitText. A detail that is not known gives an empty string,
 * so callers can leave it out.
 */
#include "app/DetailsText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/HistoryColumns.h"
#include "util/TerminalText.h"

namespace {

char LowerAscii(char c) {
    // Folds A to Z alone, whatever the locale; other bytes, such as those of UTF-8 letters beyond
    // ASCII, must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }) != text.end();
}

// "2008/11/19 14:05:09.042".
std::string TimeText(const CTimeStamp& time) {
    // The usual form takes 23 characters and a terminator; snprintf cuts a longer one to the
    // buffer.
    char szText[32];
    std::snprintf(szText, sizeof(szText), "%04u/%02u/%02u %02u:%02u:%02u.%03u",
                  static_cast<unsigned>(time.m_nYear), static_cast<unsigned>(time.m_nMonth),
                  static_cast<unsigned>(time.m_nDay), static_cast<unsigned>(time.m_nHour),
                  static_cast<unsigned>(time.m_nMinute), static_cast<unsigned>(time.m_nSecond),
                  static_cast<unsigned>(time.m_nMillisecond));
    return szText;
}

}  // namespace

// The views point into the characters behind args, which must outlive the result. A NUL ends an
// argument rather than parting two: a NUL b NUL gives a and b with no empty one after them, while
// a NUL NUL b gives an empty argument in the middle. A last argument that lacks its NUL is taken
// as well.
std::vector<std::string_view> SplitArgs(std::string_view args) {
    std::vector<std::string_view> vecArgs;
    size_t nPos = 0;
    while (nPos < args.size()) {
        const size_t nEnd = args.find('\0', nPos);
        if (nEnd == std::string_view::npos) {
            vecArgs.push_back(args.substr(nPos));
            break;
        }
        vecArgs.push_back(args.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    return vecArgs;
}

namespace {

// The command line's arguments, each written by fnAppendWord, between
// spaces, with the mark of a cut line at its end.
template <typename AppendWordFn>
std::string JoinedArgs(const SRowDetails& details, AppendWordFn fnAppendWord) {
    std::string strLine;
    if (!details.bHasArgs) {
        return strLine;
    }
    strLine.reserve(details.strArgs.size() + 8);
    // A flag rather than a test for an empty line, so that the space is written even after a first
    // word that added nothing.
    bool bFirst = true;
    for (const std::string_view arg : SplitArgs(details.strArgs)) {
        if (!bFirst) {
            strLine += ' ';
        }
        bFirst = false;
        fnAppendWord(strLine, arg);
    }
    if (details.bArgsCut) {
        strLine += kArgsCutMark;
    }
    return strLine;
}

}  // namespace

std::string ShellQuotedArgs(const SRowDetails& details) {
    return JoinedArgs(details, [](std::string& strLine, std::string_view arg) {
        if (IsShellSafeWord(arg)) {
            strLine += arg;
            return;
        }
        strLine += '\'';
        for (const char c : arg) {
            if (c == '\'') {
                // A shell takes no escapes inside single quotes, so the quoting is closed, an
                // escaped quote written and the quoting opened again: it's becomes 'it'\''s'.
                strLine += "'\\''";
            } else {
                strLine += c;
            }
        }
        strLine += '\'';
    });
}

std::string ShellCommandLine(const SRowDetails& details) {
    return JoinedArgs(details, AppendShellWord);
}

std::string ExitText(const SExitStatus& exit) {
    switch (exit.eKind) {
        case SExitStatus::kCode:
            return "exit " + std::to_string(exit.nValue);
        case SExitStatus::kSignal:
            return "signal " + std::to_string(exit.nValue);
        case SExitStatus::kUnknown:
            // Ends in empty text, by which RowToolTipText knows to write no comma after the end
            // time.
            break;
    }
    return std::string();
}

std::string UserText(const SRowDetails& details) {
    if (!details.bHasUser) {
        return std::string();
    }
    // The name is preferred; without one the numeric id stands in for it.
    if (!details.strUserName.empty()) {
        return std::string(details.strUserName);
    }
    return std::to_string(details.dwUserId);
}

std::string DurationText(const SRowDetails& details) {
    if (!details.bEnded) {
        return std::string();
    }
    char szText[32];
    // Dividing as a double keeps the milliseconds: 1234 ms gives 1.234 s.
    std::snprintf(szText, sizeof(szText), "%.3f s",
                  static_cast<double>(details.DurationMs()) / 1000.0);
    return szText;
}

std::string DetailCellText(const SRowDetails& details, int nDetailColumn) {
    switch (nDetailColumn) {
        case kDetailParent:
            return details.bHasParent ? std::to_string(details.dwParentId) : std::string();
        case kDetailUser:
            return UserText(details);
        case kDetailCommandLine:
            return ShellQuotedArgs(details);
        case kDetailExit:
            return ExitText(details.exit);
        case kDetailDuration:
            return DurationText(details);
        default:
            break;
    }
    return std::string();
}

bool RowContains(std::string_view pid, std::string_view name, const SRowDetails& details,
                 std::string_view strText) {
    // An empty search text matches every row. Each field is searched by itself, so a match cannot
    // run from the name into the user or the arguments.
    if (strText.empty() || ContainsIgnoringCase(pid, strText) ||
        ContainsIgnoringCase(name, strText)) {
        return true;
    }
    if (details.bHasUser && ContainsIgnoringCase(UserText(details), strText)) {
        return true;
    }
    if (!details.bHasArgs) {
        return false;
    }
    // The arguments as they read, one space between each.
    std::string strArgs(details.strArgs);
    // Lets a search span arguments: "-l /tmp" finds -l and /tmp stored with a NUL between them. No
    // shell quoting is added here, so quotes that only ShellQuotedArgs puts into the cell are not
    // found.
    std::replace(strArgs.begin(), strArgs.end(), '\0', ' ');
    return ContainsIgnoringCase(strArgs, strText);
}

std::string RowToolTipText(std::string_view strShownName, const SRowDetails& details,
                           bool bEscape) {
    // Serves the user text; the command line picks between its two shell forms by the same flag,
    // and strShownName goes in as the caller gave it.
    const auto Append = [bEscape](std::string& strOut, std::string_view strText) {
        if (bEscape) {
            AppendEscaped(strOut, strText, EEscapeStyle::kTerminal);
        } else {
            strOut += strText;
        }
    };
    std::string strTip(strShownName);
    if (details.bHasArgs) {
        strTip += '\n';
        if (bEscape) {
            strTip += ShellCommandLine(details);
        } else {
            strTip += ShellQuotedArgs(details);
        }
    }
    if (IsUnverifiedName(details.eNameSource)) {
        strTip += "\nName chosen by the process itself (";
        strTip += NameSourceWord(details.eNameSource);
        strTip += "), not read from its executable";
    }
    if (details.bHasParent) {
        strTip += "\nParent PID: " + std::to_string(details.dwParentId);
    }
    if (details.bHasUser) {
        strTip += "\nUser: ";
        Append(strTip, UserText(details));
    }
    strTip += "\nStarted: " + TimeText(TimeStampOfLocalMs(details.nStartMs));
    if (details.bPreexisting) {
        strTip += " (running before the recording began";
        // nStartedAtMs needs the row's offset added before TimeText, while nStartMs and nEndMs are
        // passed on as they are.
        if (details.bHasStartedAt) {
            // In the local time of the row's Start, as its Start is shown.
            strTip += "; started by the system " +
                      TimeText(TimeStampOfLocalMs(details.nStartedAtMs + details.nStartOffsetMs));
        }
        strTip += ')';
    }
    if (details.bEnded) {
        strTip += "\nEnded: " + TimeText(TimeStampOfLocalMs(details.nEndMs));
        const std::string strExit = ExitText(details.exit);
        if (!strExit.empty()) {
            strTip += ", " + strExit;
        }
    }
    return strTip;
}
