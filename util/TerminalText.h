#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Names and command lines are whatever a program's author chose: before
// they are shown or written out, one walk over their UTF-8 escapes what
// could break a line or act on what shows it, in one of two styles.
//
// Both escape a backslash and the control characters (below 0x20, 0x7F and
// the C1 controls U+0080..U+009F), writing a line feed, carriage return and
// tab as \n, \r and \t. Both write as \uXXXX the invisible characters
// that reorder or hide the text around them, so a name cannot show as
// another: U+061C, U+200B..U+200F, U+2028..U+202E, U+2066..U+2069 and
// U+FEFF. Everything else, including valid UTF-8, is kept.
enum class EEscapeStyle : uint8_t {
    // A line on a terminal or a cell of a list: another control byte, each
    // byte of a C1 control and each byte that is not part of well-formed
    // UTF-8 becomes \xHH, so the escaping can be undone exactly.
    kTerminal,
    // The inside of a JSON string: a quote becomes \", another control
    // character \u00HH, and each byte that is not part of well-formed UTF-8
    // \ufffd (the replacement character), so the result is valid UTF-8.
    kJson,
};

// Appends strText to strOut escaped in that style.
void AppendEscaped(std::string& strOut, std::string_view strText, EEscapeStyle eStyle);

// strText escaped for the terminal.
std::string EscapeForTerminal(std::string_view strText);

// Appends strWord as one word of a command line that a POSIX shell takes
// back as exactly those bytes, and that is shown safely as text (a line on
// a terminal, a cell of a list): as it is when it holds only characters a
// shell leaves alone; otherwise in single quotes, where a backslash is
// literal and a quote is written '\''; and where it holds a byte the
// terminal style above would escape (a control character, a byte that is
// not UTF-8, an invisible character) as $'...', those bytes as \xHH (\n,
// \t, \r for their own), a backslash as \\ and a quote as \'. An empty
// word is ''.
void AppendShellWord(std::string& strOut, std::string_view strWord);
// A word a shell leaves as it is: not empty, only letters, digits and
// _@%+=:,./- .
bool IsShellSafeWord(std::string_view strWord);
