// Waits on real processes under the system's thread pool, and the main
// window writing a child's End when the child exits, with no poll between,
// and its exit code, parent and user in the row's details.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DetailsText.h"
#include "app/win32/TrellowDlg.h"
#include "support/FakeThreadTimer.h"
#include "util/win32/Win32ProcessWaits.h"
#include "Win32TestSupport.h"

namespace {

class CRecordingSink : public IProcessExitSink {
public:
    void WatchedProcessExited(uint32_t nKey) override { m_vecKeys.push_back(nKey); }
    std::vector<uint32_t> m_vecKeys;
};

std::string HelperPath() {
    return FolderOf(ModulePath()) + "\\trellow_test_child.exe";
}

int64_t UtcNowMs() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const int64_t n100Ns =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (n100Ns - 116444736000000000LL) / 10000;
}

// Every code a process ends with is its own once the wait has fired,
// STILL_ACTIVE's 259 and the 32 bits of an exception's code included.
TEST(Win32ProcessWaitsTest, AWatchedProcessEndReachesTheSinkWithItsExitCode) {
    for (const uint32_t dwCode : {7u, static_cast<uint32_t>(STILL_ACTIVE), 0xC0000005u}) {
        CChildProcess child(HelperPath());
        ASSERT_TRUE(child.m_bStarted);
        CWin32ProcessWaits waits;
        CRecordingSink sink;
        waits.SetSink(&sink);
        int64_t nCreatedUtcMs = 0;
        ASSERT_TRUE(waits.Watch(child.m_info.dwProcessId, 5, nCreatedUtcMs));
        uint32_t dwExitCode = 0;
        EXPECT_FALSE(waits.ExitCode(5, dwExitCode)) << "still running";

        ASSERT_TRUE(::TerminateProcess(child.m_info.hProcess, dwCode));
        ASSERT_TRUE(PumpUntil([&] { return !sink.m_vecKeys.empty(); }));
        EXPECT_EQ(sink.m_vecKeys, std::vector<uint32_t>{5});
        ASSERT_TRUE(waits.ExitCode(5, dwExitCode)) << dwCode;
        EXPECT_EQ(dwExitCode, dwCode);
        waits.Unwatch(5);
        EXPECT_FALSE(waits.ExitCode(5, dwExitCode)) << "the handle is closed";
    }
}

// The creation time that tells the row's process from a later one under
// its id: the system's clock when the child was made.
TEST(Win32ProcessWaitsTest, AWatchTellsWhenTheProcessWasMade) {
    // The system clock moves in ticks of up to 15.6 ms.
    constexpr int64_t kTickMs = 16;
    const int64_t nBeforeMs = UtcNowMs();
    CChildProcess child(HelperPath());
    const int64_t nAfterMs = UtcNowMs();
    ASSERT_TRUE(child.m_bStarted);
    CWin32ProcessWaits waits;
    int64_t nCreatedUtcMs = 0;
    ASSERT_TRUE(waits.Watch(child.m_info.dwProcessId, 1, nCreatedUtcMs));
    EXPECT_GE(nCreatedUtcMs, nBeforeMs - kTickMs);
    EXPECT_LE(nCreatedUtcMs, nAfterMs + kTickMs);
    waits.Unwatch(1);
}

TEST(Win32ProcessWaitsTest, AnIdThatCannotBeOpenedIsNotWatched) {
    CWin32ProcessWaits waits;
    int64_t nCreatedUtcMs = 0;
    EXPECT_FALSE(waits.Watch(0, 1, nCreatedUtcMs)) << "the idle process";
    EXPECT_FALSE(waits.Watch(0xFFFFFFFCu, 2, nCreatedUtcMs)) << "no such process";
}

TEST(Win32ProcessWaitsTest, UnwatchingAProcessThatRunsOnIsQuietAndFreesTheKey) {
    CChildProcess child(HelperPath());
    ASSERT_TRUE(child.m_bStarted);
    CWin32ProcessWaits waits;
    CRecordingSink sink;
    waits.SetSink(&sink);
    int64_t nCreatedUtcMs = 0;
    ASSERT_TRUE(waits.Watch(child.m_info.dwProcessId, 9, nCreatedUtcMs));
    waits.Unwatch(9);
    ASSERT_TRUE(waits.Watch(child.m_info.dwProcessId, 9, nCreatedUtcMs))
        << "the key can be used again";
    waits.Unwatch(9);
    EXPECT_TRUE(sink.m_vecKeys.empty());
}

// The window on the real process list and a poll timer fired by hand: once
// the child's row is there, only its wait can write its End.
TEST(Win32ProcessWaitsTest, TheWindowWritesAChildsEndWhenItExitsWithItsExitCode) {
    InitCommonControlClasses();
    CFakeThreadTimer timer;
    CWinTimer::UseThreadTimer(&timer);
    {
        CChildProcess child(HelperPath());
        ASSERT_TRUE(child.m_bStarted);
        CTrellowDlg dlg;
        dlg.SetSettingsKey(std::string());
        ASSERT_TRUE(dlg.Create());
        ASSERT_NE(dlg.ExitWaits(), nullptr) << "waits over the build's own process source";
        ASSERT_TRUE(timer.Fire(dlg.Controller().m_nTimerId));
        const std::string strChild = std::to_string(child.m_info.dwProcessId);
        int nRow = -1;
        for (int i = 0; i < dlg.m_listHistory.GetItemCount(); ++i) {
            if (dlg.m_listHistory.GetItemText(i, 0) == strChild) {
                nRow = i;
            }
        }
        ASSERT_GE(nRow, 0) << "the child's row";
        EXPECT_TRUE(dlg.ExitWaits()->IsWatching(child.m_info.dwProcessId));

        ASSERT_TRUE(::TerminateProcess(child.m_info.hProcess, 7));
        ASSERT_TRUE(PumpUntil([&] { return !dlg.m_listHistory.GetItemText(nRow, 3).empty(); }));
        // The details: the exit code from the wait, the parent and user
        // from the system, the real start of a process older than the
        // recording.
        SRowDetails details;
        ASSERT_TRUE(dlg.Details().Row(nRow, details));
        EXPECT_EQ(details.exit, (SExitStatus{SExitStatus::kCode, 7}));
        ASSERT_TRUE(details.bHasParent);
        EXPECT_EQ(details.dwParentId, ::GetCurrentProcessId());
        char szName[256] = {};
        DWORD cchName = sizeof(szName);
        ASSERT_TRUE(::GetUserNameA(szName, &cchName));
        const std::string strUser = UserText(details);
        const std::string strSuffix = std::string("\\") + szName;
        EXPECT_TRUE(
            strUser.size() > strSuffix.size() &&
            strUser.compare(strUser.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
            << strUser << " is not DOMAIN" << strSuffix;
        EXPECT_TRUE(details.bPreexisting);
        EXPECT_TRUE(details.bHasStartedAt);
        ASSERT_TRUE(details.bHasArgs);
        EXPECT_EQ(details.strArgs, HelperPath() + '\0') << "its command line, its quoted path";
        EXPECT_EQ(DetailCellText(details, kDetailExit), "exit 7");
        EXPECT_EQ(WindowText(dlg.m_hWnd), dlg.Controller().Title()) << "the counts follow at once";
        EXPECT_FALSE(dlg.ExitWaits()->IsWatching(child.m_info.dwProcessId))
            << "its handle is given back";
    }
    CWinTimer::UseThreadTimer(nullptr);
}

}  // namespace
