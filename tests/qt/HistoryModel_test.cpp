#include "app/qt/HistoryModel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <QSignalSpy>
#include <QTextDocument>
#include <string>
#include <vector>

#include "app/HistorySort.h"
#include "support/HistoryRows.h"

namespace {

constexpr const char* kT1 = "2008/11/19 14:05:09";
constexpr const char* kT2 = "2008/11/19 14:05:10";

// Appends a running row.
int Add(CHistory& history, uint32_t dwPid, const std::string& strName = "/bin/x") {
    return AddTextRow(history, dwPid, strName, kT1, "");
}

void End(CHistory& history, int nRow) {
    history.EndRow(nRow, ClockOfText(kT2), SExitStatus());
}

TEST(HistoryModelTest, IndexesThatDoNotExistShowNothing) {
    CHistory history;
    CHistoryModel model(history);
    Add(history, 1, "one");
    model.ShowChanges();
    for (const auto& [nRow, nColumn] :
         std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {100, 1}, {0, -1}, {0, 9}, {0, 100}}) {
        EXPECT_FALSE(model.data(model.index(nRow, nColumn)).isValid()) << nRow << "," << nColumn;
        EXPECT_FALSE(HistorySortKey(history, nRow, nColumn).bKnown) << nRow << "," << nColumn;
    }
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("one"));
}

TEST(HistoryModelTest, TellsViewsOfTheChangesInOneBatch) {
    CHistory history;
    CHistoryModel model(history);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    for (uint32_t i = 0; i < 3; ++i) {
        Add(history, 10 + i);
    }
    End(history, 1);
    // Not yet: the views still have no rows, the history has them all.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.rowCount(), 0);

    model.ShowChanges();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(changed.count(), 0);  // came with the rows
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), QString::fromLatin1(kT2));

    // Ends of rows the views have, and a new row: one change, one insertion.
    End(history, 2);
    End(history, 0);
    Add(history, 13, "/bin/new");
    model.ShowChanges();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
    // Through the details' columns: the exit and the duration come with End.
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, 8));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 3);
    EXPECT_EQ(inserted[1][2].toInt(), 3);
    // Nothing since: nothing to tell.
    model.ShowChanges();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

// A proxy looks again at every row of a change: rows far apart are not told
// as one change of everything between them.
TEST(HistoryModelTest, ChangesFarApartAreToldApart) {
    CHistory history;
    CHistoryModel model(history);
    for (uint32_t i = 0; i < 1000; ++i) {
        Add(history, i);
    }
    model.ShowChanges();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (const int nRow : {900, 5, 10, 999}) {
        End(history, nRow);
    }
    model.ShowChanges();
    ASSERT_EQ(changed.count(), 3);
    const std::pair<int, int> kRuns[] = {{5, 10}, {900, 900}, {999, 999}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changed[i][0].toModelIndex(), model.index(kRuns[i].first, 0));
        EXPECT_EQ(changed[i][1].toModelIndex(), model.index(kRuns[i].second, 8));
    }
}

TEST(HistoryModelTest, ShowsLeftAlignedColumnsOfTextAndTheDetails) {
    CHistory history;
    CHistoryModel model(history);
    Add(history, 1234, "/usr/bin/caf\xC3\xA9");
    const std::string strLong = "/" + std::string(300, 'd') + "/" + std::string(4000, 'f');
    Add(history, 1235, strLong);
    model.ShowChanges();

    // The four columns, then the details' (empty where nothing is known).
    EXPECT_EQ(model.columnCount(), 9);
    const char* const kHeaders[] = {"PID",  "Process",      "Start", "End",     "Parent PID",
                                    "User", "Command line", "Exit",  "Duration"};
    for (int nColumn = 0; nColumn < 9; ++nColumn) {
        EXPECT_EQ(model.headerData(nColumn, Qt::Horizontal).toString(),
                  QString::fromLatin1(kHeaders[nColumn]));
        const auto alignment =
            model.data(model.index(0, nColumn), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_TRUE(alignment & Qt::AlignLeft);
    }
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1234"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("/usr/bin/caf\u00E9"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("2008/11/19 14:05:09"));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString());
    EXPECT_EQ(model.data(model.index(0, 6)).toString(), QString());
    // A name of any length is shown whole.
    EXPECT_EQ(model.data(model.index(1, 1)).toString().toStdString(), strLong);
    // A flat table: no row has children.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
}

}  // namespace

