// The facts Windows tells of a process besides its name, read of a child of
// this test: its parent, its user and its start time.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "util/win32/Win32ProcessFacts.h"
#include "Win32TestSupport.h"

namespace {

TEST(Win32ProcessFactsTest, AChildsParentUserAndStartTime) {
    // Taken before the child starts, as a lower bound for its start time. std::time drops the
    // fraction of a second, so the value is never later than the real moment.
    const int64_t nBeforeMs = static_cast<int64_t>(std::time(nullptr)) * 1000;
    CChildProcess child(FolderOf(ModulePath()) + "\\trellow_test_child.exe");
    ASSERT_TRUE(child.m_bStarted);

    std::map<uint32_t, uint32_t> mapParents;
    ASSERT_TRUE(CWin32ProcessFacts::ReadParents(mapParents));
    // Checked before the lookup by index below, which would insert a parent of 0 for a missing id
    // and hide that the child was not listed.
    ASSERT_EQ(mapParents.count(child.m_info.dwProcessId), 1u);
    EXPECT_EQ(mapParents[child.m_info.dwProcessId], ::GetCurrentProcessId());

    SWin32ProcessFacts facts;
    CWin32ProcessFacts::Read(child.m_info.dwProcessId, facts);
    char szName[256] = {};
    DWORD cchName = sizeof(szName);
    ASSERT_TRUE(::GetUserNameA(szName, &cchName));
    ASSERT_TRUE(facts.bHasUser);
    const std::string strSuffix = std::string("\\") + szName;
    // The size must be greater than the suffix, not equal, so a bare "\ann" with no domain fails.
    // For "WORKGROUP\ann" and "\ann" the sizes are 13 and 4, and the comparison starts at 9, at
    // the backslash.
    EXPECT_TRUE(facts.strUser.size() > strSuffix.size() &&
                facts.strUser.compare(facts.strUser.size() - strSuffix.size(), strSuffix.size(),
                                      strSuffix) == 0)
        << facts.strUser << " is not DOMAIN" << strSuffix;
    ASSERT_TRUE(facts.bHasStartedAt);
    // Whole seconds before, a generous minute after: a clock, not a sleep.
    EXPECT_GE(facts.nStartedAtMs, nBeforeMs - 1000);
    // The clock is read again here, after the child has started, so a slow start moves the upper
    // bound along with it.
    EXPECT_LE(facts.nStartedAtMs, static_cast<int64_t>(std::time(nullptr)) * 1000 + 60000);
}

// The fields are filled in beforehand, so the test passes only if Read clears what the caller's
// struct held, flags and strings alike, when it can learn nothing.
TEST(Win32ProcessFactsTest, AProcessThatCannotBeOpenedHasNoUserStartTimeNorCommandLine) {
    SWin32ProcessFacts facts;
    facts.bHasUser = true;
    facts.strUser = "left from before";
    facts.bHasStartedAt = true;
    facts.bHasArgs = true;
    facts.strArgs = std::string("left\0", 5);
    // The test depends on no process having this id.
    CWin32ProcessFacts::Read(0xFFFFFFFCu, facts);
    EXPECT_FALSE(facts.bHasUser);
    EXPECT_EQ(facts.strUser, "");
    EXPECT_FALSE(facts.bHasStartedAt);
    EXPECT_FALSE(facts.bHasArgs);
    EXPECT_EQ(facts.strArgs, "");
}

}  // namespace
