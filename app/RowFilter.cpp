/*
 * Turns the text of a row filter into a list of terms and tests recorded rows against them.
 * Parsing cuts the text into words, splits off the field, the '!' and the comparison, and folds
 * the text of each term once, so that matching has to fold the row's side alone. A row passes when
 * every term agrees with it; the caller fills the row with facts and texts beforehand. Hidden
 * columns of numbers can be left unwritten: matching then writes them into local buffers, and just
 * those whose characters could hold the term. The same writers make the texts handed to callers,
 * so both ways find the same. The one state shared between calls is a date kept per thread.
 */
#include "app/RowFilter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/HistoryColumns.h"
#include "util/HistoryTime.h"
#include "util/TimeStamp.h"

namespace {

// The name is in lower case, as Parse folds what the user typed before it compares.
struct SFieldName {
    const char* pszName;
    CRowFilter::EField eField;
};

// The message for an unknown field in Parse lists these names by hand, so a new entry has to be
// added there too. "running" is not among them because it takes no value; Parse handles it as a
// word of its own.
constexpr SFieldName kFieldNames[] = {
    {"any", CRowFilter::kFieldAny},      {"pid", CRowFilter::kFieldPid},
    {"ppid", CRowFilter::kFieldParent},  {"uid", CRowFilter::kFieldUid},
    {"user", CRowFilter::kFieldUser},    {"exe", CRowFilter::kFieldExe},
    {"args", CRowFilter::kFieldArgs},    {"exit", CRowFilter::kFieldExit},
    {"dur", CRowFilter::kFieldDuration}, {"machine", CRowFilter::kFieldMachine},
};

// Lower case and without "sig", since ParseExit folds the name and strips that prefix before it
// looks here. Two names may share a number, as abrt and iot do.
struct SSignalName {
    const char* pszName;
    int nNumber;
};

// Linux's numbering, which the recorded wait statuses use.
constexpr SSignalName kSignalNames[] = {
    {"hup", 1},   {"int", 2},   {"quit", 3},    {"ill", 4},   {"trap", 5},    {"abrt", 6},
    {"iot", 6},   {"bus", 7},   {"fpe", 8},     {"kill", 9},  {"usr1", 10},   {"segv", 11},
    {"usr2", 12}, {"pipe", 13}, {"alrm", 14},   {"term", 15}, {"stkflt", 16}, {"chld", 17},
    {"cont", 18}, {"stop", 19}, {"tstp", 20},   {"ttin", 21}, {"ttou", 22},   {"urg", 23},
    {"xcpu", 24}, {"xfsz", 25}, {"vtalrm", 26}, {"prof", 27}, {"winch", 28},  {"io", 29},
    {"poll", 29}, {"pwr", 30},  {"sys", 31},
};

// Every character that each hidden column of numbers may show.
struct SNumberColumnChars {
    ENumberColumn eColumn;
    // A character missing here makes Parse rule the column out, and rows that show the term are
    // then silently not found; one too many merely costs a needless search.
    const char* pszChars;
};
// Example: any:10:0 holds digits and a colon, which leaves the start and end columns; parent, exit
// and duration are never written for it.
constexpr SNumberColumnChars kNumberColumnChars[] = {
    {kNumberParent, "0123456789"},
    {kNumberExit, "0123456789- exitsgnal"},  // "exit 3", "signal 9"
    {kNumberDuration, "0123456789.- s"},     // "1.250 s"
    {kNumberStart, "0123456789/: "},         // "2026/12/18 10:00:00"
    {kNumberEnd, "0123456789/: "},
};

// ASCII letters in lower case; a NUL, which separates the arguments of a
// command line, reads as the space that shows between them.
inline unsigned char Folded(char c) {
    // Unsigned, so that bytes above 127 do not turn negative. They pass unchanged, which means
    // that letters outside ASCII match in their own case alone.
    const auto ch = static_cast<unsigned char>(c);
    if (ch >= 'A' && ch <= 'Z') {
        return static_cast<unsigned char>(ch - 'A' + 'a');
    }
    return ch == 0 ? static_cast<unsigned char>(' ') : ch;
}

// Keeps the length, byte for byte; EqualsFolded relies on that when it compares sizes first.
std::string FoldedText(std::string_view text) {
    std::string strFolded(text);
    for (char& c : strFolded) {
        c = static_cast<char>(Folded(c));
    }
    return strFolded;
}

// part is folded already. The first character is looked for on its own,
// the cheapest way its kind allows: a letter either case by one bit, any
// other character but the space (which a NUL reads as) with memchr.
bool ContainsFolded(std::string_view text, std::string_view part) {
    // An empty part is found everywhere, and part[0] below needs at least one character.
    if (part.empty()) {
        return true;
    }
    if (text.size() < part.size()) {
        return false;
    }
    const unsigned char chFirst = static_cast<unsigned char>(part[0]);
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). For a result between 'a' and 'z' just the
    // letter's two cases qualify, so this quick test lets no other byte through.
    const bool bLetter = chFirst >= 'a' && chFirst <= 'z';
    const bool bExact = !bLetter && chFirst != ' ';
    const char* const pText = text.data();
    // The last place where part still fits: 2 for a text of 5 and a part of 3. The size check
    // above keeps this unsigned difference from wrapping, and i <= nLast keeps pText[i + j] inside
    // the text.
    const size_t nLast = text.size() - part.size();
    size_t i = 0;
    while (i <= nLast) {
        if (bExact) {
            // Looks at possible starting places only, so a hit too near the end for the whole part
            // to follow is not reported.
            const void* pFound = std::memchr(pText + i, chFirst, nLast + 1 - i);
            if (pFound == nullptr) {
                return false;
            }
            i = static_cast<size_t>(static_cast<const char*>(pFound) - pText);
        } else if (bLetter ? (static_cast<unsigned char>(pText[i]) | 0x20u) != chFirst
                           : Folded(pText[i]) != chFirst) {
            ++i;
            continue;
        }
        // The first character has matched already by either route.
        size_t j = 1;
        while (j < part.size() && Folded(pText[i + j]) == static_cast<unsigned char>(part[j])) {
            ++j;
        }
        if (j == part.size()) {
            return true;
        }
        // Moves on by one and not by j, as matches may overlap: "aab" in "aaab" fails at 0 after
        // two characters and is found at 1.
        ++i;
    }
    return false;
}

