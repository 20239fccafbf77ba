/*
 * Checks the filter that picks history rows by a typed text. A text is first parsed into terms,
 * which the tests read back in a short written form or, when it is wrong, as an error with its
 * place. The terms are then matched against rows filled from a small fixed table or from a few
 * thousand generated ones, and a row has to meet all of them. A row gives the filter facts such as
 * the parent and the exit status, and cell texts marked as shown or hidden; number columns can
 * also be left for the filter to write itself. The last tests hold these two ways of finding a
 * number against each other and check the texts of the single details.
 */
#include "app/RowFilter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "util/HistoryTime.h"

namespace {

using VS = std::vector<std::string>;

// The names are those typed before the colon, except "text", which stands for a word typed without
// a field. The switch has no default, so a compiler that warns about unhandled enumerators can
// point out a new field here.
const char* FieldName(CRowFilter::EField eField) {
    switch (eField) {
        case CRowFilter::kFieldText:
            return "text";
        case CRowFilter::kFieldAny:
            return "any";
        case CRowFilter::kFieldPid:
            return "pid";
        case CRowFilter::kFieldParent:
            return "ppid";
        case CRowFilter::kFieldUid:
            return "uid";
        case CRowFilter::kFieldUser:
            return "user";
        case CRowFilter::kFieldExe:
            return "exe";
        case CRowFilter::kFieldArgs:
            return "args";
        case CRowFilter::kFieldExit:
            return "exit";
        case CRowFilter::kFieldDuration:
            return "dur";
        case CRowFilter::kFieldRunning:
            return "running";
        case CRowFilter::kFieldMachine:
            return "machine";
    }
    return "?";
}

const char* CompareText(CRowFilter::ECompare eCompare) {
    switch (eCompare) {
        case CRowFilter::kEqual:
            return "=";
        case CRowFilter::kLess:
            return "<";
        case CRowFilter::kLessEqual:
            return "<=";
        case CRowFilter::kGreater:
            return ">";
        case CRowFilter::kGreaterEqual:
            return ">=";
    }
    return "?";
}

// A term as a short text: [-]field[!] then what it compares.
std::string TermText(const CRowFilter::STerm& term) {
    // The two negations are kept apart because they match different rows: "-" takes whatever the
    // term does not match, while "!" also asks that the value is known.
    std::string strText = term.bExcluded ? "-" : "";
    strText += FieldName(term.eField);
    strText += term.bKnownNot ? "!" : "";
    switch (term.eField) {
        case CRowFilter::kFieldRunning:
            break;
        case CRowFilter::kFieldPid:
        case CRowFilter::kFieldParent:
        case CRowFilter::kFieldUid:
        case CRowFilter::kFieldDuration:
            // The number is written in the unit the filter keeps, so a duration appears in
            // milliseconds: dur:>2s gives "dur > 2000".
            strText +=
                std::string(" ") + CompareText(term.eCompare) + " " + std::to_string(term.nNumber);
            break;
        case CRowFilter::kFieldExit:
            // A signal is written without a comparison. Number 0 stands for any signal, as
            // "exit:sig" gives "exit signal 0" while "exit:sig9" gives "exit signal 9".
            strText += term.eExitKind == SExitStatus::kSignal
                           ? " signal " + std::to_string(term.nNumber)
                           : std::string(" code ") + CompareText(term.eCompare) + " " +
                                 std::to_string(term.nNumber);
            break;
        default:
            // "==" marks a term that has to equal the whole text, "~" one that does not ask for
            // this by its flag. The brackets make spaces at either end of the text visible.
            strText += (term.bExact ? " == [" : " ~ [") + term.strText + "]";
            break;
    }
    return strText;
}

// Joins the terms in the order typed, so a table entry also fixes their order and their number; a
// text without terms gives an empty string.
std::string TermsText(const CRowFilter& filter) {
    std::string strText;
    for (const CRowFilter::STerm& term : filter.Terms()) {
        strText += (strText.empty() ? "" : "; ") + TermText(term);
    }
    return strText;
}

TEST(RowFilterTest, ParsesTermsQuotesAndOperators) {
    struct SCase {
        const char* pszText;
        const char* pszTerms;
    };
    // Words are kept in lower case, which is what lets a match ignore case. A time without a unit
    // counts in seconds, so dur:2 becomes 2000 and dur:0.25 becomes 250, and units add up:
    // 1h2m3s4ms is 3600000 + 120000 + 3000 + 4 = 3723004. Quotes take the special meaning from
    // what they hold, be it an operator, a leading minus or the word running. user:=ann gives the
    // same term as user:ann.
    const SCase kCases[] = {
        {"", ""},
        {"   ", ""},
        {"python", "text ~ [python]"},
        {"PyThon", "text ~ [python]"},
        {"  pid:42 \t -exe:bash ", "pid = 42; -exe ~ [bash]"},
        {"user:ann", "user ~ [ann]"},
        {"USER:Ann", "user ~ [ann]"},
        {"user:=ann", "user ~ [ann]"},
        {"user:!root", "user! ~ [root]"},
        {"exe:\"my app\"", "exe ~ [my app]"},
        {"exe:=bash", "exe == [bash]"},
        {"exe:\"=bash\"", "exe ~ [=bash]"},  // a quoted operator is text
        {"exe:!python", "exe! ~ [python]"},
        {"args:\"-m http\"", "args ~ [-m http]"},
        {"any:python", "any ~ [python]"},
        {"\"two words\"", "text ~ [two words]"},
        {"\"say \\\"hi\\\" \\\\ ok\"", "text ~ [say \"hi\" \\ ok]"},
        {"a\"b c\"d", "text ~ [ab cd]"},
        {"-\"-v\"", "-text ~ [-v]"},
        {"C:\\Windows", "text ~ [c:\\windows]"},  // a drive, not a field
        {"10:30", "text ~ [10:30]"},
        {"pid:4242", "pid = 4242"},
        {"machine:Web", "machine ~ [web]"},
        {"machine:=web-1", "machine == [web-1]"},
        {"pid:>1000", "pid > 1000"},
        {"pid:>=1000", "pid >= 1000"},
        {"pid:<10", "pid < 10"},
        {"pid:<=10", "pid <= 10"},
        {"pid:=10", "pid = 10"},
        {"ppid:1", "ppid = 1"},
        {"ppid:!1", "ppid! = 1"},
        {"uid:<=999", "uid <= 999"},
        {"exit:0", "exit code = 0"},
        {"exit:!0", "exit! code = 0"},
        {"exit:>=2", "exit code >= 2"},
        {"exit:-1", "exit code = -1"},
        {"exit:sig", "exit signal 0"},
        {"exit:signal", "exit signal 0"},
        {"exit:SIGTERM", "exit signal 15"},
        {"exit:term", "exit signal 15"},
        {"exit:Kill", "exit signal 9"},
        {"exit:sig9", "exit signal 9"},
        {"exit:!segv", "exit! signal 11"},
        {"dur:>2s", "dur > 2000"},
        {"dur:<500ms", "dur < 500"},
        {"dur:1m30s", "dur = 90000"},
        {"dur:>=1.5h", "dur >= 5400000"},
        {"dur:2", "dur = 2000"},
        {"dur:0.25", "dur = 250"},
        {"dur:1h2m3s4ms", "dur = 3723004"},
        {"running", "running"},
        {"-Running", "-running"},
        {"\"running\"", "text ~ [running]"},
        {"user:ann -running exit:!0", "user ~ [ann]; -running; exit! code = 0"},
    };
    for (const SCase& c : kCases) {
        CRowFilter filter;
        SFilterError error;
        ASSERT_TRUE(CRowFilter::Parse(c.pszText, filter, error))
            << c.pszText << ": " << error.Describe(c.pszText);
        EXPECT_EQ(TermsText(filter), c.pszTerms) << c.pszText;
        // The filter gives back the text just as typed, with its case and spaces, although the
        // terms hold it in lower case.
        EXPECT_EQ(filter.Text(), c.pszText);
    }
}

TEST(RowFilterTest, TellsEachErrorWithItsPlace) {
    struct SCase {
        const char* pszText;
        size_t nOffset;
        const char* pszMessagePart;
    };
    // Offsets count from 0 at the start of the text. An unknown field is marked where its term
    // begins, a bad value right after the colon with its operator included: in "dur:>2x" that is
    // 4, the place of the ">". A missing value is marked there too, which for "pid:" is the end of
    // the text. An open quote is marked at the quote itself, and an escaped quote does not close
    // it.
    const SCase kCases[] = {
        {"usr:ann", 0, "unknown field 'usr'"},
        {"pid:42 usr:ann", 7, "unknown field 'usr'"},
        {"http://example", 0, "unknown field 'http'"},
        {"pid:abc", 4, "pid: expected a number"},
        {"pid:-1", 4, "pid: expected a number"},
        {"pid:1234567890123", 4, "pid: expected a number"},
        {"ppid:1x", 5, "ppid: expected a number"},
        {"pid:", 4, "pid: needs a value"},
        {"pid:>", 4, "pid: needs a value"},
        {"user: ann", 5, "user: needs a value"},
        {"user:\"ann", 5, "the quote is not closed"},
        {"ok \"abc", 3, "the quote is not closed"},
        {"\"a\\\"", 0, "the quote is not closed"},
        {"-", 0, "nothing to exclude"},
        {"a - b", 2, "nothing to exclude"},
        {"\"\"", 0, "nothing to find"},
        {"dur:>2x", 4, "dur: expected a time"},
        {"dur:2s3", 4, "dur: expected a time"},
        {"dur:s", 4, "dur: expected a time"},
        {"dur:>9999999999999h", 4, "dur: expected a time"},
        {"exit:foo", 5, "exit: expected a code"},
        {"exit:sig0", 5, "exit: expected a code"},
        {"exit:>sig", 5, "exit: expected a code"},
        {"exe:>a", 4, "exe: compares with = only"},
        {"machine:<a", 8, "machine: compares with = only"},
        {"args:<x", 5, "args: compares no values"},
        {"user:>1", 5, "user: compares no values"},
        {"any:!x", 4, "any: takes no '!'"},
        {"running:yes", 0, "running takes no value"},
    };
    for (const SCase& c : kCases) {
        CRowFilter filter;
        SFilterError error;
        // A valid text is parsed first so that the filter holds something the failing parse could
        // spoil; the last check of the loop relies on it.
        ASSERT_TRUE(CRowFilter::Parse("pid:1", filter, error));
        EXPECT_FALSE(CRowFilter::Parse(c.pszText, filter, error)) << c.pszText;
        EXPECT_EQ(error.nOffset, c.nOffset) << c.pszText;
        EXPECT_NE(error.strMessage.find(c.pszMessagePart), std::string::npos)
            << c.pszText << ": " << error.strMessage;
        // A wrong text leaves the filter as it was.
        EXPECT_EQ(filter.Text(), "pid:1") << c.pszText;
    }
}

TEST(RowFilterTest, CountsThePlaceOfAnErrorInCharacters) {
    SFilterError error;
    CRowFilter filter;
    // The accented letter takes two bytes, so the bad term starts at byte 5 (quote, two bytes,
    // quote, space) but is the fifth character. nOffset counts bytes from 0, and Describe turns it
    // into characters counted from 1, for which it needs the same text again.
    const std::string strText = "\"\xC3\xA9\" usr:x";  // "é" usr:x
    ASSERT_FALSE(CRowFilter::Parse(strText, filter, error));
    EXPECT_EQ(error.nOffset, 5U);
    EXPECT_EQ(error.Describe(strText), "at character 5: " + error.strMessage);
    // The first place is told as character 1, not 0.
    error.nOffset = 0;
    EXPECT_EQ(error.Describe(strText).rfind("at character 1: ", 0), 0U);
}

// A row as the history keeps it, and its texts as the list shows them.
struct SFixtureRow {
    const char* pszPid;
    const char* pszName;
    // Both time texts are written by hand and not made from the details, so a test of the shown
    // columns and one of the details' times expect different hours: row 300 shows 10:00:03, while
    // its details give 01:00:03.
    const char* pszStart;
    const char* pszEnd;
    SRowDetails details;
};

// Builds the details from plain values in which a negative parent, user or end means not known or
// not ended, a null user name means that only the number is known, and empty arguments mean none
// were read. Both times are given in UTC.
SRowDetails Details(int nParent, int nUid, const char* pszUser, std::string_view args,
                    int64_t nStartMs, int64_t nEndMs, SExitStatus::EKind eExit, int nExit) {
    SRowDetails details;
    details.bHasParent = nParent >= 0;
    details.dwParentId = nParent >= 0 ? static_cast<uint32_t>(nParent) : 0;
    details.bHasUser = nUid >= 0;
    details.dwUserId = nUid >= 0 ? static_cast<uint32_t>(nUid) : 0;
    details.strUserName = pszUser != nullptr ? pszUser : "";
    details.bHasArgs = !args.empty();
    // The arguments are separated by NUL bytes. Assigning from a string_view copies by length, so
    // they all arrive; a plain C string would end at the first one.
    details.strArgs = args;
    // An hour east of UTC: durations are taken in UTC all the same.
    details.nStartOffsetMs = 3600000;
    // The offset goes into the start and the end alike and so cancels out in the duration: row 100
    // keeps its 5000 ms.
    details.nStartMs = nStartMs + details.nStartOffsetMs;
    details.bEnded = nEndMs >= 0;
    details.nEndMs = nEndMs >= 0 ? nEndMs + details.nStartOffsetMs : 0;
    details.exit.eKind = eExit;
    details.exit.nValue = nExit;
    return details;
}

constexpr int64_t kT0 = 1797552000000;  // 2026/12/18 00:00:00 UTC
using namespace std::string_view_literals;

// The tests rely on the order of these rows: Matching returns the PIDs in it, and the test of the
// details' texts picks rows by index, so a new row belongs at the end. Row 4242 still runs, row 5
// has no parent, user, arguments or exit status, and row 6000 has a user number without a name.
const std::vector<SFixtureRow>& FixtureRows() {
    // The sv suffix keeps the NUL bytes within the arguments. An argument that began with a digit
    // from 0 to 7 could not follow \0 directly, as the digit would be read as part of the escape.
    static const std::vector<SFixtureRow> s_vecRows = {
        {"100", "/usr/bin/bash", "2026/12/18 10:00:00", "2026/12/18 10:00:05",
         Details(1, 1000, "ann", "bash\0-c\0python3 x.py\0"sv, kT0, kT0 + 5000, SExitStatus::kCode,
                 0)},
        {"4242", "/usr/bin/python3.11", "2026/12/18 10:00:01", "",
         Details(100, 1000, "ann", "python3\0-m\0http.server\0"sv, kT0 + 1000, -1,
                 SExitStatus::kUnknown, 0)},
        {"200", "/usr/bin/env", "2026/12/18 10:00:02", "2026/12/18 10:00:02",
         Details(100, 0, "root", "env\0python3\0"sv, kT0 + 2000, kT0 + 2250, SExitStatus::kCode,
                 1)},
        {"300", "/opt/My App/app", "2026/12/18 10:00:03", "2026/12/18 12:00:03",
         Details(1, 1001, "bob", "app\0--flag\0"sv, kT0 + 3000, kT0 + 3000 + 7200000,
                 SExitStatus::kSignal, 9)},
        {"5", "kworker/0:1", "2026/12/18 10:00:04", "2026/12/18 10:00:05",
         Details(-1, -1, nullptr, ""sv, kT0 + 4000, kT0 + 5000, SExitStatus::kUnknown, 0)},
        {"6000", "/tmp/crash", "2026/12/18 10:00:05", "2026/12/18 10:00:07",
         Details(4242, 1000, nullptr, "crash\0"sv, kT0 + 5000, kT0 + 7000, SExitStatus::kSignal,
                 11)},
    };
    return s_vecRows;
}

// Fills a row as the desktop's list does with its four columns shown and
// its details hidden.
void FillRow(const SFixtureRow& fixture, SFilterRow& row, SFilterTextBuffer& buffer) {
    // Starts from an empty row, so that no text or fact of an earlier filling stays behind.
    row = SFilterRow();
    row.dwPid = static_cast<uint32_t>(std::stoul(fixture.pszPid));
    row.name = fixture.pszName;
    // Gives the row the facts that terms such as ppid:, exit: and dur: compare; the texts added
    // below serve plain words and any:.
    FillFilterFacts(fixture.details, row);
    // The second argument tells whether the column is shown. A plain word looks only at shown
    // texts, so "root" finds nothing here while any:root finds row 200 by its hidden user column.
    row.AddText(fixture.pszPid, true);
    row.AddText(fixture.pszName, true);
    row.AddText(fixture.pszStart, true);
    row.AddText(fixture.pszEnd, true);
    for (int nDetail = 0; nDetail < kDetailColumnCount; ++nDetail) {
        row.AddText(DetailFilterText(fixture.details, nDetail, buffer), false);
    }
}

// Returns the PIDs of the fixture rows that the filter takes. A failed parse is reported with
// EXPECT_TRUE, since the ASSERT macros return without a value and cannot be used in a function
// that returns one.
VS Matching(const std::string& strFilter) {
    CRowFilter filter;
    SFilterError error;
    EXPECT_TRUE(CRowFilter::Parse(strFilter, filter, error))
        << strFilter << ": " << error.Describe(strFilter);
    VS vecPids;
    for (const SFixtureRow& fixture : FixtureRows()) {
        SFilterRow row;
        // The buffer is declared beside the row, so it is still there when the filter reads the
        // row's texts.
        SFilterTextBuffer buffer;
        FillRow(fixture, row, buffer);
        if (filter.Matches(row)) {
            vecPids.push_back(fixture.pszPid);
        }
    }
    return vecPids;
}

// The pairs of "!" and "-" show how unknown values are treated. exit:!0 takes rows 200, 300 and
// 6000, whose exit status is known and is not code 0; -exit:0 also takes 4242, which still runs,
// and 5, whose status is unknown.
TEST(RowFilterTest, MatchesEachFieldNegationAndAllTermsTogether) {
    struct SCase {
        const char* pszText;
        VS vecPids;
    };
    const VS kAll = {"100", "4242", "200", "300", "5", "6000"};
    // user: compares the whole name or the number, so "an" finds nobody and 1000 also finds the
    // unnamed user of row 6000. exe:= accepts either the last part of the path or all of it, as
    // "app" and "/usr/bin/ENV" show. A comparison of exit codes leaves signals out: exit:>0 finds
    // row 200 but not 300, which ended by signal 9. Durations are compared to the millisecond, so
    // row 6000 with exactly 2000 ms meets dur:>=2s but not dur:>2s, and a running row has none to
    // compare.
    const SCase kCases[] = {
        {"", kAll},
        // Words: the shown columns only, any: the hidden ones too.
        {"python", {"4242"}},
        {"PYTHON", {"4242"}},
        {"any:python", {"100", "4242", "200"}},
        {"any:\"-c python3\"", {"100"}},  // the arguments read with spaces
        {"any:\"signal 9\"", {"300"}},
        {"any:\"5.000 s\"", {"100"}},
        {"any:root", {"200"}},
        {"\"10:00:01\"", {"4242"}},
        {"12:00", {"300"}},
        {"root", {}},
        {"/usr/bin/ bash", {"100"}},
        // Fields.
        {"pid:4242", {"4242"}},
        {"pid:>=4242", {"4242", "6000"}},
        {"pid:>4242", {"6000"}},
        {"pid:<100", {"5"}},
        {"pid:<=100", {"100", "5"}},
        {"pid:=100", {"100"}},
        {"ppid:1", {"100", "300"}},
        {"ppid:!1", {"4242", "200", "6000"}},
        {"-ppid:1", {"4242", "200", "5", "6000"}},
        {"uid:>=1000", {"100", "4242", "300", "6000"}},
        {"uid:<1000", {"200"}},
        {"user:ann", {"100", "4242"}},
        {"user:ANN", {"100", "4242"}},
        {"user:an", {}},
        {"user:1000", {"100", "4242", "6000"}},
        {"user:!ann", {"200", "300", "6000"}},
        {"-user:ann", {"200", "300", "5", "6000"}},
        {"exe:python", {"4242"}},
        {"exe:\"my app\"", {"300"}},
        {"exe:=app", {"300"}},
        {"exe:=/usr/bin/ENV", {"200"}},
        {"exe:=pyth", {}},
        {"args:\"-m http\"", {"4242"}},
        {"args:python", {"100", "4242", "200"}},
        {"args:!python", {"300", "6000"}},
        {"exit:0", {"100"}},
        {"exit:!0", {"200", "300", "6000"}},
        {"-exit:0", {"4242", "200", "300", "5", "6000"}},
        {"exit:1", {"200"}},
        {"exit:>0", {"200"}},
        {"exit:9", {}},
        {"exit:sig", {"300", "6000"}},
        {"exit:KILL", {"300"}},
        {"exit:sigsegv", {"6000"}},
        {"exit:!kill", {"100", "200", "6000"}},
        {"dur:>2s", {"100", "300"}},
        {"dur:>=2s", {"100", "300", "6000"}},
        {"dur:<1s", {"200"}},
        {"dur:250ms", {"200"}},
        {"dur:<=0.25", {"200"}},
        {"dur:>1h30m", {"300"}},
        {"dur:2h", {"300"}},
        {"dur:>=1m", {"300"}},
        {"running", {"4242"}},
        {"-running", {"100", "200", "300", "5", "6000"}},
        {"\"running\"", {}},
        // Together.
        {"user:ann -running", {"100"}},
        {"any:python -exe:python", {"100", "200"}},
        {"exit:!0 user:root", {"200"}},
        {"-exe:kworker -exe:env", {"100", "4242", "300", "6000"}},
        {"exit:sig dur:<1m", {"6000"}},
    };
    for (const SCase& c : kCases) {
        EXPECT_EQ(Matching(c.pszText), c.vecPids) << c.pszText;
    }
}

TEST(RowFilterTest, MatchesTheMachineByPartOrWholeName) {
    // The empty name stands for a row whose machine is not known.
    const char* const kMachines[] = {"web-1.example", "WEB-2", "db", ""};
    struct SCase {
        const char* pszText;
        VS vecMachines;
    };
    // As with the other fields, "!" asks for a known machine and "-" does not: machine:!db passes
    // over the empty name that -machine:db accepts. Part of a name is enough without "=", so web
    // finds both web machines and =web finds none.
    const SCase kCases[] = {
        {"machine:web", {"web-1.example", "WEB-2"}},
        {"machine:=web-2", {"WEB-2"}},
        {"machine:=web", {}},
        {"machine:!db", {"web-1.example", "WEB-2"}},
        // A row without a machine is not known to be on another one.
        {"-machine:db", {"web-1.example", "WEB-2", ""}},
        {"machine:.example pid:7", {"web-1.example"}},
    };
    for (const SCase& c : kCases) {
        CRowFilter filter;
        SFilterError error;
        ASSERT_TRUE(CRowFilter::Parse(c.pszText, filter, error)) << c.pszText;
        VS vecMatched;
        for (const char* pszMachine : kMachines) {
            SFilterRow row;
            // The last case also asks for pid:7, which each row here has, so the machine alone
            // decides.
            row.dwPid = 7;
            row.machine = pszMachine;
            if (filter.Matches(row)) {
                vecMatched.push_back(pszMachine);
            }
        }
        EXPECT_EQ(vecMatched, c.vecMachines) << c.pszText;
    }
}

// Checks what a filter says about the texts it will look at, so that a caller can know before
// filling a row which ones are needed. Terms on a field such as exe: or pid: read the row's facts
// and ask for no texts at all.
TEST(RowFilterTest, TellsWhichTextsItReads) {
    struct SCase {
        const char* pszText;
        bool bTexts;
        bool bHidden;
        // A column counts when its written form could hold the text. A slash appears only in
        // times, "signal" only in the exit column, and a space in exits, durations and times but
        // not in a parent's number.
        unsigned nNumberColumns;  // of all terms together
    };
    const unsigned kTimes = kNumberStart | kNumberEnd;
    const unsigned kAllNumbers = kNumberParent | kNumberExit | kNumberDuration | kTimes;
    // Only any: asks for hidden texts and number columns. In "-any:1 12:00" the set comes from the
    // first term alone; the plain word adds nothing, although it looks like a time.
    const SCase kCases[] = {
        {"", false, false, 0},
        {"pid:1 running", false, false, 0},
        {"-word", true, false, 0},
        {"4242", true, false, 0},
        {"any:q", true, true, 0},
        {"any:python", true, true, 0},
        {"any:42", true, true, kAllNumbers},
        {"any:2026/12/18", true, true, kTimes},
        {"any:\"10:00:01\"", true, true, kTimes},
        {"any:\"SIGNAL 9\"", true, true, kNumberExit},
        {"any:\"1.250 s\"", true, true, kNumberDuration},
        {"any:-1", true, true, kNumberExit | kNumberDuration},
        {"any:\" \"", true, true, kNumberExit | kNumberDuration | kTimes},
        {"any:exit any:y", true, true, kNumberExit},
        {"-any:1 12:00", true, true, kAllNumbers},
        {"exe:x args:y", false, false, 0},
    };
    for (const SCase& c : kCases) {
        CRowFilter filter;
        SFilterError error;
        ASSERT_TRUE(CRowFilter::Parse(c.pszText, filter, error)) << c.pszText;
        EXPECT_EQ(filter.UsesTexts(), c.bTexts) << c.pszText;
        EXPECT_EQ(filter.UsesHiddenTexts(), c.bHidden) << c.pszText;
        unsigned nNumberColumns = 0;
        for (const CRowFilter::STerm& term : filter.Terms()) {
            // The sets of the terms are joined, as a column has to be there if one term or more
            // could find its text in it.
            nNumberColumns |= term.nNumberColumns;
        }
        EXPECT_EQ(nNumberColumns, c.nNumberColumns) << c.pszText;
    }
}

// Rows of every kind of number a hidden column shows: times over many days
// and years (midnight, the first second of 1970, days that come back after
// others), durations from none to days (a clock set back: none), exit
// codes and signals, parents known or not, a Start not known, running rows.
std::vector<SRowDetails> NumberRows() {
    std::vector<SRowDetails> vecRows;
    // A fixed seed makes the rows the same in each run, so a failure can be repeated. Which texts
    // are found depends on the numbers drawn: a draw added or removed below changes all rows after
    // it and can upset the found and not found halves of the next test.
    uint64_t nSeed = 42;
    const auto next = [&nSeed](uint64_t nBound) {
        // The multiplication is meant to overflow; unsigned arithmetic wraps modulo 2^64. The
        // result is taken from the high bits because the low bits of such a generator repeat after
        // few steps. It lies between 0 and nBound - 1, so nBound must not be 0.
        nSeed = nSeed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (nSeed >> 33) % nBound;
    };
    const int64_t kStarts[] = {-5000000000,
                               0,
                               999,
                               86399999,
                               86400000,
                               kT0,
                               kT0 + 35999000,
                               kT0 - 1,
                               LocalTimeMs(CTimeStamp(2000, 2, 29, 23, 59, 59, 999)),
                               LocalTimeMs(CTimeStamp(2038, 1, 19, 3, 14, 7, 0))};
    // The last value ends a row three seconds before it starts. 90061001 is one day, one hour, one
    // minute, one second and one millisecond, so each unit counts in it.
    const int64_t kDurations[] = {0, 1, 250, 999, 1000, 5000, 59999, 7200000, 90061001, -3000};
    for (int i = 0; i < 3000; ++i) {
        SRowDetails details;
        details.bHasParent = next(4) != 0;
        // An id is set even where bHasParent is false, so code that ignored the flag would find a
        // number that the cell does not show. One id in five is drawn from a range of five
        // million, the others stay below 300 and come back often.
        details.dwParentId = static_cast<uint32_t>(next(5) == 0 ? next(5000000) : next(300));
        details.nStartOffsetMs = next(3) == 0 ? -18000000 : 3600000;
        const int64_t nBase = kStarts[next(std::size(kStarts))];
        // Mostly in the order recorded, now and then another day.
        details.nStartMs = nBase + static_cast<int64_t>(next(3) == 0 ? next(400) * 86400000 : 0) +
                           static_cast<int64_t>(next(86400000));
        // The start time stays set when it is marked as not known, so that a filter reading it
        // without the flag would differ from the empty cell.
        details.bStartKnown = next(10) != 0;
        details.bEnded = next(5) != 0;
        if (details.bEnded) {
            details.nEndMs = details.nStartMs + kDurations[next(std::size(kDurations))];
            // About one ended row in twenty has its local offset moved by an hour while it ran.
            // The hour goes into the end time as well: a row that ran 5000 ms then ends 3605000 ms
            // after its start in local time.
            details.nOffsetShiftMs = next(20) == 0 ? 3600000 : 0;
            details.nEndMs += details.nOffsetShiftMs;
            // Of six draws one gives an unknown status, three a code and two a signal.
            const uint64_t nExit = next(6);
            details.exit.eKind = nExit == 0   ? SExitStatus::kUnknown
                                 : nExit <= 3 ? SExitStatus::kCode
                                              : SExitStatus::kSignal;
            // The value is drawn whatever the kind, so a row of unknown status can carry a number
            // that must not be found. -1 makes the cell text hold a minus sign, which the texts
            // "-1" and "-" look for.
            const int kValues[] = {0, 1, 2, 9, 11, 15, 127, 255, -1};
            details.exit.nValue = kValues[next(std::size(kValues))];
        }
        vecRows.push_back(details);
    }
    return vecRows;
}

// any: finds a text in the hidden columns of numbers just as in their
// texts written out as the cells show them, whichever the text: the
// filter's own writing of those columns, and its choice of the columns a
// text could be in, agree with the list's cells.
TEST(RowFilterTest, FindsNumbersAsInTheCellsTexts) {
    // Texts found in some of the rows, then texts found in none.
    const char* const kNeedles[] = {
        "1", "0", "9", "00", "-1", "exit", "EXIT 1", "exit 0", "t 1", "xit 25", "signal",
        "Signal 9", "al 1", "l 15", "exit 2", "1 ", " ", "s", "0 s", ".2", "0.250 s", "5.000",
        "1.0", "7200.000 s", ".", "2026", "2026/12", "12/18", "/1", "1970/01/01 00:00:00",
        "2038/01/19", " 10:", "10:00", ":00:0", ":", "/", "42", "299", "e", "x", "-",
        // Found nowhere.
        "python", "2000/02/29 23", "exit 1 ", "1-", "a 1", "9:99"};
    // The first 41 texts, up to "-", have to be found in at least one row, and those from "python"
    // on in none. A text added to the first group needs this number raised with it.
    const size_t kFound = 41;
    const std::vector<SRowDetails> vecRows = NumberRows();
    for (size_t nNeedle = 0; nNeedle < std::size(kNeedles); ++nNeedle) {
        const char* const pszNeedle = kNeedles[nNeedle];
        // The quotes keep spaces at the ends and a leading minus as part of the text. None of the
        // texts holds a quote or a backslash, so nothing has to be escaped.
        const std::string strFilter = std::string("any:\"") + pszNeedle + "\"";
        CRowFilter filter;
        SFilterError error;
        ASSERT_TRUE(CRowFilter::Parse(strFilter, filter, error)) << strFilter;
        int nMatched = 0;
        for (size_t i = 0; i < vecRows.size(); ++i) {
            const SRowDetails& details = vecRows[i];
            // The texts written out, as the list shows them.
            std::vector<std::string> vecCells;
            // One buffer serves both times, so the start is copied into a string before the end is
            // written over it.
            HistoryTimeBuffer time;
            vecCells.push_back(details.bStartKnown
                                   ? std::string(FormatHistoryTime(details.nStartMs, time))
                                   : std::string());
            vecCells.push_back(details.bEnded ? std::string(FormatHistoryTime(details.nEndMs, time))
                                              : "");
            // Together with the two times these are the five number columns the filter can write
            // itself. The rows have no user and no arguments, so those columns are not needed.
            for (const int nDetail : {kDetailParent, kDetailExit, kDetailDuration}) {
                vecCells.push_back(DetailCellText(details, nDetail));
            }
            // The row in which the caller has written all the cells; it says what the right answer
            // is.
            SFilterRow written;
            FillFilterFacts(details, written);
            written.AddText("7", true);
            for (const std::string& strCell : vecCells) {
                written.AddText(strCell, false);
            }
            // The numbers left to the filter.
            SFilterRow left;
            FillFilterFacts(details, left);
            left.AddText("7", true);
            // Names the columns without giving their texts, which leaves the filter to write them
            // from the facts. The result has to be the same as for the written row.
            left.nNumberColumns =
                kNumberParent | kNumberExit | kNumberDuration | kNumberStart | kNumberEnd;
            const bool bMatched = filter.Matches(written);
            // Stops at the first difference, as one wrong column could otherwise be reported for
            // thousands of rows.
            ASSERT_EQ(filter.Matches(left), bMatched)
                << strFilter << " in row " << i << ": " << vecCells[0] << " | " << vecCells[1]
                << " | " << vecCells[2] << " | " << vecCells[3] << " | " << vecCells[4];
            nMatched += bMatched ? 1 : 0;
            // A column the caller writes itself is not looked at twice,
            // nor one it does not have at all.
            SFilterRow none;
            // This row has the facts but neither writes nor names the number columns, so its only
            // text is "7". None of the texts looked for is "7", so a match here would mean that
            // the filter read a column it was not given.
            FillFilterFacts(details, none);
            none.AddText("7", true);
            EXPECT_EQ(filter.Matches(none), std::string_view(pszNeedle) == "7");
        }
        EXPECT_EQ(nMatched > 0, nNeedle < kFound) << strFilter << ": " << nMatched;
    }
}

TEST(RowFilterTest, ShowsTheDetailsAsTheListDoes) {
    // The buffer is used again by each call, which is fine here because a text is compared before
    // the next one is made.
    SFilterTextBuffer buffer;
    const SRowDetails& bash = FixtureRows()[0].details;
    const SRowDetails& crash = FixtureRows()[5].details;
    EXPECT_EQ(DetailFilterText(bash, kDetailParent, buffer), "1");
    EXPECT_EQ(DetailFilterText(bash, kDetailUser, buffer), "ann");
    // Without a name the user's number is shown instead.
    EXPECT_EQ(DetailFilterText(crash, kDetailUser, buffer), "1000");
    // The arguments come with their NUL bytes and the last one's end, not yet with the spaces that
    // any: matches them by.
    EXPECT_EQ(DetailFilterText(bash, kDetailCommandLine, buffer), "bash\0-c\0python3 x.py\0"sv);
    EXPECT_EQ(DetailFilterText(bash, kDetailExit, buffer), "exit 0");
    EXPECT_EQ(DetailFilterText(crash, kDetailExit, buffer), "signal 11");
    EXPECT_EQ(DetailFilterText(bash, kDetailDuration, buffer), "5.000 s");
    EXPECT_EQ(DetailFilterText(FixtureRows()[2].details, kDetailDuration, buffer), "0.250 s");
    const SRowDetails& unknown = FixtureRows()[4].details;
    // The duration is not in this list: row 5 has a start and an end, and so a duration, although
    // all else about it is unknown.
    for (const int nDetail : {kDetailParent, kDetailUser, kDetailCommandLine, kDetailExit}) {
        EXPECT_EQ(DetailFilterText(unknown, nDetail, buffer), "") << nDetail;
    }
    // A row that still runs has no duration yet.
    EXPECT_EQ(DetailFilterText(FixtureRows()[1].details, kDetailDuration, buffer), "");
    // Start and End in local time, as the cells show them.
    EXPECT_EQ(TimeFilterText(FixtureRows()[3].details, false, buffer), "2026/12/18 01:00:03");
    // The flag chooses the end instead of the start. The start is midnight plus 3 s in UTC, shown
    // as 01:00:03 with the offset of an hour, and the end comes two hours later.
    EXPECT_EQ(TimeFilterText(FixtureRows()[3].details, true, buffer), "2026/12/18 03:00:03");
    EXPECT_EQ(TimeFilterText(FixtureRows()[1].details, true, buffer), "");
    SRowDetails early;
    // The 678 milliseconds are cut off, not rounded up to the next second.
    early.nStartMs = LocalTimeMs(CTimeStamp(2008, 1, 2, 3, 4, 5, 678));
    EXPECT_EQ(TimeFilterText(early, false, buffer), "2008/01/02 03:04:05");
    // A Start the history does not know shows empty, and is found nowhere.
    early.bStartKnown = false;
    EXPECT_EQ(TimeFilterText(early, false, buffer), "");
}

}  // namespace
