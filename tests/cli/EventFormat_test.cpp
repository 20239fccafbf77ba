/*
 * Pins the exact bytes of event lines: an SCliEvent goes through FormatEventLine as text or JSON,
 * and the whole line is compared, final newline included. The helpers AppendJsonString and
 * EventTimeText get tables of their own. At() builds the clock times, with the UTC offset passed
 * in by hand. The details test shares one SRowDetails between a START and an END event through
 * their pDetails pointers, so its changes to the struct build on each other and its blocks depend
 * on their order.
 */
#include "app/cli/EventFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/HistoryRows.h"
#include "support/TimeZone.h"

namespace {

// A time of the clock as the history keeps it: its list text, its
// millisecond and the UTC offset the clock gave with it.
SClockMs At(const char* pszTime, int64_t nUtcOffsetMs = 0, uint32_t nMillisecond = 0) {
    SClockMs time = ClockOfText(pszTime, nMillisecond);
    // Set after ClockOfText, so the offset is the caller's number whatever the zone of the
    // process; the clock reading stays that of the text.
    time.nUtcOffsetMs = nUtcOffsetMs;
    return time;
}

TEST(EventFormat, TextLinesAreTodaysLines) {
    // The name holds one real tab and one backslash; the line must show them as \t and \\. A raw
    // tab would look like the start of a fifth column, and a lone backslash could not be told from
    // an escape.
    const SCliEvent event{"END", At("2024/01/02 03:04:05"), "42", "/tmp/a\tb\\c"};
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatText, SCliOptions::kTimeLocal),
              "2024/01/02 03:04:05\tEND\t42\t/tmp/a\\tb\\\\c\n");
}

TEST(EventFormat, JsonLinesEscapeEveryAwkwardByte) {
    struct SCase {
        std::string strName;
        std::string strJson;
    };
    const SCase cases[] = {
        {"/usr/bin/sleep", R"("/usr/bin/sleep")"},
        {"a \"quoted\" name", R"("a \"quoted\" name")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nfeed\r\t\x01\x1f\x7f", R"("line\nfeed\r\t\u0001\u001f\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"c1 \xc2\x85 and \xe2\x80\xa8", R"("c1 \u0085 and \u2028")"},
        {"latin1 caf\xe9", R"("latin1 caf\ufffd")"},
        {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80",
         R"("overlong \ufffd\ufffd surrogate \ufffd\ufffd\ufffd")"},
        {"", R"("")"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strJson);
        std::string strOut;
        AppendJsonString(strOut, c.strName);
        EXPECT_EQ(strOut, c.strJson);
    }
}

// A name or argument that reorders what follows it shows its marks instead:
// "\u202e" + "hs.dnetsys" would otherwise read as "systend.sh".
TEST(EventFormat, FormatCharactersShowEscapedInTextAndJsonLines) {
    SRowDetails details;
    details.bHasArgs = true;
    // The length is given because the literal holds a NUL: 2 bytes for ls, 1 for the NUL, 3 for
    // the mark and 8 for the rest make 14. Without it the string would end after ls. No NUL closes
    // the last argument, which must still be printed.
    const std::string strArgs("ls\0\xe2\x80\xae/ fr- mr", 14);
    details.strArgs = strArgs;
    const SCliEvent event{"START", At("2024/01/02 03:04:05"), "7", "/tmp/\xe2\x80\xaehs.dnetsys",
                          &details};
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/01/02 03:04:05\tSTART\t7\t/tmp/\\u202ehs.dnetsys\t"
              "args=ls $'\\xe2\\x80\\xae/ fr- mr'\n");
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatJsonl, SCliOptions::kTimeLocal, true),
              R"({"event":"START","pid":7,"name":"/tmp/\u202ehs.dnetsys",)"
              R"("time":"2024/01/02 03:04:05","args":["ls","\u202e/ fr- mr"]})"
              "\n");
}

TEST(EventFormat, JsonLineHoldsTheFourFields) {
    // The event carries its PID as a string, yet JSON must show it as a number, without quotes.
    const SCliEvent event{"START", At("2024/01/02 03:04:05"), "4242", "/usr/bin/sleep"};
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatJsonl, SCliOptions::kTimeLocal),
              R"({"event":"START","pid":4242,"name":"/usr/bin/sleep","time":"2024/01/02 03:04:05"})"
              "\n");
}