// Folds text but not part, which the caller must pass in folded form.
bool EqualsFolded(std::string_view text, std::string_view part) {
    if (text.size() != part.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (Folded(text[i]) != static_cast<unsigned char>(part[i])) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// False for empty text, which is how ParseNumber comes to refuse a lone "-".
bool IsDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool Compare(int64_t nValue, CRowFilter::ECompare eCompare, int64_t nNumber) {
    switch (eCompare) {
        case CRowFilter::kEqual:
            return nValue == nNumber;
        case CRowFilter::kLess:
            return nValue < nNumber;
        case CRowFilter::kLessEqual:
            return nValue <= nNumber;
        case CRowFilter::kGreater:
            return nValue > nNumber;
        case CRowFilter::kGreaterEqual:
            return nValue >= nNumber;
    }
    return false;
}

// The last component of a path, / or \ separated.
std::string_view BaseName(std::string_view path) {
    // Both separators count on every platform. A path without one is its own last component, and a
    // path that ends in one gives an empty name.
    const size_t nSlash = path.find_last_of("/\\");
    return nSlash == std::string_view::npos ? path : path.substr(nSlash + 1);
}

// Reads one word from nPos on: unquoted characters up to a space, and
// quoted parts ("...", with \" and \\ inside) of any characters. nPlain
// tells how many of the word's first characters were not quoted: only
// those may be operators.
bool ReadWord(std::string_view text, size_t& nPos, std::string& strWord, size_t& nPlain,
              SFilterError& error) {
    bool bQuoted = false;
    while (nPos < text.size() && !IsSpace(text[nPos])) {
        if (text[nPos] != '"') {
            strWord += text[nPos++];
            continue;
        }
        // Only the first quote sets nPlain, so unquoted characters after a quoted part do not
        // count as plain. With >"5" the word is >5 and nPlain is 1, and the > is an operator; with
        // ">5" nPlain is 0 and the > is text.
        if (!bQuoted) {
            nPlain = strWord.size();
            bQuoted = true;
        }
        // Kept so that the error points at the opening quote rather than at the end of the text,
        // where the lack of a closing one is noticed.
        const size_t nQuote = nPos++;
        for (;;) {
            if (nPos >= text.size()) {
                error.nOffset = nQuote;
                error.strMessage = "the quote is not closed";
                return false;
            }
            const char c = text[nPos];
            // A backslash before any other character stays as it is, so a quoted "C:\temp" needs
            // no doubling; one right before the closing quote does, or it would take the quote as
            // text.
            if (c == '\\' && nPos + 1 < text.size() &&
                (text[nPos + 1] == '"' || text[nPos + 1] == '\\')) {
                strWord += text[nPos + 1];
                nPos += 2;
                continue;
            }
            ++nPos;
            if (c == '"') {
                break;
            }
            strWord += c;
        }
    }
    if (!bQuoted) {
        nPlain = strWord.size();
    }
    return true;
}

// A comparison at the start of the value's unquoted characters.
CRowFilter::ECompare TakeCompare(std::string_view& value, size_t& nPlain, bool& bHasCompare) {
    bHasCompare = true;
    // nPlain shrinks together with value, to keep it the count of unquoted characters at the front
    // of what is left.
    const auto take = [&](size_t nChars, CRowFilter::ECompare eCompare) {
        value.remove_prefix(nChars);
        nPlain -= nChars;
        return eCompare;
    };
    // The operators of two characters go first: otherwise ">=5" would be taken as ">" with "=5"
    // left over as the value.
    if (nPlain >= 2 && value.substr(0, 2) == ">=") {
        return take(2, CRowFilter::kGreaterEqual);
    }
    if (nPlain >= 2 && value.substr(0, 2) == "<=") {
        return take(2, CRowFilter::kLessEqual);
    }
    if (nPlain >= 1 && value[0] == '>') {
        return take(1, CRowFilter::kGreater);
    }
    if (nPlain >= 1 && value[0] == '<') {
        return take(1, CRowFilter::kLess);
    }
    if (nPlain >= 1 && value[0] == '=') {
        return take(1, CRowFilter::kEqual);
    }
    // Without an operator the result is still kEqual, so pid:42 means the same as pid:=42.
    // bHasCompare tells the two apart for fields such as exe, where a bare value means "contains".
    bHasCompare = false;
    return CRowFilter::kEqual;
}

bool ParseNumber(std::string_view text, int64_t& nNumber) {
    const bool bNegative = !text.empty() && text[0] == '-';
    const std::string_view digits = bNegative ? text.substr(1) : text;
    // Twelve digits fit well into 64 bits, so from_chars below cannot overflow and its result
    // needs no check. Leading zeros count towards the twelve.
    if (!IsDigits(digits) || digits.size() > 12) {
        return false;
    }
    std::from_chars(digits.data(), digits.data() + digits.size(), nNumber);
    nNumber = bNegative ? -nNumber : nNumber;
    return true;
}

// "2s", "1.5m", "500ms", "1h30m"; a number alone is seconds.
bool ParseDuration(std::string_view text, int64_t& nMs) {
    nMs = 0;
    size_t nPos = 0;
    bool bFirst = true;
    // Each pass reads one number with its unit and adds it up: 1h30m gives 3600000 + 1800000 =
    // 5400000. Empty text would pass as 0, but ParseValue refuses an empty value before it gets
    // here.
    while (nPos < text.size()) {
        int64_t nWhole = 0;
        size_t nDigits = 0;
        while (nPos < text.size() && text[nPos] >= '0' && text[nPos] <= '9') {
            // The bound keeps nWhole from overflowing, also once multiplied: twelve digits of
            // hours come to less than 3.6e18 ms, which 64 bits still hold. So the check of the sum
            // can wait until after the addition.
            if (++nDigits > 12) {
                return false;
            }
            nWhole = nWhole * 10 + (text[nPos++] - '0');
        }
        int64_t nFraction = 0;
        int64_t nScale = 1;
        if (nPos < text.size() && text[nPos] == '.') {
            ++nPos;
            while (nPos < text.size() && text[nPos] >= '0' && text[nPos] <= '9') {
                // Past the millisecond of the largest unit, digits change nothing.
                if (nScale < 1000000000) {
                    nFraction = nFraction * 10 + (text[nPos] - '0');
                    nScale *= 10;
                }
                // Digits after the point count too, so ".5s" is a valid half second while a lone
                // "." is refused below.
                ++nDigits;
                ++nPos;
            }
        }
        if (nDigits == 0) {
            return false;
        }
        int64_t nUnitMs = 0;
        const std::string_view rest = text.substr(nPos);
        // "ms" has to be tried before "m", or 500ms would be read as 500 minutes with a stray "s"
        // behind.
        if (rest.substr(0, 2) == "ms") {
            nUnitMs = 1;
            nPos += 2;
        } else if (!rest.empty() && rest[0] == 's') {
            nUnitMs = 1000;
            ++nPos;
        } else if (!rest.empty() && rest[0] == 'm') {
            nUnitMs = 60000;
            ++nPos;
        } else if (!rest.empty() && rest[0] == 'h') {
            nUnitMs = 3600000;
            ++nPos;
        } else if (rest.empty() && bFirst) {
            // Just the first number may go without a unit: 90 is 90 seconds, but 1h30 is refused.
            nUnitMs = 1000;
        } else {
            return false;
        }
        // For 1.5m, nWhole is 1, nFraction 5 and nScale 10: 60000 + 5 * 60000 / 10 = 90000.
        // Multiplying before dividing keeps the fraction; what is below a millisecond is cut off.
        nMs += nWhole * nUnitMs + nFraction * nUnitMs / nScale;
        if (nMs > int64_t{1000000000000000}) {
            return false;
        }
        bFirst = false;
    }
    return true;
}

// exit:'s value after any '!' and comparison: a code, sig, sigN, or a
// signal's name with or without SIG.
bool ParseExit(std::string_view value, bool bHasCompare, CRowFilter::STerm& term) {
    int64_t nNumber = 0;
    // Numbers are tried first, so exit:9 is the exit code 9; signal 9 has to be written as sig9 or
    // kill. A negative code is accepted here.
    if (ParseNumber(value, nNumber)) {
        term.eExitKind = SExitStatus::kCode;
        term.nNumber = nNumber;
        return true;
    }
    if (bHasCompare) {
        return false;
    }
    std::string strName = FoldedText(value);
    term.eExitKind = SExitStatus::kSignal;
    if (strName == "sig" || strName == "signal") {
        // 0 stands for any signal, which MatchesTerm relies on; this is why sig0 is refused
        // further down.
        term.nNumber = 0;
        return true;
    }
    if (strName.compare(0, 3, "sig") == 0) {
        strName.erase(0, 3);
    }
    // The bound of three digits keeps std::stoi from throwing on a number out of range. Numbers
    // beyond the name table are accepted, so sig40 works though it has no name there.
    if (IsDigits(strName) && strName.size() <= 3 && std::stoi(strName) > 0) {
        term.nNumber = std::stoi(strName);
        return true;
    }
    for (const SSignalName& signal : kSignalNames) {
        if (strName == signal.pszName) {
            term.nNumber = signal.nNumber;
            return true;
        }
    }
    return false;
}

// Returns false so that a caller can set the error and leave in one statement. nOffset counts
// bytes from the start of the whole filter.
bool Fail(SFilterError& error, size_t nOffset, std::string strMessage) {
    error.nOffset = nOffset;
    error.strMessage = std::move(strMessage);
    return false;
}

// Parses the value of a field term into term; nValueOffset is where the
// value starts in the filter's text, for the errors.
bool ParseValue(const std::string& strName, const std::string& strValue, size_t nPlain,
                size_t nValueOffset, CRowFilter::STerm& term, SFilterError& error) {
    std::string_view value = strValue;
    // A quoted "!" is not plain and stays part of the text. The '!' comes before a comparison, as
    // in pid:!>1000.
    if (nPlain >= 1 && !value.empty() && value[0] == '!') {
        if (term.eField == CRowFilter::kFieldAny) {
            return Fail(error, nValueOffset, "any: takes no '!'; use -any:TEXT to exclude");
        }
        // Not the same as a leading '-': ppid:!1 wants a row whose parent is known and is not 1,
        // while -ppid:1 also keeps the rows whose parent is unknown.
        term.bKnownNot = true;
        value.remove_prefix(1);
        --nPlain;
    }
    bool bHasCompare = false;
    term.eCompare = TakeCompare(value, nPlain, bHasCompare);
    // Tested after the operators are gone, so that "pid:>" and "pid:!" fail here just like "pid:".
    if (value.empty()) {
        return Fail(error, nValueOffset, strName + ": needs a value");
    }
    const std::string strShown(value);
    switch (term.eField) {
        case CRowFilter::kFieldPid:
        case CRowFilter::kFieldParent:
        case CRowFilter::kFieldUid:
            // IsDigits comes first to refuse a minus sign, which ParseNumber would take.
            if (!IsDigits(value) || !ParseNumber(value, term.nNumber)) {
                return Fail(
                    error, nValueOffset,
                    strName + ": expected a number such as 4242 or >1000, got '" + strShown + "'");
            }
            return true;
        case CRowFilter::kFieldDuration:
            if (!ParseDuration(value, term.nNumber)) {
                return Fail(error, nValueOffset,
                            "dur: expected a time such as >2s, <500ms, >=1.5m or 1h30m, got '" +
                                strShown + "'");
            }
            return true;
        case CRowFilter::kFieldExit:
            if (!ParseExit(value, bHasCompare, term)) {
                return Fail(error, nValueOffset,
                            "exit: expected a code (0, !0, >1), sig, or a signal such as KILL "
                            "or SIGTERM, got '" +
                                strShown + "'");
            }
            if (bHasCompare && term.eExitKind == SExitStatus::kSignal) {
                return Fail(error, nValueOffset, "exit: signals are not compared");
            }
            return true;
        case CRowFilter::kFieldExe:
        case CRowFilter::kFieldMachine:
            if (bHasCompare && term.eCompare != CRowFilter::kEqual) {
                return Fail(error, nValueOffset,
                            strName + ": compares with = only; quote the text to find it as it is");
            }
            // exe:bash finds every name that contains bash; exe:=bash wants the whole name or, for
            // a path, its last component.
            term.bExact = bHasCompare;
            term.strText = FoldedText(value);
            return true;
        case CRowFilter::kFieldUser:
        case CRowFilter::kFieldArgs:
        case CRowFilter::kFieldAny:
            // user allows '=' although it changes nothing, as a user name is compared whole in any
            // case. Other unquoted operators are refused rather than searched for as text.
            if (bHasCompare &&
                !(term.eField == CRowFilter::kFieldUser && term.eCompare == CRowFilter::kEqual)) {
                return Fail(error, nValueOffset,
                            strName + ": compares no values; quote the text to find it as it is");
            }
            term.strText = FoldedText(value);
            // user:1000 matches the user id 1000 as well as a user of that name. Digits too long
            // for ParseNumber are compared as a name alone.
            term.bNumber = term.eField == CRowFilter::kFieldUser && IsDigits(value) &&
                           ParseNumber(value, term.nNumber);
            return true;
        default:
            break;
    }
    return false;
}

// The result is a view into pBuffer, without a closing NUL, and lasts until the buffer is written
// again. The buffer must be large enough for the number; the widest 64-bit value takes 20
// characters.
std::string_view WriteNumber(int64_t nNumber, char* pBuffer, size_t nSize) {
    const std::to_chars_result result = std::to_chars(pBuffer, pBuffer + nSize, nNumber);
    return std::string_view(pBuffer, static_cast<size_t>(result.ptr - pBuffer));
}

// "exit 3", "signal 9"; empty where unknown.
std::string_view WriteExitText(const SExitStatus& exit, char (&aText)[20]) {
    if (exit.eKind == SExitStatus::kUnknown) {
        return std::string_view();
    }
    const std::string_view word = exit.eKind == SExitStatus::kCode ? "exit " : "signal ";
    word.copy(aText, word.size());
    const std::string_view number =
        WriteNumber(exit.nValue, aText + word.size(), sizeof(aText) - word.size());
    return std::string_view(aText, word.size() + number.size());
}

// "1.250 s", as DurationText.
std::string_view WriteDurationText(int64_t nMs, char (&aText)[32]) {
    // The sign is written apart because / and % keep it in C++: -250 would otherwise lose its
    // minus in the whole part, 0, and get a negative remainder. It comes out as "-0.250 s".
    const int64_t nAbsMs = nMs < 0 ? -nMs : nMs;
    char* p = aText;
    if (nMs < 0) {
        *p++ = '-';
    }
    // The 8 characters held back leave room for the sign before the number and for the six that
    // follow it, as in ".250 s".
    p += WriteNumber(nAbsMs / 1000, p, sizeof(aText) - 8).size();
    const int nFraction = static_cast<int>(nAbsMs % 1000);
    *p++ = '.';
    *p++ = static_cast<char>('0' + nFraction / 100);
    *p++ = static_cast<char>('0' + nFraction / 10 % 10);
    *p++ = static_cast<char>('0' + nFraction % 10);
    *p++ = ' ';
    *p++ = 's';
    return std::string_view(aText, static_cast<size_t>(p - aText));
}

// Fills from the right and pads with zeros: 7 in two digits is "07". nValue must not be negative,
// and digits that do not fit are dropped at the front.
void PutDigits(char* p, int64_t nValue, int nDigits) {
    for (int i = nDigits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + nValue % 10);
        nValue /= 10;
    }
}

constexpr int64_t kDayMs = 86400000;

// The date of the day last written, per thread: a filter reads the rows in
// the order recorded, so most rows fall on the day of the row before and
// need no calendar reckoning.
struct SLastDate {
    // No real day equals -1, as WriteTimeText raises negative times to 0; the first call on each
    // thread therefore fills the text.
    int64_t nDay = -1;
    char aText[10] = {};
};
thread_local SLastDate t_lastDate;

// yyyy/MM/dd HH:mm:ss from local milliseconds, as TimeStampOfLocalMs reads
// them (before 1970 as 1970/01/01 00:00:00).
std::string_view WriteTimeText(int64_t nLocalMs, char (&aText)[20]) {
    const int64_t nMs = nLocalMs < 0 ? 0 : nLocalMs;
    const int64_t nDay = nMs / kDayMs;
    SLastDate& date = t_lastDate;
    // The calendar is asked only when the day differs from the last one. Text and nDay must change
    // together, or later rows would show the wrong date.
    if (date.nDay != nDay) {
        const CTimeStamp time = TimeStampOfLocalMs(nMs);
        PutDigits(date.aText, time.m_nYear, 4);
        date.aText[4] = '/';
        PutDigits(date.aText + 5, time.m_nMonth, 2);
        date.aText[7] = '/';
        PutDigits(date.aText + 8, time.m_nDay, 2);
        date.nDay = nDay;
    }
    // Copied into the caller's buffer, as the kept date may be overwritten by the next call, while
    // the caller still holds this text.
    std::copy(date.aText, date.aText + sizeof(date.aText), aText);
    const int64_t nDayMs = nMs % kDayMs;
    aText[10] = ' ';
    // For 37815000 ms into the day: 10 hours, then 630 % 60 = 30 minutes and 37815 % 60 = 15
    // seconds, so "10:30:15".
    PutDigits(aText + 11, nDayMs / 3600000, 2);
    aText[13] = ':';
    PutDigits(aText + 14, nDayMs / 60000 % 60, 2);
    aText[16] = ':';
    PutDigits(aText + 17, nDayMs / 1000 % 60, 2);
    return std::string_view(aText, 19);
}

// The rows' texts of numbers hold neither capital letters nor NULs, so
// a plain search finds what the folded one does.
bool NumberTextContains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether term's text is in one of the row's hidden columns of numbers left
// to the filter, each written only where the text could be in it.
bool NumbersContain(const CRowFilter::STerm& term, const SFilterRow& row) {
    // A column is searched when Parse found that the term could be in it and the row says that its
    // text was left to the filter.
    const unsigned nColumns = term.nNumberColumns & row.nNumberColumns;
    if (nColumns == 0) {
        return false;
    }
    const std::string_view part = term.strText;
    // Shared by parent and duration, which works because each text is searched before the next one
    // is written.
    char aText[32];
    char aTime[20];
    char aExit[20];
    if ((nColumns & kNumberExit) != 0 && NumberTextContains(WriteExitText(row.exit, aExit), part)) {
        return true;
    }
    if ((nColumns & kNumberParent) != 0 && row.bHasParent &&
        NumberTextContains(WriteNumber(row.dwParentId, aText, sizeof(aText)), part)) {
        return true;
    }
    if (!row.bHasTimes) {
        return false;
    }
    if ((nColumns & kNumberDuration) != 0 && row.bEnded) {
        // An end that is not after the start counts as a duration of 0, written "0.000 s".
        const int64_t nMs = row.nEndUtcMs > row.nStartUtcMs ? row.nEndUtcMs - row.nStartUtcMs : 0;
        if (NumberTextContains(WriteDurationText(nMs, aText), part)) {
            return true;
        }
    }
    if ((nColumns & kNumberStart) != 0 && row.bStartShown &&
        NumberTextContains(WriteTimeText(row.nStartLocalMs, aTime), part)) {
        return true;
    }
    return (nColumns & kNumberEnd) != 0 && row.bEnded &&
           NumberTextContains(WriteTimeText(row.nEndLocalMs, aTime), part);
}

}  // namespace

