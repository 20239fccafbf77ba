/*
 * Reads a saved CSV history as a stream and hands its rows to a callback as start and end events.
 * Lines come from CSavedLineReader and go into CCsvRecordParser until a record is complete; the
 * first record must match a known header and decides how many columns later ones need. RowOfFields
 * turns a record into an SSavedRow, which is delivered as started at once and, when its end is
 * known, waits in a priority queue. Before each later start the queue gives up the ends that are
 * due, and the rest follow when reading stops, unless the callback itself stopped it.
 */
#include <cstdint>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "app/CsvExport.h"
#include "app/saved/SavedLineReader.h"
#include "app/saved/SavedReaders.h"
#include "util/TimeStamp.h"

namespace {

// The header's text without its line end.
std::string HeaderLine(bool bDetails) {
    std::string strHeader = HistoryCsvHeader(bDetails);
    while (!strHeader.empty() && (strHeader.back() == '\n' || strHeader.back() == '\r')) {
        strHeader.pop_back();
    }
    return strHeader;
}

// The values index the parser's fields, so a new column has to go where the header has it;
// kColumnsWithDetails (9) counts them all.
enum EColumn {
    kPid,
    kName,
    kStart,
    kEnd,
    kParent,
    kUser,
    kCommandLine,
    kExit,
    kDuration,
    kColumnsWithDetails
};
constexpr size_t kPlainColumns = 4;

// The fields of one record, which may span several lines while a quoted
// field holds line ends.
class CCsvRecordParser {
public:
    // kQuoteInQuoted means that a quote was just seen inside a quoted field: whether it closes the
    // field or is half of a doubled quote depends on the next character.
    enum EState { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

    // Takes one line (without its line feed); true when the record is
    // complete, false while a quoted field goes on to the next line.
    // strReason is set when the quoting is broken.
    bool Take(std::string_view strLine, std::string& strReason) {
        // The line x,"a""b" gives the two fields x and a"b: the comma starts the second field, the
        // first quote opens it, the next two put one quote into it and the last closes it.
        size_t i = 0;
        while (i < strLine.size()) {
            switch (m_eState) {
                case kFieldStart:
                    if (strLine[i] == '"') {
                        m_eState = kQuoted;
                        ++i;
                        break;
                    }
                    // A field that begins with anything but a quote is unquoted; i has not moved,
                    // so the same character is handled below, and a comma here leaves the field
                    // empty.
                    m_eState = kUnquoted;
                    [[fallthrough]];
                case kUnquoted: {
                    // The plain text up to the next comma or quote at once.
                    size_t nStop = i;
                    while (nStop < strLine.size() && strLine[nStop] != ',' &&
                           strLine[nStop] != '"') {
                        ++nStop;
                    }
                    Last().append(strLine.substr(i, nStop - i));
                    i = nStop;
                    if (i == strLine.size()) {
                        break;
                    }
                    if (strLine[i] == '"') {
                        strReason = "a double quote inside an unquoted field";
                        return true;
                    }
                    NextField();
                    ++i;
                    break;
                }
                case kQuoted: {
                    const size_t nQuote = strLine.find('"', i);
                    const size_t nStop = nQuote == std::string_view::npos ? strLine.size() : nQuote;
                    Last().append(strLine.substr(i, nStop - i));
                    i = nStop;
                    if (nQuote != std::string_view::npos) {
                        m_eState = kQuoteInQuoted;
                        ++i;
                    }
                    break;
                }
                case kQuoteInQuoted: {
                    const char c = strLine[i];
                    if (c == '"') {
                        Last() += '"';
                        m_eState = kQuoted;
                    } else if (c == ',') {
                        NextField();
                    } else if (c == '\r' && i + 1 == strLine.size()) {
                        // The CR of the line end.
                    } else {
                        strReason = "text after the closing quote of a field";
                        return true;
                    }
                    ++i;
                    break;
                }
            }
        }
        // The line ended inside quotes, so its line feed, which the reader took off, is part of
        // the field and is put back.
        if (m_eState == kQuoted) {
            Last() += '\n';
            return false;
        }
        // The CR of a CR LF line end.
        if (m_eState == kUnquoted && !Last().empty() && Last().back() == '\r') {
            Last().pop_back();
        }
        return true;
    }

    bool InQuotes() const { return m_eState == kQuoted; }
    size_t FieldCount() const { return m_nFields; }
    // nIndex must be below FieldCount(); a larger one may reach a cleared buffer of an earlier
    // record or lie past the vector.
    std::string& Field(size_t nIndex) { return m_vecFields[nIndex]; }

    // Empties the record; the fields' buffers are kept for the next.
    void Reset() {
        for (size_t i = 0; i < m_nFields; ++i) {
            m_vecFields[i].clear();
        }
        m_nFields = 1;
        m_eState = kFieldStart;
    }

private:
    std::string& Last() { return m_vecFields[m_nFields - 1]; }

