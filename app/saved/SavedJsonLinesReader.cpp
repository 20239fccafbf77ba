/*
 * Turns a file of JSON lines, one process event a line, into rows handed to a callback.
 * ReadSavedJsonLines takes a line from CSavedLineReader; CJsonLineParser walks it once from left
 * to right and gives its members to TakeField, which fills one SEventLine. A line that passes the
 * checks goes to CSavedRowPairs, which joins an END to its START by PID and calls fnEvent. The
 * reader and the pairing table live for the whole file, the parser and the SEventLine for one
 * line. The first bad line ends the reading, after the events before it were delivered.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/saved/SavedLineReader.h"
#include "app/saved/SavedReaders.h"
#include "app/saved/SavedRowPairs.h"
#include "util/Utf8.h"

namespace {

// One value of an event line's object. Arrays hold strings only (the
// command line's arguments), joined with a NUL after each.
struct SJsonValue {
    enum EKind { kString, kNumber, kBool, kNull, kStringArray };
    EKind eKind = kNull;
    std::string strText;  // the string, the array, or the number as written
    bool bValue = false;
};

// Reads the flat objects that trellow-cli writes, one a line.
class CJsonLineParser {
public:
    explicit CJsonLineParser(std::string_view strLine) : m_strLine(strLine) {}

    // Calls fnField(key, value) for each member; false with the reason
    // when the line is not such an object.
    template <class FnField>
    bool Parse(FnField&& fnField, std::string& strReason) {
        SkipBlanks();
        if (!Take('{')) {
            return Failed("not a JSON object", strReason);
        }
        SkipBlanks();
        if (Take('}')) {
            return AtEnd(strReason);
        }
        std::string strKey;
        SJsonValue value;
        for (;;) {
            SkipBlanks();
            // After a comma another key must follow, so {"pid":1,} fails here with "a key is not a
            // string".
            if (!String(strKey)) {
                return Failed("a key is not a string", strReason);
            }
            SkipBlanks();
            if (!Take(':')) {
                return Failed("':' missing after a key", strReason);
            }
            SkipBlanks();
            if (!Value(value)) {
                return Failed("the value of \"" + strKey + "\" is broken", strReason);
            }
            // The member is handed on before the rest of the line is checked, so whatever fnField
            // gathered must be dropped when Parse returns false.
            fnField(strKey, value);
            SkipBlanks();
            if (Take('}')) {
                return AtEnd(strReason);
            }
            if (!Take(',')) {
                return Failed("',' or '}' missing", strReason);
            }
        }
    }

private:
    bool Failed(std::string strWhat, std::string& strReason) {
        strReason = std::move(strWhat);
        return false;
    }

    // Only blanks may follow the closing brace; a second object on the same line, as in {} {}, is
    // refused.
    bool AtEnd(std::string& strReason) {
        SkipBlanks();
        return m_nPos == m_strLine.size() || Failed("text after the object", strReason);
    }

    // A carriage return counts as a blank, because the line reader keeps the one of a CR LF ending
    // and it then stands after the object.
    void SkipBlanks() {
        while (
            m_nPos < m_strLine.size() &&
            (m_strLine[m_nPos] == ' ' || m_strLine[m_nPos] == '\t' || m_strLine[m_nPos] == '\r')) {
            ++m_nPos;
        }
    }

    bool Take(char c) {
        if (m_nPos < m_strLine.size() && m_strLine[m_nPos] == c) {
            ++m_nPos;
            return true;
        }
        return false;
    }

    // Matches a prefix only: of truex it takes true, and the x left over then fails the search for
    // ',' or '}'. Near the end of the line substr gives a shorter view, so a cut word simply does
    // not match.
    bool Word(std::string_view strWord) {
        if (m_strLine.substr(m_nPos, strWord.size()) == strWord) {
            m_nPos += strWord.size();
            return true;
        }
        return false;
    }

    // Takes exactly four hex digits, the highest first: 00e9 becomes 0xE9. m_nPos is not put back
    // after a bad digit, as the failure ends the whole parse.
    bool Hex4(uint32_t& nCode) {
        if (m_nPos + 4 > m_strLine.size()) {
            return false;
        }
        nCode = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_strLine[m_nPos++];
            nCode <<= 4;
            if (c >= '0' && c <= '9') {
                nCode |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                nCode |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                nCode |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Resolves the escapes while copying the runs between them whole, so raw UTF-8 bytes pass
    // unchanged. On false strOut may hold part of the text and m_nPos may stand inside the string,
    // so callers give up the line.
    bool String(std::string& strOut) {
        strOut.clear();
        if (!Take('"')) {
            return false;
        }
        while (m_nPos < m_strLine.size()) {
            // One pass to the next quote or backslash.
            size_t nSpecial = m_nPos;
            while (nSpecial < m_strLine.size() && m_strLine[nSpecial] != '"' &&
                   m_strLine[nSpecial] != '\\') {
                ++nSpecial;
            }
            if (nSpecial == m_strLine.size()) {
                return false;
            }
            strOut.append(m_strLine.substr(m_nPos, nSpecial - m_nPos));
            m_nPos = nSpecial + 1;
            if (m_strLine[nSpecial] == '"') {
                return true;
            }
            // A backslash as the last byte has nothing to escape; without this check the next read
            // would go past the view.
            if (m_nPos == m_strLine.size()) {
                return false;
            }
            const char c = m_strLine[m_nPos++];
            switch (c) {
                case '"':
                case '\\':
                case '/':
                    strOut += c;
                    break;
                case 'b':
                    strOut += '\b';
                    break;
                case 'f':
                    strOut += '\f';
                    break;
                case 'n':
                    strOut += '\n';
                    break;
                case 'r':
                    strOut += '\r';
                    break;
                case 't':
                    strOut += '\t';
                    break;
                case 'u': {
                    uint32_t nCode = 0;
                    if (!Hex4(nCode)) {
                        return false;
                    }
                    if (nCode >= 0xD800 && nCode < 0xDC00) {
                        uint32_t nLow = 0;
                        if (!Word("\\u") || !Hex4(nLow) || nLow < 0xDC00 || nLow > 0xDFFF) {
                            return false;
                        }
                        nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
                    } else if (nCode >= 0xDC00 && nCode < 0xE000) {
                        return false;
                    }
                    AppendUtf8(nCode, strOut);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool Value(SJsonValue& value) {
        // The text's buffer stays for the next value (a taken one is moved).
        value.eKind = SJsonValue::kNull;
        value.strText.clear();
        value.bValue = false;
        if (m_nPos >= m_strLine.size()) {
            return false;
        }
        const char c = m_strLine[m_nPos];
        if (c == '"') {
            value.eKind = SJsonValue::kString;
            return String(value.strText);
        }
        if (c == '[') {
            ++m_nPos;
            // ["ls","-l"] becomes ls NUL -l NUL. [""] becomes a single NUL, which keeps one empty
            // argument apart from [], whose text stays empty.
            value.eKind = SJsonValue::kStringArray;
            SkipBlanks();
            if (Take(']')) {
                return true;
            }
            std::string strItem;
            for (;;) {
                SkipBlanks();
                if (!String(strItem)) {
                    return false;
                }
                value.strText += strItem;
                value.strText += '\0';
                SkipBlanks();
                if (Take(']')) {
                    return true;
                }
                if (!Take(',')) {
                    return false;
                }
            }
        }
        if (Word("true") || Word("false")) {
            value.eKind = SJsonValue::kBool;
            // Word has already moved m_nPos on, so the first character, kept in c, tells which of
            // the two matched.
            value.bValue = c == 't';
            return true;
        }
        if (Word("null")) {
            return true;
        }
        // Gathers the characters a number may have without checking their order, so 1-2 passes as
        // well as 1.5e3. The text is judged only when TakeField asks NumberOf for it; under an
        // unknown key it is never judged.
        const size_t nBegin = m_nPos;
        Take('-');
        while (m_nPos < m_strLine.size() &&
               ((m_strLine[m_nPos] >= '0' && m_strLine[m_nPos] <= '9') ||
                std::string_view(".eE+-").find(m_strLine[m_nPos]) != std::string_view::npos)) {
            ++m_nPos;
        }
        // Nothing was taken: the value starts with a character of no known kind, such as the '{'
        // of a nested object.
        if (m_nPos == nBegin) {
            return false;
        }
        value.eKind = SJsonValue::kNumber;
        value.strText.assign(m_strLine.substr(nBegin, m_nPos - nBegin));
        return true;
    }

    // A view into the caller's line, which must stay in place while the parser is used.
    std::string_view m_strLine;
    // Never beyond m_strLine.size(); Word relies on that, because substr throws for a start past
    // the end.
    size_t m_nPos = 0;
};

bool NumberOf(const SJsonValue& value, int64_t& nValue) {
    if (value.eKind != SJsonValue::kNumber) {
        return false;
    }
    // The first character exists: Value never gives kNumber with an empty text.
    const bool bNegative = value.strText[0] == '-';
    uint64_t nDigits = 0;
    // The limit of 18 digits keeps the largest value, 999999999999999999, below 2^63, so neither
    // the cast nor the negation below can overflow.
    if (!ParseSavedNumber(std::string_view(value.strText).substr(bNegative ? 1 : 0), nDigits, 18)) {
        return false;
    }
    nValue = bNegative ? -static_cast<int64_t>(nDigits) : static_cast<int64_t>(nDigits);
    return true;
}

// Takes an id written as a string or as a number. The number is compared in 64 bits before it is
// narrowed: 4294967296 is refused instead of becoming 0, and -1 instead of becoming 4294967295.
bool IdOf(const SJsonValue& value, uint32_t& dwId) {
    int64_t nValue = 0;
    if (value.eKind == SJsonValue::kString) {
        return ParseSavedId(value.strText, dwId);
    }
    if (!NumberOf(value, nValue) || nValue < 0 || nValue > UINT32_MAX) {
        return false;
    }
    dwId = static_cast<uint32_t>(nValue);
    return true;
}

// What one event line says.
struct SEventLine {
    bool bStart = false;
    bool bHasEvent = false;
    bool bHasPid = false;
    bool bHasName = false;
    SSavedRow row;  // the facts of the line; start or end holds its time
    // The key of the first member whose value was refused; empty while there is none.
    std::string strBadField;
};

// Stores one member in the line's row and notes whether its kind and value fit the key. A known
// key with null is refused, not treated as absent. When a key comes twice the later value wins,
// but a refusal of the earlier one stands. Texts are moved out of value, which the parser clears
// before its next use.
void TakeField(std::string_view strKey, SJsonValue& value, SEventLine& line) {
    SSavedRow& row = line.row;
    int64_t nValue = 0;
    bool bGood = true;
    if (strKey == "event") {
        line.bHasEvent = value.eKind == SJsonValue::kString &&
                         (value.strText == "START" || value.strText == "END");
        line.bStart = value.strText == "START";
        bGood = line.bHasEvent;
    } else if (strKey == "pid") {
        line.bHasPid = bGood = IdOf(value, row.dwPid);
    } else if (strKey == "name") {
        line.bHasName = bGood = value.eKind == SJsonValue::kString;
        row.strName = std::move(value.strText);
    } else if (strKey == "time") {
        // An END line's time goes to start as well; CSavedRowPairs::Ended moves it to end.
        bGood = value.eKind == SJsonValue::kString && ParseSavedTime(value.strText, row.start);
    } else if (strKey == "ppid") {
        row.bHasParent = bGood = IdOf(value, row.dwParentId);
    } else if (strKey == "uid") {
        row.bHasUser = bGood = IdOf(value, row.dwUserId);
    } else if (strKey == "user") {
        bGood = value.eKind == SJsonValue::kString;
        row.strUserName = std::move(value.strText);
    } else if (strKey == "args") {
        row.bHasArgs = bGood = value.eKind == SJsonValue::kStringArray;
        row.strArgs = std::move(value.strText);
    } else if (strKey == "args_cut") {
        bGood = value.eKind == SJsonValue::kBool;
        row.bArgsCut = value.bValue;
    } else if (strKey == "preexisting") {
        bGood = value.eKind == SJsonValue::kBool;
        row.bPreexisting = value.bValue;
    } else if (strKey == "name_source") {
        bGood = value.eKind == SJsonValue::kString;
        row.eNameSource = ParseNameSource(value.strText);
    } else if (strKey == "exit_code" || strKey == "signal") {
        // The range is checked in 64 bits before the cast below. Both keys write the same exit
        // field, so if a line has both, the later one decides its kind and number.
        bGood = NumberOf(value, nValue) && nValue >= INT32_MIN && nValue <= INT32_MAX;
        row.exit.eKind = strKey == "signal" ? SExitStatus::kSignal : SExitStatus::kCode;
        row.exit.nValue = static_cast<int32_t>(nValue);
    } else if (strKey == "duration_ms") {
        row.bHasDuration = bGood = NumberOf(value, nValue);
        row.nDurationMs = nValue;
    }
    // Keys of later versions are passed over.
    if (!bGood && line.strBadField.empty()) {
        line.strBadField = strKey;
    }
}

bool Fail(SSavedError& error, uint64_t nLine, std::string strReason) {
    error.nLine = nLine;
    error.strReason = std::move(strReason);
    return false;
}

}  // namespace

bool ReadSavedJsonLines(const std::string& strPath, const SavedEventFn& fnEvent,
                        SSavedError& error) {
    error = SSavedError();
    error.strSource = strPath;
    CSavedLineReader reader;
    std::string strReason;
    if (!reader.Open(strPath, strReason)) {
        return Fail(error, 0, strReason);
    }
    CSavedRowPairs<uint32_t> pairs;
    for (;;) {
        std::string_view strLine;
        bool bEnded = false;
        const CSavedLineReader::EStatus eStatus = reader.Next(strLine, bEnded, strReason);
        const uint64_t nLine = reader.LineNumber();
        if (eStatus == CSavedLineReader::kEnd) {
            // Rows still without an END get no further event.
            return true;
        }
        if (eStatus == CSavedLineReader::kTooLong) {
            return Fail(
                error, nLine,
                "longer than " + std::to_string(CSavedLineReader::kMaxLineBytes >> 20) + " MiB");
        }
        if (eStatus == CSavedLineReader::kReadError) {
            return Fail(error, nLine, "cannot be read: " + strReason);
        }
        // Tested before the missing line feed, so a lone CR at the end of the file is skipped and
        // not reported as a cut line.
        if (strLine.empty() || strLine == "\r") {
            continue;
        }
        // Refused before it is parsed: even a complete object fails here when its line feed is
        // missing.
        if (!bEnded) {
            return Fail(error, nLine, "the last line is cut (it has no line end)");
        }
        // Made anew for each line, so that no flag or fact of one event carries over into the
        // next.
        SEventLine line;
        CJsonLineParser parser(strLine);
        if (!parser.Parse([&line](const std::string& strKey,
                                  SJsonValue& value) { TakeField(strKey, value, line); },
                          strReason)) {
            return Fail(error, nLine, "not an event line: " + strReason);
        }
        if (!line.strBadField.empty()) {
            return Fail(error, nLine, "the value of \"" + line.strBadField + "\" is not valid");
        }
        // The time has no flag of its own in SEventLine; bKnown of the parsed time stands for it.
        if (!line.bHasEvent || !line.bHasPid || !line.bHasName || !line.row.start.bKnown) {
            return Fail(error, nLine,
                        "not an event line: \"event\", \"pid\", \"name\" or \"time\" missing");
        }
        SSavedRow& facts = line.row;
        // A copy, because Started moves facts into its table while it still uses the key.
        const uint32_t dwPid = facts.dwPid;
        if (!(line.bStart ? pairs.Started(dwPid, facts, fnEvent)
                          : pairs.Ended(dwPid, facts, fnEvent))) {
            // False from the pairs means that fnEvent asked to stop, which counts as success: true
            // is returned and error keeps no reason.
            return true;
        }
    }
}