// Add the shown texts before the hidden ones: nShownTexts covers everything up to the last shown
// text, so a hidden one added earlier would count as shown. Texts beyond kMaxTexts are dropped.
void SFilterRow::AddText(std::string_view text, bool bShown) {
    if (nTexts >= kMaxTexts) {
        return;
    }
    aTexts[nTexts++] = text;
    if (bShown) {
        nShownTexts = nTexts;
    }
}

std::string SFilterError::Describe(std::string_view strFilter) const {
    // Turns the byte offset into a character position that counts from 1. In "é pid:x" the x is at
    // byte 7, as é takes two bytes, and is reported as character 7: six characters come before it.
    size_t nCharacter = 1;
    for (size_t i = 0; i < nOffset && i < strFilter.size(); ++i) {
        // Bytes that continue a UTF-8 character are not counted.
        if ((static_cast<unsigned char>(strFilter[i]) & 0xC0) != 0x80) {
            ++nCharacter;
        }
    }
    return "at character " + std::to_string(nCharacter) + ": " + strMessage;
}

bool CRowFilter::Parse(std::string_view strText, CRowFilter& filter, SFilterError& error) {
    // Built apart and moved into filter at the very end, so a failed parse leaves the caller's
    // filter as it was. Text that is empty or all spaces gives no terms, and such a filter matches
    // every row.
    CRowFilter parsed;
    parsed.m_strText = std::string(strText);
    size_t nPos = 0;
    for (;;) {
        while (nPos < strText.size() && IsSpace(strText[nPos])) {
            ++nPos;
        }
        if (nPos >= strText.size()) {
            break;
        }
        const size_t nTermStart = nPos;
        STerm term;
        // Just an unquoted '-' at the start of a term excludes; inside a word, as in foo-bar, it
        // is text.
        if (strText[nPos] == '-') {
            term.bExcluded = true;
            ++nPos;
            if (nPos >= strText.size() || IsSpace(strText[nPos])) {
                return Fail(error, nTermStart,
                            "nothing to exclude after '-'; quote \"-\" to find it as it is");
            }
        }
        // Scans the raw text, so a quote stops the search for a field name: "pid:5" in quotes is
        // looked for as text.
        size_t nNameEnd = nPos;
        while (nNameEnd < strText.size() && IsLetter(strText[nNameEnd])) {
            ++nNameEnd;
        }
        // One letter and a colon is a Windows drive (C:\...), not a field.
        if (nNameEnd < strText.size() && strText[nNameEnd] == ':' && nNameEnd - nPos >= 2) {
            const std::string strName = FoldedText(strText.substr(nPos, nNameEnd - nPos));
            bool bKnown = false;
            for (const SFieldName& field : kFieldNames) {
                if (strName == field.pszName) {
                    term.eField = field.eField;
                    bKnown = true;
                }
            }
            // Checked before the unknown fields to give a message that helps, since running is a
            // valid word without the colon.
            if (strName == "running") {
                return Fail(error, nPos, "running takes no value: write running alone");
            }
            if (!bKnown) {
                return Fail(
                    error, nPos,
                    "unknown field '" + strName +
                        "' (fields: any pid ppid uid user exe args exit dur machine); quote the "
                        "text to find it as it is");
            }
            const size_t nValueOffset = nNameEnd + 1;
            nPos = nValueOffset;
            std::string strValue;
            size_t nPlain = 0;
            if (!ReadWord(strText, nPos, strValue, nPlain, error)) {
                return false;
            }
            if (!ParseValue(strName, strValue, nPlain, nValueOffset, term, error)) {
                return false;
            }
        } else {
            std::string strWord;
            size_t nPlain = 0;
            if (!ReadWord(strText, nPos, strWord, nPlain, error)) {
                return false;
            }
            // The word starts at a character that is no space, so it can be empty only when it
            // consists of empty quotes.
            if (strWord.empty()) {
                return Fail(error, nTermStart, "nothing to find between the quotes");
            }
            // All characters must be plain: "running" in quotes, even in part, is searched for as
            // text.
            if (nPlain == strWord.size() && EqualsFolded(strWord, "running")) {
                term.eField = kFieldRunning;
            } else {
                term.eField = kFieldText;
                term.strText = FoldedText(strWord);
            }
        }
        parsed.m_bUsesTexts |= term.eField == kFieldText || term.eField == kFieldAny;
        parsed.m_bUsesHiddenTexts |= term.eField == kFieldAny;
        if (term.eField == kFieldAny) {
            // Keeps the columns whose character set covers the whole term. any:kill keeps none, as
            // no set has a 'k', and NumbersContain then returns at once for each row.
            for (const SNumberColumnChars& column : kNumberColumnChars) {
                if (term.strText.find_first_not_of(column.pszChars) == std::string::npos) {
                    term.nNumberColumns |= column.eColumn;
                }
            }
        }
        parsed.m_vecTerms.push_back(std::move(term));
    }
    filter = std::move(parsed);
    return true;
}