namespace {

// A tooltip is shown as rich text when it looks like markup: a name that
// holds markup must still show as the name, character for character.
TEST(HistoryModelTest, TooltipsShowNamesAsPlainText) {
    const std::vector<std::string> vecNames = {
        "<table><tr><td>/usr/bin/sshd</td></tr></table>",
        "/tmp/<b>bold</b> &amp; <img src=x>",
        "/usr/bin/plain  two spaces",
        "=HYPERLINK(\"http://example.org\")",
    };
    CHistory history;
    CHistoryModel model(history);
    for (const std::string& strName : vecNames) {
        const int nRow = Add(history, 42, strName);
        model.ShowChanges();
        const QString strTip =
            model.data(model.index(nRow, CHistory::kColumnProcess), Qt::ToolTipRole).toString();
        QTextDocument shown;
        if (Qt::mightBeRichText(strTip)) {
            shown.setHtml(strTip);
        } else {
            shown.setPlainText(strTip);
        }
        // The name, then the facts known of its row.
        EXPECT_EQ(shown.toPlainText().section(QLatin1Char('\n'), 0, 0).toStdString(), strName);
        EXPECT_EQ(model.data(model.index(nRow, CHistory::kColumnProcess)).toString().toStdString(),
                  strName);
    }
}

// The plain text a tooltip shows, line by line.
std::vector<std::string> ShownLines(const QString& strTip) {
    QTextDocument shown;
    if (Qt::mightBeRichText(strTip)) {
        shown.setHtml(strTip);
    } else {
        shown.setPlainText(strTip);
    }
    std::vector<std::string> vecLines;
    for (const QString& strLine : shown.toPlainText().split(QLatin1Char('\n'))) {
        vecLines.push_back(strLine.toStdString());
    }
    return vecLines;
}

// A name, a user name or an argument holding a line feed cannot add lines
// of its own to a tooltip, and one holding a right-to-left override cannot
// show the rest of itself backwards: each shows escaped, as in the terminal.
TEST(HistoryModelTest, NamesAndDetailsShowEscapedInCellsAndTooltips) {
    struct SCase {
        std::string strBytes;
        std::string strShown;
        // As an argument of a command line: what a shell takes back.
        std::string strQuoted;
    };
    const SCase cases[] = {
        {"/tmp/x\nParent PID: 1\nUser: root", "/tmp/x\\nParent PID: 1\\nUser: root",
         "$'/tmp/x\\nParent PID: 1\\nUser: root'"},
        {"/tmp/\xe2\x80\xaehs.dnetsys", "/tmp/\\u202ehs.dnetsys",
         "$'/tmp/\\xe2\\x80\\xaehs.dnetsys'"},
        {"/tmp/zero\xe2\x80\x8bwidth\xe2\x81\xa6\xef\xbb\xbf",
         "/tmp/zero\\u200bwidth\\u2066\\ufeff",
         "$'/tmp/zero\\xe2\\x80\\x8bwidth\\xe2\\x81\\xa6\\xef\\xbb\\xbf'"},
        {"/tmp/tab\tand\x1b[2J\xc2\x9b", "/tmp/tab\\tand\\x1b[2J\\xc2\\x9b",
         "$'/tmp/tab\\tand\\x1b[2J\\xc2\\x9b'"},
        {"/tmp/latin1 \xe9", "/tmp/latin1 \\xe9", "$'/tmp/latin1 \\xe9'"},
        {"/tmp/back\\slash", "/tmp/back\\\\slash", "'/tmp/back\\slash'"},
        {"/usr/bin/caf\xc3\xa9 \xe2\x82\xac", "/usr/bin/caf\xc3\xa9 \xe2\x82\xac",
         "'/usr/bin/caf\xc3\xa9 \xe2\x82\xac'"},
    };
    CHistory history;
    CHistoryModel model(history);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strShown);
        SProcessDetails details;
        details.bHasParent = true;
        details.dwParentId = 4242;
        details.bHasUser = true;
        details.dwUserId = 1000;
        details.strUserName = c.strBytes;
        details.bHasArgs = true;
        details.strArgs = std::string("ls", 3) + c.strBytes;
        const int nRow = history.AddRow(42, c.strBytes, details, SClockMs{0, 0}, false);
        model.ShowChanges();

        const auto cell = [&](int nColumn) {
            return model.data(model.index(nRow, nColumn)).toString().toStdString();
        };
        EXPECT_EQ(cell(CHistory::kColumnProcess), c.strShown);
        EXPECT_EQ(cell(CHistoryModel::kFirstDetailColumn + kDetailUser), c.strShown);
        EXPECT_EQ(cell(CHistoryModel::kFirstDetailColumn + kDetailCommandLine),
                  "ls " + c.strQuoted);

