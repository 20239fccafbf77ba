#include "app/qt/HistoryProxy.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <vector>

#include "app/HistoryColumns.h"
#include "app/qt/HistoryModel.h"
#include "util/ProcessDetails.h"
#include "util/TimeStamp.h"

namespace {

// 2008/11/19 14:05:ss.mmm as the details keep it.
int64_t At(uint32_t nSecond, uint32_t nMillisecond) {
    return LocalTimeMs(CTimeStamp(2008, 11, 19, 14, 5, nSecond, nMillisecond));
}

struct SFixtureRow {
    const char* pszPid;
    const char* pszName;
    int64_t nStartMs;
    int64_t nEndMs;  // 0 while running
    SExitStatus exit;
    int nParent;          // -1 unknown
    const char* pszUser;  // null unknown
    std::string strArgs;  // empty unknown
};

SExitStatus Code(int nCode) {
    SExitStatus exit;
    exit.eKind = SExitStatus::kCode;
    exit.nValue = nCode;
    return exit;
}

SExitStatus Signal(int nSignal) {
    SExitStatus exit;
    exit.eKind = SExitStatus::kSignal;
    exit.nValue = nSignal;
    return exit;
}

// Rows whose values sort differently as numbers, times and texts than
// their cells' texts would: PIDs of different lengths, names differing in
// case, starts within one second, a running row, a signal.
const std::vector<SFixtureRow>& FixtureRows() {
    static const std::vector<SFixtureRow> s_vecRows = {
        {"100", "/usr/bin/zsh", At(9, 900), At(10, 200), Code(1), 9, "root",
         std::string("zsh\0", 4)},
        {"9", "/usr/bin/Bash", At(9, 100), 0, SExitStatus(), 100, "ann",
         std::string("bash\0-l\0", 8)},
        {"20", "/usr/bin/awk", At(9, 500), At(21, 0), Signal(9), 1, "bob", std::string("awk\0", 4)},
        {"1000", "/usr/bin/cat", At(9, 500), At(9, 700), Code(0), -1, nullptr, std::string()},
    };
    return s_vecRows;
}

void EndRow(CHistory& history, int nRow, int64_t nEndMs, const SExitStatus& exit) {
    history.EndRow(nRow, SClockMs{nEndMs, 0}, exit);
}

// Appends a row as the tracker writes it.
void AddRow(CHistory& history, const SFixtureRow& row) {
    SProcessDetails details;
    details.bHasParent = row.nParent >= 0;
    details.dwParentId = row.nParent >= 0 ? static_cast<uint32_t>(row.nParent) : 0;
    details.bHasUser = row.pszUser != nullptr;
    details.dwUserId = 1000;
    details.strUserName = row.pszUser != nullptr ? row.pszUser : "";
    details.bHasArgs = !row.strArgs.empty();
    details.strArgs = row.strArgs;
    const int nRow = history.AddRow(static_cast<uint32_t>(std::stoul(row.pszPid)), row.pszName,
                                    details, SClockMs{row.nStartMs, 0}, false);
    if (row.nEndMs != 0) {
        EndRow(history, nRow, row.nEndMs, row.exit);
    }
}

class HistoryProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SFixtureRow& row : FixtureRows()) {
            AddRow(m_history, row);
        }
        m_model.ShowChanges();
        m_proxy.setSourceModel(&m_model);
    }

    // The PIDs in the proxy's order.
    std::vector<std::string> Pids() const {
        std::vector<std::string> vecPids;
        for (int nRow = 0; nRow < m_proxy.rowCount(); ++nRow) {
            vecPids.push_back(m_proxy.index(nRow, 0).data().toString().toStdString());
        }
        return vecPids;
    }

    CHistory m_history;
    CHistoryModel m_model{m_history};
    CHistoryProxy m_proxy;
};

using VS = std::vector<std::string>;

TEST_F(HistoryProxyTest, EachColumnSortsByItsValueUpAndDown) {
    struct SCase {
        int nColumn;
        VS vecUp;
        VS vecDown;
    };
    const int kDetail = kHistoryColumnCount;
    const SCase kCases[] = {
        // Numbers, not texts ("100" < "1000" < "20" < "9").
        {CHistory::kColumnPid, {"9", "20", "100", "1000"}, {"1000", "100", "20", "9"}},
        // Texts ignoring case ("/usr/bin/Bash" < "/usr/bin/awk" byte by byte).
        {CHistory::kColumnProcess, {"20", "9", "1000", "100"}, {"100", "1000", "9", "20"}},
        // Milliseconds within one second; the same start stays in the order
        // recorded either way.
        {CHistory::kColumnStart, {"9", "20", "1000", "100"}, {"100", "20", "1000", "9"}},
        // The running row last either way.
        {CHistory::kColumnEnd, {"1000", "100", "20", "9"}, {"20", "100", "1000", "9"}},
        // Numbers; an unknown parent last.
        {kDetail + kDetailParent, {"20", "100", "9", "1000"}, {"9", "100", "20", "1000"}},
        {kDetail + kDetailUser, {"9", "20", "100", "1000"}, {"100", "20", "9", "1000"}},
        {kDetail + kDetailCommandLine, {"20", "9", "100", "1000"}, {"100", "9", "20", "1000"}},
        // Codes by value, then signals; running last.
        {kDetail + kDetailExit, {"1000", "100", "20", "9"}, {"20", "100", "1000", "9"}},
        // 200 ms, 300 ms, 11.5 s; running last.
        {kDetail + kDetailDuration, {"1000", "100", "20", "9"}, {"20", "100", "1000", "9"}},
    };
    for (const SCase& c : kCases) {
        m_proxy.SetOrder(c.nColumn, Qt::AscendingOrder);
        EXPECT_EQ(Pids(), c.vecUp) << "column " << c.nColumn;
        m_proxy.SetOrder(c.nColumn, Qt::DescendingOrder);
        EXPECT_EQ(Pids(), c.vecDown) << "column " << c.nColumn;
    }
    // Back to the order recorded.
    m_proxy.SetOrder(-1, Qt::AscendingOrder);
    EXPECT_FALSE(m_proxy.IsActive());
    EXPECT_EQ(Pids(), (VS{"100", "9", "20", "1000"}));
}