    void NextField() {
        // A buffer left from an earlier, longer record was cleared by Reset, so it serves as an
        // empty field again; the vector grows only when none is left.
        if (m_nFields == m_vecFields.size()) {
            m_vecFields.emplace_back();
        }
        ++m_nFields;
        m_eState = kFieldStart;
    }

    std::vector<std::string> m_vecFields{1};
    size_t m_nFields = 1;
    EState m_eState = kFieldStart;
};

// A first character that the details file neutralises with a quote.
bool StartsAsFormula(std::string_view strText) {
    return !strText.empty() && std::string_view("=+-@\t\r").find(strText[0]) != strText.npos;
}

// The details file writes a name or user that a spreadsheet would evaluate
// after a single quote.
std::string WithoutSpreadsheetQuote(std::string strText) {
    // '=1+2 becomes =1+2, while 'abc keeps its quote because a is no formula character.
    if (strText.size() > 1 && strText[0] == '\'' &&
        StartsAsFormula(std::string_view(strText).substr(1))) {
        strText.erase(0, 1);
    }
    return strText;
}

// The stamp is dropped: ParseHistoryTime serves only as a check before ParseSavedTime, which by
// itself would take ISO 8601 forms too.
bool ParseCsvTime(const std::string& strText, SSavedTime& time) {
    CTimeStamp stamp(0, 0, 0, 0, 0, 0, 0);
    if (!ParseHistoryTime(strText, stamp)) {
        return false;
    }
    return ParseSavedTime(strText, time);
}

// Fills row from the fields of one record; false with the reason.
bool RowOfFields(CCsvRecordParser& record, bool bDetails, SSavedRow& row, std::string& strReason) {
    const size_t nExpected = bDetails ? size_t{kColumnsWithDetails} : kPlainColumns;
    if (record.FieldCount() != nExpected) {
        strReason = std::to_string(record.FieldCount()) + " fields where the header has " +
                    std::to_string(nExpected);
        return false;
    }
    const auto fnField = [&record](size_t nIndex) -> std::string& { return record.Field(nIndex); };
    if (!ParseSavedId(fnField(kPid), row.dwPid)) {
        strReason = "the PID is not a number";
        return false;
    }
    // The fields are moved out, not copied, so a record can be turned into a row only once before
    // the parser's Reset.
    row.strName =
        bDetails ? WithoutSpreadsheetQuote(std::move(fnField(kName))) : std::move(fnField(kName));
    if (!ParseCsvTime(fnField(kStart), row.start)) {
        strReason = "the Start is not a time of the form yyyy/MM/dd HH:mm:ss";
        return false;
    }
    // An empty End leaves row.end unknown, which keeps ReadSavedCsv from queueing an end for the
    // row.
    if (!fnField(kEnd).empty() && !ParseCsvTime(fnField(kEnd), row.end)) {
        strReason = "the End is not a time of the form yyyy/MM/dd HH:mm:ss";
        return false;
    }
    if (!bDetails) {
        return true;
    }
    if (!fnField(kParent).empty()) {
        if (!ParseSavedId(fnField(kParent), row.dwParentId)) {
            strReason = "the Parent PID is not a number";
            return false;
        }
        row.bHasParent = true;
    }
    std::string strUser = WithoutSpreadsheetQuote(std::move(fnField(kUser)));
    if (!strUser.empty()) {
        row.bHasUser = true;
        // A user without a name is written as its id.
        if (!ParseSavedId(strUser, row.dwUserId)) {
            row.strUserName = std::move(strUser);
        }
    }
    if (!fnField(kCommandLine).empty()) {
        if (!ParseShellQuotedArgs(fnField(kCommandLine), row.strArgs, row.bArgsCut)) {
            strReason = "the command line has a quote that does not close";
            return false;
        }
        row.bHasArgs = true;
    }
    if (!ParseExitText(fnField(kExit), row.exit)) {
        strReason = "the Exit is neither \"exit N\" nor \"signal N\"";
        return false;
    }
    const std::string& strDuration = fnField(kDuration);
    if (!strDuration.empty()) {
        const bool bNegative = strDuration[0] == '-';
        uint64_t nValue = 0;
        // The sign is taken off first since ParseSavedNumber takes digits only; 15 digits reach at
        // most 999999999999999, which fits int64_t with either sign. A lone minus leaves no digits
        // and fails.
        if (!ParseSavedNumber(std::string_view(strDuration).substr(bNegative ? 1 : 0), nValue,
                              15)) {
            strReason = "the Duration is not a number of milliseconds";
            return false;
        }
        row.bHasDuration = true;
        row.nDurationMs = bNegative ? -static_cast<int64_t>(nValue) : static_cast<int64_t>(nValue);
    }
    return true;
}

// The rows that ended, waiting until the file reaches a row that started
// after them: the ends come in time order between the starts. Times to the
// second cannot order an end and a start of the same second: the end goes
// first.
struct SEndLater {
    // std::priority_queue keeps the greatest element on top, so ranking the later end as smaller
    // brings the earliest up: with ends at 10:00:05 and 10:00:03 the top is 10:00:03. Equal ends
    // come in the order of the rows' ids.
    bool operator()(const SSavedRow& a, const SSavedRow& b) const {
        const int64_t nA = a.end.LocalMs();
        const int64_t nB = b.end.LocalMs();
        return nA != nB ? nA > nB : a.nRowId > b.nRowId;
    }
};
using EndQueue = std::priority_queue<SSavedRow, std::vector<SSavedRow>, SEndLater>;

// False when the receiver ended the reading.
bool DeliverEndsBefore(EndQueue& queue, const SSavedTime* pStart, const SavedEventFn& fnEvent) {
    // A null pStart empties the queue. Otherwise an end equal to the start still goes out, and the
    // loop can stop at the first later one because the queue is ordered by end.
    while (!queue.empty() &&
           (pStart == nullptr || queue.top().end.LocalMs() <= pStart->LocalMs())) {
        if (!fnEvent(queue.top(), ESavedEvent::kEnded)) {
            return false;
        }
        queue.pop();
    }
    return true;
}

bool Fail(SSavedError& error, uint64_t nLine, std::string strReason) {
    error.nLine = nLine;
    error.strReason = std::move(strReason);
    return false;
}

}  // namespace

bool ReadSavedCsv(const std::string& strPath, const SavedEventFn& fnEvent, SSavedError& error) {
    error = SSavedError();
    error.strSource = strPath;
    CSavedLineReader reader;
    std::string strReason;
    if (!reader.Open(strPath, strReason)) {
        return Fail(error, 0, strReason);
    }
    EndQueue ends;
    CCsvRecordParser parser;
    bool bHeader = false;
    bool bDetails = false;
    uint64_t nRecordLine = 0;
    uint64_t nRowId = 0;
    bool bOk = true;
    for (;;) {
        std::string_view strLine;
        bool bEnded = false;
        const CSavedLineReader::EStatus eStatus = reader.Next(strLine, bEnded, strReason);
        if (eStatus == CSavedLineReader::kEnd) {
            if (parser.InQuotes()) {
                bOk = Fail(error, nRecordLine, "the file ends inside a quoted field");
            }
            break;
        }
        if (eStatus == CSavedLineReader::kTooLong) {
            bOk = Fail(
                error, reader.LineNumber(),
                "longer than " + std::to_string(CSavedLineReader::kMaxLineBytes >> 20) + " MiB");
            break;
        }
        if (eStatus == CSavedLineReader::kReadError) {
            bOk = Fail(error, reader.LineNumber(), "cannot be read: " + strReason);
            break;
        }
        // InQuotes() still tells how the previous line ended. Inside a quoted field an empty line
        // is text, and the record's first line stays the one that errors name.
        if (!parser.InQuotes()) {
            nRecordLine = reader.LineNumber();
            // Blank lines are no records.
            if (strLine.empty() || strLine == "\r") {
                continue;
            }
        }
        // A cut line is refused even when it would parse: exit 127 cut to exit 12 would otherwise
        // give a wrong status unnoticed.
        if (!bEnded) {
            bOk = Fail(error, nRecordLine, "the last line is cut (it has no line end)");
            break;
        }
        if (!parser.Take(strLine, strReason)) {
            continue;
        }
        // Take leaves strReason alone unless the quoting is broken, and any text found here counts
        // as a fault, so strReason has to be empty up to this point.
        if (!strReason.empty()) {
            bOk = Fail(error, nRecordLine, "broken quoting: " + strReason);
            break;
        }
        if (!bHeader) {
            std::string strColumns;
            for (size_t i = 0; i < parser.FieldCount(); ++i) {
                strColumns += (strColumns.empty() ? "" : ",") + parser.Field(i);
            }
            if (strColumns != HeaderLine(false) && strColumns != HeaderLine(true)) {
                bOk = Fail(error, nRecordLine,
                           "not a Trellow history: the columns are \"" + strColumns +
                               "\", expected \"" + HeaderLine(false) + "\" or \"" +
                               HeaderLine(true) + "\"");
                break;
            }
            bHeader = true;
            bDetails = strColumns == HeaderLine(true);
            parser.Reset();
            continue;
        }
        SSavedRow row;
        if (!RowOfFields(parser, bDetails, row, strReason)) {
            bOk = Fail(error, nRecordLine, strReason);
            break;
        }
        parser.Reset();
        row.nRowId = nRowId++;
        // Ends up to this start go out first: for rows from 10:00:00 to 10:00:05 and from 10:00:05
        // on, the first row's end precedes the second's start. A receiver that stops gets nothing
        // more, and that is no fault.
        if (!DeliverEndsBefore(ends, &row.start, fnEvent) || !fnEvent(row, ESavedEvent::kStarted)) {
            return true;
        }
        if (row.end.bKnown) {
            ends.push(std::move(row));
        }
    }
    // Reached with a file that is empty or has only blank lines; bOk is checked so that an earlier
    // fault is not overwritten.
    if (bOk && !bHeader) {
        bOk = Fail(error, 0, "empty: no header line");
    }
    // The rows read before a fault are kept whole, their ends included.
    DeliverEndsBefore(ends, nullptr, fnEvent);
    return bOk;
}