        const std::vector<std::string> vecLines = ShownLines(
            model.data(model.index(nRow, CHistory::kColumnProcess), Qt::ToolTipRole).toString());
        ASSERT_GE(vecLines.size(), 4u);
        EXPECT_EQ(vecLines[0], c.strShown);
        EXPECT_EQ(vecLines[1], "ls " + c.strQuoted);
        EXPECT_EQ(vecLines[2], "Parent PID: 4242");
        EXPECT_EQ(vecLines[3], "User: " + c.strShown);
        for (size_t i = 4; i < vecLines.size(); ++i) {
            EXPECT_EQ(vecLines[i].rfind("Started: ", 0), 0u) << vecLines[i];
        }
    }
}

}  // namespace

namespace {

// The row limit's deletions reach the views as one removal each.
TEST(HistoryModelTest, DroppedRowsAreRemovedFromTheViews) {
    CHistory history;
    CHistoryModel model(history);
    for (const uint32_t dwPid : {1u, 2u, 3u, 4u}) {
        Add(history, dwPid);
    }
    model.ShowChanges();
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    history.DropRows(0, 2);
    history.DropRows(1, 10);  // what exists of it
    history.DropRows(5, 1);   // nothing
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(removed.at(1).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(1).at(2).toInt(), 1);
    EXPECT_EQ(aboutToRemove.count(), 2);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("3"));
}

TEST(HistoryModelTest, RowsDroppedBeforeTheViewsHadThemAreNotAnnounced) {
    CHistory history;
    CHistoryModel model(history);
    for (const uint32_t dwPid : {1u, 2u, 3u}) {
        Add(history, dwPid);
    }
    model.ShowChanges();
    Add(history, 4);
    Add(history, 5);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Rows 2 and 3 ("3", shown, and "4", not yet): only "3" leaves the views.
    history.DropRows(2, 2);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    model.ShowChanges();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("5"));
}

// The numbers a drawing view reads: Start and End in UTC (the offset at
// Start applied, and a change of it by End), the state, PID and parent.
TEST(HistoryModelTest, RowsTellTheirTimesStateAndParentAsNumbers) {
    CHistory history;
    CHistoryModel model(history);
    struct SCase {
        bool bEnded;
        SExitStatus exit;
        int nStatus;
    };
    const SCase kCases[] = {
        {false, {}, static_cast<int>(ETimelineStatus::kRunning)},
        {true, {SExitStatus::kCode, 0}, static_cast<int>(ETimelineStatus::kExitZero)},
        {true, {SExitStatus::kCode, 3}, static_cast<int>(ETimelineStatus::kExitNonZero)},
        {true, {SExitStatus::kSignal, 9}, static_cast<int>(ETimelineStatus::kSignal)},
        {true, {}, static_cast<int>(ETimelineStatus::kUnknown)},
    };
    constexpr int64_t kStartMs = 1800000000000;
    constexpr int64_t kOffsetMs = 3600000;
    for (int nRow = 0; nRow < static_cast<int>(std::size(kCases)); ++nRow) {
        const SCase& c = kCases[nRow];
        SProcessDetails details;
        details.bHasParent = nRow % 2 == 0;
        details.dwParentId = 7;
        history.AddRow(static_cast<uint32_t>(100 + nRow), "/bin/x", details,
                       SClockMs{kStartMs + nRow + kOffsetMs, kOffsetMs}, false);
        if (c.bEnded) {
            // Summer time began meanwhile: the local End is an hour later.
            history.EndRow(nRow, SClockMs{kStartMs + 500 + 2 * kOffsetMs, 2 * kOffsetMs}, c.exit);
        }
    }
    model.ShowChanges();
    for (int nRow = 0; nRow < static_cast<int>(std::size(kCases)); ++nRow) {
        SCOPED_TRACE(nRow);
        const SCase& c = kCases[nRow];
        // Any column of the row tells the same.
        const QModelIndex index = model.index(nRow, nRow % 4);
        EXPECT_EQ(index.data(CHistoryModel::kStatusRole).toInt(), c.nStatus);
        EXPECT_EQ(index.data(CHistoryModel::kPidRole),
                  QVariant(100u + static_cast<unsigned>(nRow)));
        const QVariant end = index.data(CHistoryModel::kEndUtcMsRole);
        const QVariant parent = index.data(CHistoryModel::kParentPidRole);
        EXPECT_EQ(index.data(CHistoryModel::kStartUtcMsRole).toLongLong(), kStartMs + nRow);
        EXPECT_EQ(end.isValid(), c.bEnded);
        EXPECT_EQ(parent.isValid(), nRow % 2 == 0);
        if (end.isValid()) {
            EXPECT_EQ(end.toLongLong(), kStartMs + 500);
        }
        if (parent.isValid()) {
            EXPECT_EQ(parent.toUInt(), 7u);
        }
    }
    EXPECT_FALSE(model.index(0, 0).data(CHistoryModel::kParentPidRole + 1).isValid());
}

}  // namespace
