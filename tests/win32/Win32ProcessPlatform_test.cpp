// The process list on the real Windows functions: a child process that the
// test starts appears under its full path and its id, and goes once it has
// ended; with one source's module missing, the other still serves.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "util/ProcessInfo.h"
#include "util/ProcessSource.h"
#include "util/winproc/ProcessBindings.h"
#include "util/winproc/ProcessList.h"
#include "util/winproc/ProcessPlatform.h"
#include "Win32TestSupport.h"

namespace {

// The real platform, less the modules the test names.
class CMissingModulePlatform : public IProcessPlatform {
public:
    explicit CMissingModulePlatform(std::set<std::string> setMissing)
        : m_setMissing(std::move(setMissing)) {}
    // The attempt is counted before the refusal, so loads of a missing module show up in m_nLoads
    // too. Names are compared exactly, case included, so the test has to spell a module as the
    // bindings do.
    void* LoadModule(const char* pszName) override {
        ++m_nLoads[pszName];
        return m_setMissing.count(pszName) != 0 ? nullptr : m_real.LoadModule(pszName);
    }
    void* ResolveFunction(void* hModule, const char* pszName) override {
        return m_real.ResolveFunction(hModule, pszName);
    }
    // Only the loading of modules is changed. Handles are opened and closed by the same real
    // platform, even in the case where Kernel32 is reported missing.
    void* OpenProcess(uint32_t dwAccess, bool bInherit, uint32_t dwProcessId) override {
        return m_real.OpenProcess(dwAccess, bInherit, dwProcessId);
    }
    void CloseHandle(void* hObject) override { m_real.CloseHandle(hObject); }

    std::map<std::string, int> m_nLoads;

private:
    IProcessPlatform& m_real = DefaultProcessPlatform();
    std::set<std::string> m_setMissing;
};

// Each call builds a new CProcessList over the caller's bindings, so what was bound lasts from one
// call to the next while the walk starts afresh. If GetFirst fails, the result is empty. The one
// info is reused for every step, and push_back keeps a copy of it.
std::vector<CProcessInfo> Snapshot(IProcessPlatform& platform, CProcessBindings& bindings) {
    std::vector<CProcessInfo> vecEntries;
    CProcessList list(platform, bindings);
    CProcessInfo info;
    for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
        vecEntries.push_back(info);
    }
    return vecEntries;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged.
// Callers therefore keep the snapshot in a named variable; passing a temporary would leave the
// pointer dangling.
const CProcessInfo* FindId(const std::vector<CProcessInfo>& vecEntries, uint32_t dwId) {
    for (const CProcessInfo& entry : vecEntries) {
        if (entry.m_dwProcessId == dwId) {
            return &entry;
        }
    }
    return nullptr;
}

std::string FullPath(const std::string& strPath) {
    char szFull[MAX_PATH] = {};
    ::GetFullPathNameA(strPath.c_str(), MAX_PATH, szFull, nullptr);
    char szLong[MAX_PATH] = {};
    // One file can be reported under a short or a long name, such as "C:\PROGRA~1\p.exe" and
    // "C:\Program Files\p.exe", so both sides are brought to the long form. GetLongPathNameA
    // returns 0 for a file that does not exist, and then the full path serves as it is.
    return ::GetLongPathNameA(szFull, szLong, MAX_PATH) != 0 ? szLong : szFull;
}

bool SamePath(const std::string& strA, const std::string& strB) {
    // Case is ignored, as Windows file names do not normally differ by case alone.
    return ::lstrcmpiA(FullPath(strA).c_str(), FullPath(strB).c_str()) == 0;
}

class Win32ProcessPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The child runs from a copy under a name of its own, so its path differs from that of the
        // helper beside the test. The space in the name also takes the path through the quoting
        // and listing of such names.
        m_strChild = m_scratch.Path("trellow child.exe");
        ASSERT_TRUE(::CopyFileA((FolderOf(ModulePath()) + "\\trellow_test_child.exe").c_str(),
                                m_strChild.c_str(), FALSE))
            << "the helper program is built beside the test";
    }

    CScratchDir m_scratch;
    std::string m_strChild;
};

