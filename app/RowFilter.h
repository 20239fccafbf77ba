#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/HistoryDetails.h"
#include "util/ProcessDetails.h"

// The hidden columns of numbers, as bits: which of them a caller leaves to
// the filter (SFilterRow::nNumberColumns), which of them a term's text could
// be in (CRowFilter::STerm::nNumberColumns).
enum ENumberColumn : uint8_t {
    kNumberParent = 1,
    kNumberExit = 2,
    kNumberDuration = 4,
    kNumberStart = 8,
    kNumberEnd = 16
};
// The bit of a detail column (EDetailColumn) of numbers; 0 for the user and
// the command line, which are texts.
uint8_t NumberColumnOfDetail(int nDetailColumn);

// What a filter looks at in one history row, filled by the caller from its
// history. The views must live as long as the call to Matches.
struct SFilterRow {
    static constexpr int kMaxTexts = 12;

    uint32_t dwPid = 0;
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    bool bHasUser = false;
    uint32_t dwUserId = 0;
    std::string_view userName;  // empty when the id has no name
    std::string_view name;      // the Process column's bytes
    std::string_view machine;   // empty when the history names none
    bool bHasArgs = false;
    std::string_view args;  // each argument followed by a NUL
    bool bEnded = false;
    SExitStatus exit;
    // Start and End are known to the millisecond, in UTC.
    bool bHasTimes = false;
    int64_t nStartUtcMs = 0;
    int64_t nEndUtcMs = 0;
    // The same in local time, as the Start and End cells show them; the
    // Start cell is empty where bStartShown is false.
    bool bStartShown = false;
    int64_t nStartLocalMs = 0;
    int64_t nEndLocalMs = 0;
    // The texts that words without a field are looked for in: the columns
    // shown, then (from nShownTexts on) the hidden ones, which only any:
    // looks at.
    std::string_view aTexts[kMaxTexts];
    int nTexts = 0;
    int nShownTexts = 0;
    // The hidden columns of numbers that any: looks in besides aTexts
    // (ENumberColumn bits), left out of aTexts by the caller: the filter
    // writes such a column's text from the facts above, and only for a term
    // whose text could be in it, so most rows never have their times or
    // numbers written.
    uint8_t nNumberColumns = 0;

    void AddText(std::string_view text, bool bShown);
};

// Where a filter's text is wrong and why.
struct SFilterError {
    size_t nOffset = 0;  // in bytes from the start of the text
    std::string strMessage;

    // "at character 6: unknown field 'usr'", counting characters of UTF-8
    // from 1.
    std::string Describe(std::string_view strFilter) const;
};

// A filter of history rows as a person types it: terms separated by
// spaces, all of which a row must match.
//   word              the text in a shown column, ignoring ASCII case
//   "two words"       the same with spaces (\" and \\ within quotes)
//   any:TEXT          the text in any column, hidden ones included
//   pid:N ppid:N uid:N   the number; also >N >=N <N <=N =N
//   user:NAME         the user's name, or id, exactly (ignoring case)
//   exe:TEXT          the text in the program's name; exe:=NAME the whole
//                     name, or its last path component
//   args:TEXT         the text in the command line
//   machine:TEXT      the text in the machine's name (a history of several
//                     machines); machine:=NAME the whole name
//   exit:0 exit:3 exit:>1   an exit code; exit:sig any signal;
//                     exit:KILL, exit:SIGKILL, exit:sig9 that signal
//   dur:>2s           how long an ended process lived: ms, s, m, h, and
//                     sums such as 1m30s; a number alone is seconds
//   running           the process has not ended
//   -TERM             every row the term does not match
//   field:!VALUE      the field is known and does not match (exit:!0: a
//                     non-zero code or a signal)
// Parsed once per text; Matches allocates nothing.
class CRowFilter {
public:
    // False, with the first error, where the text is not a filter; filter
    // is then left as it was.
    static bool Parse(std::string_view strText, CRowFilter& filter, SFilterError& error);

    // No terms: every row matches.
    bool IsEmpty() const { return m_vecTerms.empty(); }
    bool Matches(const SFilterRow& row) const;
    const std::string& Text() const { return m_strText; }
    // Whether some term reads the rows' texts, the hidden ones too: the
    // caller may leave them out otherwise.
    bool UsesTexts() const { return m_bUsesTexts; }
    bool UsesHiddenTexts() const { return m_bUsesHiddenTexts; }

    enum EField : uint8_t {
        kFieldText,
        kFieldAny,
        kFieldPid,
        kFieldParent,
        kFieldUid,
        kFieldUser,
        kFieldExe,
        kFieldArgs,
        kFieldExit,
        kFieldDuration,
        kFieldRunning,
        kFieldMachine
    };
    enum ECompare : uint8_t { kEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

    // One term as parsed, for the tests and the parser.
    struct STerm {
        EField eField = kFieldText;
        bool bExcluded = false;  // -term
        bool bKnownNot = false;  // field:!value
        ECompare eCompare = kEqual;
        bool bExact = false;  // exe:=NAME, machine:=NAME
        // exit: a code (kCode), a signal (kSignal, nNumber 0 for any).
        SExitStatus::EKind eExitKind = SExitStatus::kUnknown;
        bool bNumber = false;  // user: the value is also an id
        int64_t nNumber = 0;
        std::string strText;  // ASCII letters in lower case
        // any: the columns of numbers whose texts could hold strText (an
        // id, "exit 3", "signal 9", "1.250 s", a time): none where it has
        // a character that such a text never holds.
        uint8_t nNumberColumns = 0;
    };
    const std::vector<STerm>& Terms() const { return m_vecTerms; }

private:
    bool MatchesTerm(const STerm& term, const SFilterRow& row) const;

    std::string m_strText;
    std::vector<STerm> m_vecTerms;
    bool m_bUsesTexts = false;
    bool m_bUsesHiddenTexts = false;
};

// Room for the texts a row's details show as numbers (parent, user id,
// exit, duration), written without allocating.
struct SFilterTextBuffer {
    char aParent[12];
    char aUser[12];
    char aExit[20];
    char aDuration[32];
    char aStart[20];
    char aEnd[20];
};

// Fills the typed facts of row from a history row's details.
void FillFilterFacts(const SRowDetails& details, SFilterRow& row);
// The text a detail column (EDetailColumn) shows for a row, for
// SFilterRow::aTexts: the command line as its arguments with spaces
// between them (the NULs read as spaces), the others as the list shows
// them; empty where unknown. Numbers are written into buffer.
std::string_view DetailFilterText(const SRowDetails& details, int nDetailColumn,
                                  SFilterTextBuffer& buffer);
// The Start or End column's text (yyyy/MM/dd HH:mm:ss) from the details'
// local time, written without the cost of a formatted print; empty where
// the cell is (the End of a running row, a Start not known).
std::string_view TimeFilterText(const SRowDetails& details, bool bEnd, SFilterTextBuffer& buffer);