TEST_F(HistoryProxyTest, RowsAddedAndEndedWhileSortedGoToTheirPlaceInOneBatch) {
    m_proxy.SetOrder(CHistory::kColumnPid, Qt::AscendingOrder);
    ASSERT_EQ(Pids(), (VS{"9", "20", "100", "1000"}));
    QSignalSpy inserted(&m_proxy, &QAbstractItemModel::rowsInserted);
    AddRow(m_history, {"50", "/bin/x", At(9, 0), 0, SExitStatus(), 1, "ann", std::string()});
    AddRow(m_history, {"5", "/bin/y", At(9, 0), 0, SExitStatus(), 1, "ann", std::string()});
    AddRow(m_history, {"5000", "/bin/z", At(9, 0), 0, SExitStatus(), 1, "ann", std::string()});
    // Not before the batch is shown.
    EXPECT_EQ(m_proxy.rowCount(), 4);
    m_model.ShowChanges();
    EXPECT_EQ(Pids(), (VS{"5", "9", "20", "50", "100", "1000", "5000"}));
    EXPECT_GE(inserted.count(), 1);

    // Sorted by End, a row that ends leaves the running rows at the bottom
    // for its place.
    m_proxy.SetOrder(CHistory::kColumnEnd, Qt::AscendingOrder);
    ASSERT_EQ(Pids(), (VS{"1000", "100", "20", "9", "50", "5", "5000"}));
    EndRow(m_history, 5, At(10, 0), Code(0));  // "5"
    m_model.ShowChanges();
    EXPECT_EQ(Pids(), (VS{"1000", "5", "100", "20", "9", "50", "5000"}));
}

CRowFilter Filter(const char* pszText) {
    CRowFilter filter;
    SFilterError error;
    EXPECT_TRUE(CRowFilter::Parse(pszText, filter, error)) << pszText;
    return filter;
}

TEST_F(HistoryProxyTest, FilterAndOrderTogether) {
    m_proxy.SetFilter(Filter("/usr/bin/"), true);
    m_proxy.SetOrder(CHistory::kColumnPid, Qt::DescendingOrder);
    EXPECT_TRUE(m_proxy.IsFiltering());
    EXPECT_TRUE(m_proxy.IsSorting());
    EXPECT_EQ(Pids(), (VS{"9"}));  // the only one running
    m_proxy.SetFilter(Filter("/usr/bin/"), false);
    EXPECT_EQ(Pids(), (VS{"1000", "100", "20", "9"}));
    m_proxy.SetFilter(Filter(""), false);
    EXPECT_FALSE(m_proxy.IsFiltering());
    EXPECT_TRUE(m_proxy.IsActive());
}

// The terms read each row's details; words look in the columns shown and
// any: in all of them.
TEST_F(HistoryProxyTest, FiltersByTheRowsDetailsAndTheColumnsShown) {
    const unsigned kUserShown = 1u << kDetailUser;
    struct SCase {
        const char* pszFilter;
        unsigned nShownDetails;
        VS vecPids;
    };
    const SCase kCases[] = {
        {"exit:!0", 0, {"100", "20"}},
        {"exit:0", 0, {"1000"}},
        {"exit:sigkill", 0, {"20"}},
        {"dur:>1s", 0, {"20"}},
        {"dur:<=300ms", 0, {"100", "1000"}},
        {"ppid:100", 0, {"9"}},
        {"user:ann", 0, {"9"}},
        {"running", 0, {"9"}},
        {"-exe:bash", 0, {"100", "20", "1000"}},
        {"pid:>=100", 0, {"100", "1000"}},
        // Plain words: not in a hidden column, nor in the times.
        {"root", 0, {}},
        {"root", kUserShown, {"100"}},
        {"any:root", 0, {"100"}},
        {"any:-l", 0, {"9"}},
        {"2008", 0, {}},
        {"any:2008/11/19", 0, {"100", "9", "20", "1000"}},
        {"any:14:05:21", 0, {"20"}},
        {"any:\"exit 1\"", 0, {"100"}},
        {"any:0.300", 0, {"100"}},
        {"any:\"signal 9\"", 0, {"20"}},
        // A column of numbers shown is a text words look in, any: too.
        {"\"exit 1\"", 0, {}},
        {"\"exit 1\"", 1u << kDetailExit, {"100"}},
        {"any:\"exit 1\"", 1u << kDetailExit, {"100"}},
        {"0.300", 1u << kDetailDuration, {"100"}},
        {"any:0.300", (1u << kDetailDuration) | kUserShown, {"100"}},
        {"user:ann -running", 0, {}},
    };
    for (const SCase& c : kCases) {
        m_proxy.SetFilter(Filter(c.pszFilter), false, c.nShownDetails);
        EXPECT_EQ(Pids(), c.vecPids) << c.pszFilter << " " << c.nShownDetails;
    }
    // A column shown or hidden filters again where words look in it.
    m_proxy.SetFilter(Filter("bob"), false, 0);
    EXPECT_EQ(Pids(), VS{});
    m_proxy.SetFilter(Filter("bob"), false, kUserShown);
    EXPECT_EQ(Pids(), VS{"20"});
    m_proxy.SetFilter(Filter("bob"), false, 0);
    EXPECT_EQ(Pids(), VS{});
}

}  // namespace