TEST_F(Win32ProcessPlatformTest, ListsAChildUnderItsPathAndIdAndDropsItOnceEnded) {
    // Shared by all the snapshots of this test, so the polling below goes through the same
    // bindings as the first one.
    CProcessBindings bindings;
    CChildProcess child(m_strChild);
    ASSERT_TRUE(child.m_bStarted);
    const uint32_t dwId = child.m_info.dwProcessId;

    const std::vector<CProcessInfo> vecRunning = Snapshot(DefaultProcessPlatform(), bindings);
    // The mask is read after the snapshot, since building the list is what fills the bindings.
    // Both sources are expected on a real system.
    EXPECT_EQ(bindings.m_dwSourceMask,
              CProcessBindings::kSourcePsapi | CProcessBindings::kSourceToolhelp);
    const CProcessInfo* pChild = FindId(vecRunning, dwId);
    ASSERT_NE(pChild, nullptr) << "the child is in the snapshot";
    EXPECT_TRUE(SamePath(pChild->m_strName, m_strChild)) << pChild->m_strName;
    const CProcessInfo* pSelf = FindId(vecRunning, ::GetCurrentProcessId());
    ASSERT_NE(pSelf, nullptr) << "the test itself is in the snapshot";
    EXPECT_TRUE(SamePath(pSelf->m_strName, ModulePath())) << pSelf->m_strName;

    child.End();
    ASSERT_TRUE(child.WaitEnded());
    // An ended process can stay listed for a moment, so the snapshot is taken again until the
    // child is gone.
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<CProcessInfo> vecNow = Snapshot(DefaultProcessPlatform(), bindings);
        const CProcessInfo* pEntry = FindId(vecNow, dwId);
        // Windows may give the id to another process once the child has ended. An entry with the
        // same id but another path therefore counts as gone too.
        return pEntry == nullptr || !SamePath(pEntry->m_strName, m_strChild);
    })) << "the ended child leaves the snapshot";
}

// What the programs use: the list bound through the system's platform and
// the process-wide table, and the build's process source over it.
TEST_F(Win32ProcessPlatformTest, TheSystemsListAndSourceNameThisProcessByItsPath) {
    CProcessList list;
    CProcessInfo info;
    ASSERT_TRUE(list.GetFirst(info));
    // GetFirst has already filled info with some other process, so the path check below holds only
    // if FindById replaces it.
    ASSERT_TRUE(list.FindById(::GetCurrentProcessId(), info));
    EXPECT_TRUE(SamePath(info.m_strName, ModulePath())) << info.m_strName;

    CProcessSnapshot snapshot;
    ASSERT_TRUE(DefaultProcessSource().TakeSnapshot(snapshot));
    // Copied into a vector so that FindId can search it; the copy has to outlive pSelf.
    const std::vector<CProcessInfo> vecEntries(snapshot.begin(), snapshot.end());
    const CProcessInfo* pSelf = FindId(vecEntries, ::GetCurrentProcessId());
    ASSERT_NE(pSelf, nullptr);
    EXPECT_TRUE(SamePath(pSelf->m_strName, ModulePath())) << pSelf->m_strName;
}

struct SMissingCase {
    const char* pszMissing;
    // The sources expected in the bindings once the named module has failed to load.
    uint32_t dwMask;
    bool bFullPath;  // the child is listed under its full path, else its image name
};

// Takes over the fixture's SetUp, so each case starts its own copy of the child.
class Win32MissingModuleTest : public Win32ProcessPlatformTest,
                               public ::testing::WithParamInterface<SMissingCase> {};

TEST_P(Win32MissingModuleTest, TheOtherSourceStillServes) {
    const SMissingCase& c = GetParam();
    CMissingModulePlatform platform({c.pszMissing});
    CProcessBindings bindings;
    CChildProcess child(m_strChild);
    ASSERT_TRUE(child.m_bStarted);

    const std::vector<CProcessInfo> vecEntries = Snapshot(platform, bindings);
    EXPECT_EQ(bindings.m_dwSourceMask, c.dwMask);
    const CProcessInfo* pChild = FindId(vecEntries, child.m_info.dwProcessId);
    ASSERT_NE(pChild, nullptr);
    if (c.bFullPath) {
        EXPECT_TRUE(SamePath(pChild->m_strName, m_strChild)) << pChild->m_strName;
    } else {
        // Here only the file name is compared, without a folder, so SamePath would not do: it
        // would complete the name with the current directory.
        EXPECT_EQ(::lstrcmpiA(pChild->m_strName.c_str(), "trellow child.exe"), 0)
            << pChild->m_strName;
    }

    // The missing module is asked for again at the next construction.
    Snapshot(platform, bindings);
    // Each Snapshot builds one list, so two calls make two attempts. A count of 1 would mean that
    // the first failure had been remembered in the bindings.
    EXPECT_EQ(platform.m_nLoads[c.pszMissing], 2);
}

// Without PSAPI, Toolhelp is left and gives the bare image name; without Kernel32, PSAPI is left
// and gives the full path.
INSTANTIATE_TEST_SUITE_P(
    Sources, Win32MissingModuleTest,
    ::testing::Values(SMissingCase{"PSAPI", CProcessBindings::kSourceToolhelp, false},
                      SMissingCase{"Kernel32", CProcessBindings::kSourcePsapi, true}));

}  // namespace