// The offset is the one the clock gave with the time, whatever the zone
// says now: a history recorded before a change of the offset, or in the
// hour that repeats when summer time ends, keeps its own.
TEST(EventFormat, IsoTimesCarryTheOffsetTheClockGaveWithThem) {
    struct SCase {
        const char* pszLocal;
        int64_t nOffsetMs;
        uint32_t nMillisecond;
        const char* pszIso;
    };
    // The offset is appended, not added, so the local digits stay. 19800000 ms is 330 minutes and
    // gives +05:30; -12600000 ms is 210 minutes west and gives -03:30, with one sign for hours and
    // minutes together.
    const SCase cases[] = {
        {"2026/12/16 04:30:12", 0, 0, "2026-12-16T04:30:12.000+00:00"},
        {"2026/01/15 12:00:00", 3600000, 5, "2026-01-15T12:00:00.005+01:00"},
        {"2026/07/15 12:00:00", 7200000, 999, "2026-07-15T12:00:00.999+02:00"},
        // The hour that repeats: once in summer time, once after.
        {"2026/10/25 02:30:00", 7200000, 0, "2026-10-25T02:30:00.000+02:00"},
        {"2026/10/25 02:30:00", 3600000, 0, "2026-10-25T02:30:00.000+01:00"},
        {"2026/03/01 23:59:59", 19800000, 0, "2026-03-01T23:59:59.000+05:30"},
        {"2026/03/01 00:00:00", -12600000, 0, "2026-03-01T00:00:00.000-03:30"},
    };
    // With Paris set, rows with other offsets, such as +05:30, fail if the formatter asks the zone
    // instead of the event.
    CTimeZone zone(kParis);
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszLocal) + " " + std::to_string(c.nOffsetMs));
        const SClockMs time = At(c.pszLocal, c.nOffsetMs, c.nMillisecond);
        EXPECT_EQ(EventTimeText(time, SCliOptions::kTimeIso), c.pszIso);
        // The local form drops the millisecond and the offset, so the two 02:30 rows read alike
        // here and differ only in the ISO form.
        EXPECT_EQ(EventTimeText(time, SCliOptions::kTimeLocal), c.pszLocal);
    }
}

TEST(EventFormat, IsoTimeInBothLineFormats) {
    CTimeZone zone("UTC0");
    const SCliEvent event{"START", At("2026/12/16 04:30:12"), "7", "x"};
    // A zero offset is written +00:00, not Z, and the millisecond is shown even when it is 000.
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatText, SCliOptions::kTimeIso),
              "2026-12-16T04:30:12.000+00:00\tSTART\t7\tx\n");
    EXPECT_EQ(FormatEventLine(event, SCliOptions::kFormatJsonl, SCliOptions::kTimeIso),
              R"({"event":"START","pid":7,"name":"x","time":"2026-12-16T04:30:12.000+00:00"})"
              "\n");
}

}  // namespace