bool CRowFilter::Matches(const SFilterRow& row) const {
    for (const STerm& term : m_vecTerms) {
        // A term rejects the row when its result equals bExcluded: a plain term that does not
        // match, or an excluded one that does. The first such term ends the test.
        if (MatchesTerm(term, row) == term.bExcluded) {
            return false;
        }
    }
    return true;
}

bool CRowFilter::MatchesTerm(const STerm& term, const SFilterRow& row) const {
    // Stays true for facts that every row has. Where it is false, the row matches neither the
    // value nor its '!' form: without a known parent, both ppid:1 and ppid:!1 fail.
    bool bKnown = true;
    bool bMatch = false;
    switch (term.eField) {
        case kFieldText:
        case kFieldAny: {
            // Plain words search the shown texts, any: the hidden ones as well. Returning directly
            // skips bKnownNot, which is never set for these terms: Parse takes no '!' for a plain
            // word and ParseValue refuses it for any.
            const int nTexts = term.eField == kFieldAny ? row.nTexts : row.nShownTexts;
            for (int i = 0; i < nTexts; ++i) {
                if (ContainsFolded(row.aTexts[i], term.strText)) {
                    return true;
                }
            }
            return term.eField == kFieldAny && NumbersContain(term, row);
        }
        case kFieldRunning:
            return !row.bEnded;
        case kFieldPid:
            bMatch = Compare(row.dwPid, term.eCompare, term.nNumber);
            break;
        case kFieldParent:
            bKnown = row.bHasParent;
            bMatch = Compare(row.dwParentId, term.eCompare, term.nNumber);
            break;
        case kFieldUid:
            bKnown = row.bHasUser;
            bMatch = Compare(row.dwUserId, term.eCompare, term.nNumber);
            break;
        case kFieldUser:
            bKnown = row.bHasUser;
            bMatch = (!row.userName.empty() && EqualsFolded(row.userName, term.strText)) ||
                     (term.bNumber && row.dwUserId == term.nNumber);
            break;
        case kFieldExe:
            bMatch = term.bExact ? EqualsFolded(row.name, term.strText) ||
                                       EqualsFolded(BaseName(row.name), term.strText)
                                 : ContainsFolded(row.name, term.strText);
            break;
        case kFieldMachine:
            bKnown = !row.machine.empty();
            bMatch = term.bExact ? EqualsFolded(row.machine, term.strText)
                                 : ContainsFolded(row.machine, term.strText);
            break;
        case kFieldArgs:
            bKnown = row.bHasArgs;
            bMatch = ContainsFolded(row.args, term.strText);
            break;
        case kFieldExit:
            bKnown = row.bEnded && row.exit.eKind != SExitStatus::kUnknown;
            // A signal is not an exit code, so exit:>0 passes over a process killed by one.
            // exit:!0 does find it: the end is known, and it is not the code 0.
            bMatch = term.eExitKind == SExitStatus::kSignal
                         ? row.exit.eKind == SExitStatus::kSignal &&
                               (term.nNumber == 0 || row.exit.nValue == term.nNumber)
                         : row.exit.eKind == SExitStatus::kCode &&
                               Compare(row.exit.nValue, term.eCompare, term.nNumber);
            break;
        case kFieldDuration:
            bKnown = row.bEnded && row.bHasTimes;
            bMatch = Compare(row.nEndUtcMs - row.nStartUtcMs, term.eCompare, term.nNumber);
            break;
    }
    // Without '!' the row must match, with it the row must not; the fact has to be known either
    // way.
    return bKnown && bMatch != term.bKnownNot;
}

