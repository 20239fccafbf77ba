#pragma once

// Windows command lines with the arguments the system's rules make of them,
// shared by the portable split's test and the test that holds the system's
// own split (CommandLineToArgvW, under Wine) to the same table.

#include <string>
#include <vector>

struct SWindowsArgsCase {
    std::u16string strLine;
    std::vector<std::string> vecArgs;  // in UTF-8
};

inline const std::vector<SWindowsArgsCase>& WindowsArgsCases() {
    static const std::vector<SWindowsArgsCase> vecCases = {
        {u"C:\\p.exe a b", {"C:\\p.exe", "a", "b"}},
        {u"\"C:\\Program Files\\p.exe\" \"x y\" z", {"C:\\Program Files\\p.exe", "x y", "z"}},
        // The program name takes no escapes and ends at its closing quote.
        {u"\"C:\\dir\\\"p.exe a", {"C:\\dir\\", "p.exe", "a"}},
        {u"C:\\a\\\"b\\\" c", {"C:\\a\\\"b\\\"", "c"}},
        {u"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {u"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {u"p a\\\\b c\\", {"p", "a\\\\b", "c\\"}},
        {u"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {u"p \"a\"\"b\" c", {"p", "a\"b c"}},
        {u"p \"\" x", {"p", "", "x"}},
        {u"p \"\"\"", {"p", "\""}},
        {u"p a\"b c\"d e", {"p", "ab cd", "e"}},
        {u" p a", {"", "p", "a"}},
        {u"p a  \t ", {"p", "a"}},
        {u"p\ta\t\tb", {"p", "a", "b"}},
        {u"p", {"p"}},
        {u"p \"unclosed arg", {"p", "unclosed arg"}},
    };
    return vecCases;
}

// The arguments as the details keep them: each followed by a NUL.
inline std::string JoinArgs(const std::vector<std::string>& vecArgs) {
    std::string strJoined;
    for (const std::string& strArg : vecArgs) {
        strJoined += strArg;
        strJoined += '\0';
    }
    return strJoined;
}

// A line for a failure message: ASCII as it is, anything else as \uXXXX.
inline std::string ToUtf8ForMessage(const std::u16string& strLine) {
    static const char kHex[] = "0123456789abcdef";
    std::string strOut;
    for (const char16_t ch : strLine) {
        if (ch >= 0x20 && ch < 0x7F) {
            strOut += static_cast<char>(ch);
        } else {
            strOut += "\\u";
            for (int nShift = 12; nShift >= 0; nShift -= 4) {
                strOut += kHex[(ch >> nShift) & 0xF];
            }
        }
    }
    return strOut;
}
