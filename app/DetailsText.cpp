#include "app/DetailsText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/HistoryColumns.h"

namespace {

bool IsShellSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_@%+=:,./-", c) != nullptr;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }) != text.end();
}

}  // namespace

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

std::string ShellQuotedArgs(const SRowDetails& details) {
    std::string strLine;
    if (!details.bHasArgs) {
        return strLine;
    }
    strLine.reserve(details.strArgs.size() + 8);
    bool bFirst = true;
    for (const std::string_view arg : SplitArgs(details.strArgs)) {
        if (!bFirst) {
            strLine += ' ';
        }
        bFirst = false;
        if (!arg.empty() && std::all_of(arg.begin(), arg.end(), IsShellSafe)) {
            strLine += arg;
            continue;
        }
        strLine += '\'';
        for (const char c : arg) {
            if (c == '\'') {
                strLine += "'\\''";
            } else {
                strLine += c;
            }
        }
        strLine += '\'';
    }
    if (details.bArgsCut) {
        strLine += kArgsCutMark;
    }
    return strLine;
}

std::string ExitText(const SExitStatus& exit) {
    switch (exit.eKind) {
        case SExitStatus::kCode:
            return "exit " + std::to_string(exit.nValue);
        case SExitStatus::kSignal:
            return "signal " + std::to_string(exit.nValue);
        case SExitStatus::kUnknown:
            break;
    }
    return std::string();
}

std::string UserText(const SRowDetails& details) {
    if (!details.bHasUser) {
        return std::string();
    }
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
    std::replace(strArgs.begin(), strArgs.end(), '\0', ' ');
    return ContainsIgnoringCase(strArgs, strText);
}
