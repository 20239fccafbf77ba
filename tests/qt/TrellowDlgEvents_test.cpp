// The window over the build's own process source takes the kernel's process
// events between its polls; with --poll-only, or over a stand-in source, it
// polls alone. Real processes: every wait has a deadline.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <string>

#include "app/HistoryList.h"
#include "app/qt/DesktopCommandLine.h"
#include "app/qt/TrellowApp.h"
#include "app/qt/TrellowDlg.h"
#include "support/HistoryRows.h"
#include "util/qt/QtThreadTimer.h"

// POSIX leaves it to the program to declare this variable. posix_spawn gets it below, so the child
// has the test's own environment.
extern char** environ;

namespace {

// The history's row for that process under that name, or -1.
int FindRow(const CHistory& history, pid_t pid, const std::string& strName) {
    for (int nRow = 0; nRow < history.Count(); ++nRow) {
        // The PID alone is not enough: a row for that PID under another name is passed over, so
        // the caller goes on waiting until the program's own name is there.
        if (history.ProcessId(nRow) == static_cast<uint32_t>(pid) &&
            history.Name(nRow) == strName) {
            return nRow;
        }
    }
    return -1;
}

class TrellowDlgEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before a test makes its window and taken out after that window, a local of the
        // test, is gone. The timer itself is a member and outlives both steps.
        CWinTimer::UseThreadTimer(&m_timer);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }
    void TearDown() override {
        CWinTimer::UseThreadTimer(nullptr);
        QSettings(QStringLiteral("Trellow"), QStringLiteral("Trellow")).clear();
    }

    CQtThreadTimer m_timer;
};

TEST_F(TrellowDlgEventsTest, RecordsAProgramOfTwoMillisecondsBetweenPolls) {
    CTrellowDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(dlg.Controller().IsPolling());

    // /bin/sleep may be reached through links, and the row is looked up under the path they lead
    // to.
    const std::string strSleep = std::filesystem::canonical("/bin/sleep").string();
    char szSleep[] = "/bin/sleep";
    char szTime[] = "0.002";
    char* argv[] = {szSleep, szTime, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, szSleep, nullptr, nullptr, argv, environ), 0);
    // The child has ended and been reaped before the event loop turns again, so no later poll can
    // find it among the running processes.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int nRow = -1;
    // A negative row ends the condition before CellOf is called with it. A row that has no End yet
    // keeps the loop going too.
    while ((nRow = FindRow(dlg.History(), pid, strSleep)) < 0 ||
           CellOf(dlg.History(), nRow, CHistory::kColumnEnd).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "no row with Start and End for the 2 ms program " << pid;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(TrellowAppArguments, PollOnlyIsAFlag) {
    SDesktopOptions options;
    CDesktopCommandLine none;
    ASSERT_EQ(none.ParseInto({}, options), CCommandLine::kRun);
    EXPECT_FALSE(options.bPollOnly);
    CDesktopCommandLine both;
    ASSERT_EQ(both.ParseInto({"--poll-only", "--csv", "x.csv"}, options), CCommandLine::kRun);
    EXPECT_TRUE(options.bPollOnly);
    EXPECT_EQ(options.strCsvPath, "x.csv");
    CDesktopCommandLine bad;
    // A flag takes no value, so even "=1" is refused.
    EXPECT_EQ(bad.ParseInto({"--poll-only=1"}, options), CCommandLine::kBadArgument);
}

TEST(TrellowAppArguments, NoEbpfIsAFlag) {
    SDesktopOptions options;
    CDesktopCommandLine none;
    ASSERT_EQ(none.ParseInto({}, options), CCommandLine::kRun);
    EXPECT_FALSE(options.bNoEbpf);
    CDesktopCommandLine set;
    ASSERT_EQ(set.ParseInto({"--no-ebpf"}, options), CCommandLine::kRun);
    EXPECT_TRUE(options.bNoEbpf);
    EXPECT_FALSE(options.bPollOnly);
}

}  // namespace