namespace {

TEST(EventFormat, DetailsInEveryFormatShowAwkwardBytesSafely) {
    CTimeZone zone(kParis);
    // Empty argv, a gone parent (none known), a user id without a name,
    // control bytes, a newline, invalid UTF-8, a quote; an unverified name.
    SRowDetails details;
    // bHasParent stays false, so no ppid is printed, and without a user name there is no user
    // field. bHasArgs with an empty strArgs still prints: [] in JSON, a bare args= in text.
    details.bHasUser = true;
    details.dwUserId = 4000000;
    details.bHasArgs = true;
    details.eNameSource = ENameSource::kArgv0;
    SCliEvent start{"START", At("2024/07/02 03:04:05", 7200000, 7), "42", "=HYPERLINK(\"x\")"};
    start.pDetails = &details;
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatJsonl, SCliOptions::kTimeIso, true),
              "{\"event\":\"START\",\"pid\":42,\"name\":\"=HYPERLINK(\\\"x\\\")\","
              "\"time\":\"2024-07-02T03:04:05.007+02:00\",\"uid\":4000000,\"args\":[],"
              "\"name_source\":\"argv0\"}\n");
    // kArgv0 puts [unverified] after the name in this text line; JSON leaves the name alone and
    // gives name_source.
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/07/02 03:04:05\tSTART\t42\t=HYPERLINK(\"x\") [unverified]\tuid=4000000\t"
              "args=\n");

    // Four arguments, each ended by a NUL: 4 + 4 + 5 + 5 bytes make 18. The last NUL closes an
    // argument and opens no empty fifth one.
    const std::string strArgs("a\nb\0\x01\x1b\xff\0it's\0C:\\x\0", 18);
    details.strArgs = strArgs;
    details.bArgsCut = true;
    details.bHasParent = true;
    details.dwParentId = 1;
    details.eNameSource = ENameSource::kExe;
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatJsonl, SCliOptions::kTimeLocal, true),
              "{\"event\":\"START\",\"pid\":42,\"name\":\"=HYPERLINK(\\\"x\\\")\","
              "\"time\":\"2024/07/02 03:04:05\",\"ppid\":1,\"uid\":4000000,"
              "\"args\":[\"a\\nb\",\"\\u0001\\u001b\\ufffd\",\"it's\",\"C:\\\\x\"],"
              "\"args_cut\":true,"
              "\"name_source\":\"exe\"}\n");
    // Command lines may hold secrets: without --details, no line has them.
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatJsonl, SCliOptions::kTimeLocal),
              "{\"event\":\"START\",\"pid\":42,\"name\":\"=HYPERLINK(\\\"x\\\")\","
              "\"time\":\"2024/07/02 03:04:05\",\"ppid\":1,\"uid\":4000000,"
              "\"name_source\":\"exe\"}\n");
    // Without the flag, text drops the details altogether, whereas the JSON line above still has
    // ppid, uid and name_source.
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatText, SCliOptions::kTimeLocal),
              "2024/07/02 03:04:05\tSTART\t42\t=HYPERLINK(\"x\")\n");
    // The quoting follows the content: $'...' where control or invalid bytes need escapes, single
    // quotes for the other two, with '\'' for a quote inside. [cut] stands outside the quotes, so
    // it does not read as part of an argument.
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/07/02 03:04:05\tSTART\t42\t=HYPERLINK(\"x\")\tppid=1\tuid=4000000\t"
              "args=$'a\\nb' $'\\x01\\x1b\\xff' 'it'\\''s' 'C:\\x' [cut]\n");

    details.bEnded = true;
    // The duration comes from these two, 3500 - 1000 = 2500 ms; the event's own time of 03:04:07
    // has no part in it.
    details.nStartMs = 1000;
    details.nEndMs = 3500;
    details.exit = SExitStatus{SExitStatus::kSignal, 9};
    SCliEvent end{"END", At("2024/07/02 03:04:07"), "42", "/bin/x"};
    end.pDetails = &details;
    // details still holds the parent, user and arguments, but an END line leaves them out and
    // tells the exit and the duration.
    EXPECT_EQ(FormatEventLine(end, SCliOptions::kFormatJsonl, SCliOptions::kTimeLocal),
              "{\"event\":\"END\",\"pid\":42,\"name\":\"/bin/x\",\"time\":\"2024/07/02 03:04:07\","
              "\"signal\":9,\"duration_ms\":2500,\"name_source\":\"exe\"}\n");
    EXPECT_EQ(FormatEventLine(end, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/07/02 03:04:07\tEND\t42\t/bin/x\tsignal=9\tdur_ms=2500\n");
    // Exit code 0 is a result to print, not a missing value. The user name set next shows in the
    // START line below and not in the END line.
    details.exit = SExitStatus{SExitStatus::kCode, 0};
    details.strUserName = "ann";
    EXPECT_EQ(FormatEventLine(end, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/07/02 03:04:07\tEND\t42\t/bin/x\texit=0\tdur_ms=2500\n");
    // The kind of event picks the fields: bEnded is true by now, yet the START line shows no exit
    // or duration.
    EXPECT_EQ(FormatEventLine(start, SCliOptions::kFormatText, SCliOptions::kTimeLocal, true),
              "2024/07/02 03:04:05\tSTART\t42\t=HYPERLINK(\"x\")\tppid=1\tuid=4000000\t"
              "user=ann\targs=$'a\\nb' $'\\x01\\x1b\\xff' 'it'\\''s' 'C:\\x' [cut]\n");
    // Without --details the text line is today's line.
    EXPECT_EQ(FormatEventLine(end, SCliOptions::kFormatText, SCliOptions::kTimeLocal),
              "2024/07/02 03:04:07\tEND\t42\t/bin/x\n");
}

}  // namespace