// Copies what the details know and leaves the pid, the name, the machine, the texts and
// nNumberColumns of the row untouched; those are the caller's to set.
void FillFilterFacts(const SRowDetails& details, SFilterRow& row) {
    row.bHasParent = details.bHasParent;
    row.dwParentId = details.dwParentId;
    row.bHasUser = details.bHasUser;
    row.dwUserId = details.dwUserId;
    row.userName = details.strUserName;
    row.bHasArgs = details.bHasArgs;
    row.args = details.strArgs;
    row.bEnded = details.bEnded;
    row.exit = details.exit;
    row.bHasTimes = true;
    row.nStartUtcMs = details.StartUtcMs();
    // The 0 for a running process is a filler, and readers check bEnded first. The UTC times serve
    // to reckon the duration, the local ones below to write the dates.
    row.nEndUtcMs = details.bEnded ? details.EndUtcMs() : 0;
    row.bStartShown = details.bStartKnown;
    row.nStartLocalMs = details.nStartMs;
    row.nEndLocalMs = details.bEnded ? details.nEndMs : 0;
}

// The result is one bit, or 0 for a detail that is not among the hidden number columns, such as
// the user or the command line.
uint8_t NumberColumnOfDetail(int nDetailColumn) {
    switch (nDetailColumn) {
        case kDetailParent:
            return kNumberParent;
        case kDetailExit:
            return kNumberExit;
        case kDetailDuration:
            return kNumberDuration;
        default:
            break;
    }
    return 0;
}

// The text may point into details or into buffer, so both must outlive its use. Each column writes
// to its own part of buffer, which lets the texts of one row be held side by side. Unknown facts
// give empty text.
std::string_view DetailFilterText(const SRowDetails& details, int nDetailColumn,
                                  SFilterTextBuffer& buffer) {
    switch (nDetailColumn) {
        case kDetailParent:
            return details.bHasParent
                       ? WriteNumber(details.dwParentId, buffer.aParent, sizeof(buffer.aParent))
                       : std::string_view();
        case kDetailUser:
            if (!details.bHasUser) {
                return std::string_view();
            }
            // A user without a name is shown by the id, so the id can be found as text.
            return !details.strUserName.empty()
                       ? details.strUserName
                       : WriteNumber(details.dwUserId, buffer.aUser, sizeof(buffer.aUser));
        case kDetailCommandLine:
            return details.bHasArgs ? details.strArgs : std::string_view();
        case kDetailExit:
            return WriteExitText(details.exit, buffer.aExit);
        case kDetailDuration:
            return details.bEnded ? WriteDurationText(details.DurationMs(), buffer.aDuration)
                                  : std::string_view();
        default:
            break;
    }
    return std::string_view();
}

std::string_view TimeFilterText(const SRowDetails& details, bool bEnd, SFilterTextBuffer& buffer) {
    // A process still running has no end to show, and a start that is not known is left empty
    // rather than written as a date.
    if (bEnd ? !details.bEnded : !details.bStartKnown) {
        return std::string_view();
    }
    return bEnd ? WriteTimeText(details.nEndMs, buffer.aEnd)
                : WriteTimeText(details.nStartMs, buffer.aStart);
}
