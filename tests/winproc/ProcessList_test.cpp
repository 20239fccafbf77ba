/*
 * Drives CProcessList against a scripted platform and checks which processes it lists, in what
 * order, and with which platform calls. Building a list binds modules and functions into the
 * bindings object it is given, so a script of missing modules must be in place before that.
 * GetFirst then takes a snapshot from up to two sources, ids whose paths are queried and image
 * names from Toolhelp, and GetNext and FindById read what it took. The fixture audits its own fake
 * after each test; a fake local to a test is outside that audit.
 */
#include "util/winproc/ProcessList.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "winproc/FakeProcessPlatform.h"

namespace {

using Entries = std::vector<std::pair<uint32_t, std::string>>;
using EQuery = CFakeProcessPlatform::EQuery;

// Listed in the order in which binding resolves them, because the record is compared as a whole.
// The first three belong to the PSAPI source, the other five to the Toolhelp source.
const std::vector<std::string> kAllFunctions = {
    "EnumProcesses",  "EnumProcessModules", "GetModuleFileNameExA", "CreateToolhelp32Snapshot",
    "Process32First", "Process32Next",      "Module32First",        "Module32Next"};

// Ids 1 .. nCount, each answering its path query with "/bin/p<id>".
void ServeIds(CFakeProcessPlatform& fake, uint32_t nCount) {
    // Only the id list is reset; path queries scripted earlier for higher ids stay in the map. A
    // count of 0 leaves the list empty.
    fake.m_vecIds.clear();
    for (uint32_t id = 1; id <= nCount; ++id) {
        fake.m_vecIds.push_back(id);
        fake.m_mapQueries[id] = {"/bin/p" + std::to_string(id), EQuery::kOk};
    }
}

// gtest builds a new fixture object for each test, so every test starts with unbound functions and
// empty records.
class ProcessListTest : public ::testing::Test {
protected:
    // Whatever a test did, every handle was closed exactly once and every
    // platform call carried the arguments the sources expect.
    void TearDown() override {
        // Lists local to the test body are already destroyed here, so a handle still open now has
        // leaked.
        EXPECT_EQ(m_fake.OpenHandleCount(), 0u);
        EXPECT_EQ(m_fake.m_nBadCloses, 0);
        EXPECT_EQ(m_fake.m_nOpenProcessBadArguments, 0);
        EXPECT_EQ(m_fake.m_nModuleQueryBadArguments, 0);
        EXPECT_EQ(m_fake.m_nNameQueryBadArguments, 0);
        EXPECT_EQ(m_fake.m_nSnapshotBadArguments, 0);
        EXPECT_EQ(m_fake.m_nEntryNotPrepared, 0);
    }

    // GetFirst takes a new snapshot, so walking the same list again shows the script as it stands
    // then. A failing GetFirst gives an empty result.
    static Entries Walk(CProcessList& list) {
        Entries entries;
        CProcessInfo info;
        for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
            entries.emplace_back(info.m_dwProcessId, info.m_strName);
        }
        return entries;
    }

    // Uses a new list but the same bindings: a changed id or snapshot script takes effect on the
    // next call, whereas a source mask that is already non-zero stays.
    Entries TakeSnapshot() {
        CProcessList list(m_fake, m_bindings);
        return Walk(list);
    }

    CFakeProcessPlatform m_fake;
    CProcessBindings m_bindings;
};

// ------------------------------------------------------------------ binding

TEST_F(ProcessListTest, BindsBothModulesInOrderOnlyOnce) {
    // Two lists share one bindings object; the second must add nothing to either record below.
    CProcessList first(m_fake, m_bindings);
    CProcessList second(m_fake, m_bindings);

    EXPECT_EQ(m_fake.m_vecLoadedModules, (std::vector<std::string>{"PSAPI", "Kernel32"}));
    EXPECT_EQ(m_fake.m_vecResolvedFunctions, kAllFunctions);
    EXPECT_EQ(m_bindings.m_dwSourceMask,
              CProcessBindings::kSourcePsapi | CProcessBindings::kSourceToolhelp);
}

TEST_F(ProcessListTest, MissingFunctionDisablesOnlyItsSource) {
    // Takes away one function at a time, with a new fake and new bindings so that no earlier
    // binding hides the gap.
    for (const std::string& strMissing : kAllFunctions) {
        SCOPED_TRACE(strMissing);
        CFakeProcessPlatform fake;
        fake.m_setMissingFunctions = {strMissing};
        CProcessBindings bindings;
        CProcessList first(fake, bindings);
        CProcessList second(fake, bindings);

        // A source needs its whole set of functions. Without Module32First, for example, the
        // Toolhelp source is dropped and the mask is kSourcePsapi alone.
        const bool bPsapi = strMissing == "EnumProcesses" || strMissing == "EnumProcessModules" ||
                            strMissing == "GetModuleFileNameExA";
        EXPECT_EQ(bindings.m_dwSourceMask,
                  bPsapi ? CProcessBindings::kSourceToolhelp : CProcessBindings::kSourcePsapi);
        // The module itself loaded, so it is not loaded again.
        EXPECT_EQ(fake.m_vecLoadedModules, (std::vector<std::string>{"PSAPI", "Kernel32"}));
    }
}

TEST_F(ProcessListTest, ModuleThatFailedIsRetriedButANonZeroMaskIsFinal) {
    m_fake.m_setMissingModules = {"PSAPI", "Kernel32"};
    {
        CProcessList list(m_fake, m_bindings);
        EXPECT_EQ(m_bindings.m_dwSourceMask, 0u);
    }
    {
        CProcessList list(m_fake, m_bindings);
        EXPECT_EQ(m_bindings.m_dwSourceMask, 0u);
    }
    // Two lists with two failed loads each make four attempts: a failed load is not remembered.
    EXPECT_EQ(m_fake.m_vecLoadedModules,
              (std::vector<std::string>{"PSAPI", "Kernel32", "PSAPI", "Kernel32"}));
    EXPECT_TRUE(m_fake.m_vecResolvedFunctions.empty());

    // A mask of 0 is computed again: now PSAPI is found.
    m_fake.m_setMissingModules = {"Kernel32"};
    {
        CProcessList list(m_fake, m_bindings);
        EXPECT_EQ(m_bindings.m_dwSourceMask, CProcessBindings::kSourcePsapi);
    }

    // Kernel32 loads and binds later, but the source choice stays as it was.
    m_fake.m_setMissingModules.clear();
    // Process 5 cannot be opened, so only the Toolhelp snapshot could name it. The empty walk at
    // the end thus shows that this source stays unused although its functions are now bound.
    m_fake.m_vecIds = {5};
    m_fake.m_mapQueries[5] = {"", EQuery::kOpenFails};
    m_fake.m_vecSnapshot = {{5, "five.exe"}};
    // Cleared so that the next check sees this last list's loads alone: PSAPI is already held and
    // only Kernel32 is tried.
    m_fake.m_vecLoadedModules.clear();
    CProcessList list(m_fake, m_bindings);
    EXPECT_EQ(m_fake.m_vecLoadedModules, std::vector<std::string>{"Kernel32"});
    EXPECT_NE(m_bindings.m_pfnProcess32First, nullptr);
    EXPECT_EQ(m_bindings.m_dwSourceMask, CProcessBindings::kSourcePsapi);
    EXPECT_TRUE(Walk(list).empty());
}

TEST_F(ProcessListTest, WithNoSourceEverySnapshotIsEmpty) {
    m_fake.m_setMissingModules = {"PSAPI", "Kernel32"};
    ServeIds(m_fake, 3);
    m_fake.m_vecSnapshot = {{1, "a"}};
    CProcessList list(m_fake, m_bindings);
    // Recognisable values, to show that a failing call leaves the caller's entry as it was.
    CProcessInfo info("untouched", 77);
    EXPECT_FALSE(list.GetFirst(info));
    EXPECT_FALSE(list.GetFirst(info));
    EXPECT_FALSE(list.GetNext(info));
    EXPECT_EQ(info.m_strName, "untouched");
    EXPECT_EQ(info.m_dwProcessId, 77u);
    // Ids and a snapshot are both scripted, so the emptiness comes from the missing sources;
    // EnumProcesses is not even called.
    EXPECT_TRUE(m_fake.m_vecEnumBufferSizes.empty());
}

// ------------------------------------------------------------------ id buffer

TEST_F(ProcessListTest, IdBufferGrowsBy256IdsWhileItComesBackFull) {
    // vecSizes holds the byte size passed to each EnumProcesses call; an id takes 4 bytes, so 256
    // ids make 1024.
    struct SCase {
        uint32_t nIds;
        int nFailsAtCall;
        std::vector<uint32_t> vecSizes;
        size_t nEntries;
    };
    // A buffer that comes back exactly full may have been too short, so the call is repeated with
    // a larger one. 255 ids fill 1020 of 1024 bytes and need one call; 256 fill all 1024 and need
    // a second with 2048. 1024 ids fill the fourth buffer of 4096 exactly, hence the fifth of
    // 5120. A failure at any call drops the ids read before: 300 ids failing at call 2 give no
    // entries.
    const SCase cases[] = {
        {0, 0, {1024}, 0},
        {255, 0, {1024}, 255},
        {256, 0, {1024, 2048}, 256},
        {600, 0, {1024, 2048, 3072}, 600},
        {1024, 0, {1024, 2048, 3072, 4096, 5120}, 1024},
        {10, 1, {1024}, 0},
        {300, 2, {1024, 2048}, 0},
        {600, 3, {1024, 2048, 3072}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("ids " + std::to_string(c.nIds) + ", failing call " +
                     std::to_string(c.nFailsAtCall));
        // The fake counts EnumProcesses calls over its lifetime, so each case needs its own for
        // nFailsAtCall to count from 1.
        CFakeProcessPlatform fake;
        CProcessBindings bindings;
        ServeIds(fake, c.nIds);
        fake.m_nEnumFailsAtCall = c.nFailsAtCall;
        CProcessList list(fake, bindings);
        const Entries entries = Walk(list);

        EXPECT_EQ(fake.m_vecEnumBufferSizes, c.vecSizes);
        EXPECT_EQ(entries.size(), c.nEntries);
        if (!entries.empty()) {
            // ServeIds numbers from 1 upwards, so the last id equals the count and shows that the
            // tail from the grown buffer arrived.
            EXPECT_EQ(entries.back().first, c.nIds);
        }
        EXPECT_EQ(fake.OpenHandleCount(), 0u);
    }
}

TEST_F(ProcessListTest, FailedIdSourceStillLeavesTheSnapshotSource) {
    ServeIds(m_fake, 300);
    // The first call fills its buffer with 256 ids and the second fails. Those ids are discarded,
    // so no process is opened.
    m_fake.m_nEnumFailsAtCall = 2;
    m_fake.m_vecSnapshot = {{1, "p1"}, {2, "p2"}};
    EXPECT_EQ(TakeSnapshot(), (Entries{{1, "p1"}, {2, "p2"}}));
    EXPECT_TRUE(m_fake.m_vecOpenedIds.empty());
}

// ------------------------------------------------------------------ merge

TEST_F(ProcessListTest, PathsComeFirstInIdOrderThenImageNamesInSnapshotOrder) {
    // Covers each outcome of a path query: 40 and 12 succeed, while 7, 0, 99 and 31 fail at
    // different steps.
    m_fake.m_vecIds = {40, 7, 0, 12, 99, 31};
    m_fake.m_mapQueries = {
        {40, {"C:\\Apps\\forty.exe", EQuery::kOk}},
        {7, {"", EQuery::kOpenFails}},
        {0, {"", EQuery::kModulesFail}},
        {12, {"C:\\Apps\\twelve.exe", EQuery::kOk}},
        {99, {"", EQuery::kNameFails}},
        // 31 has no query at all: it cannot be opened.
    };
    // Repeats 3 and 99, includes 12 and 40, which already have paths, and adds 3, which the id
    // source does not list.
    m_fake.m_vecSnapshot = {{99, "ninety-nine.exe"}, {12, "twelve.exe"},     {3, "three.exe"},
                            {0, "[System Process]"}, {3, "three-again.exe"}, {40, "forty.exe"},
                            {7, "seven.exe"},        {99, "again.exe"}};

    // The paths of 40 and 12 come first. From the snapshot, 99, 3, 0 and 7 are added at their
    // first appearance, while 12, 40 and the repeats are skipped. 31 is missing because neither
    // source can name it.
    EXPECT_EQ(TakeSnapshot(), (Entries{{40, "C:\\Apps\\forty.exe"},
                                       {12, "C:\\Apps\\twelve.exe"},
                                       {99, "ninety-nine.exe"},
                                       {3, "three.exe"},
                                       {0, "[System Process]"},
                                       {7, "seven.exe"}}));
    // Every listed id is queried, id 0 included.
    EXPECT_EQ(m_fake.m_vecOpenedIds, (std::vector<uint32_t>{40, 7, 0, 12, 99, 31}));
}

TEST_F(ProcessListTest, WithoutTheSnapshotSourceUnqueryableProcessesAreMissing) {
    m_fake.m_setMissingModules = {"Kernel32"};
    m_fake.m_vecIds = {1, 2, 3};
    m_fake.m_mapQueries = {{1, {"/bin/one", EQuery::kOk}},
                           {2, {"", EQuery::kNameFails}},
                           {3, {"/bin/three", EQuery::kOk}}};
    // Would supply the name of process 2 if Kernel32 had loaded.
    m_fake.m_vecSnapshot = {{2, "two"}};
    EXPECT_EQ(TakeSnapshot(), (Entries{{1, "/bin/one"}, {3, "/bin/three"}}));
}

TEST_F(ProcessListTest, FailingSnapshotSourceKeepsThePathEntries) {
    // When creation fails there is no handle to close; when the first entry fails the snapshot
    // handle is open and must still be closed.
    for (const bool bCreateFails : {true, false}) {
        SCOPED_TRACE(bCreateFails ? "creation fails" : "first entry fails");
        CFakeProcessPlatform fake;
        CProcessBindings bindings;
        fake.m_vecIds = {4};
        fake.m_mapQueries = {{4, {"/bin/four", EQuery::kOk}}};
        fake.m_vecSnapshot = {{5, "five"}};
        fake.m_bSnapshotFails = bCreateFails;
        fake.m_bProcess32FirstFails = !bCreateFails;
        CProcessList list(fake, bindings);
        EXPECT_EQ(Walk(list), (Entries{{4, "/bin/four"}}));
        EXPECT_EQ(fake.OpenHandleCount(), 0u);
        EXPECT_EQ(fake.m_nBadCloses, 0);
    }
}

TEST_F(ProcessListTest, SameProcessCanCarryItsPathOnceAndItsImageNameOnce) {
    m_fake.m_vecIds = {8};
    m_fake.m_mapQueries = {{8, {"/usr/bin/eight", EQuery::kOk}}};
    m_fake.m_vecSnapshot = {{8, "eight"}};
    EXPECT_EQ(TakeSnapshot(), (Entries{{8, "/usr/bin/eight"}}));
    // Only the outcome changes, not the ids or the snapshot: without a path, the image name takes
    // its place.
    m_fake.m_mapQueries[8].m_eQuery = EQuery::kNameFails;
    EXPECT_EQ(TakeSnapshot(), (Entries{{8, "eight"}}));
}

// ------------------------------------------------------------------ cursor

TEST_F(ProcessListTest, GetNextBeforeGetFirstAndAfterTheEndLeavesTheEntry) {
    ServeIds(m_fake, 2);
    CProcessList list(m_fake, m_bindings);
    CProcessInfo info("untouched", 77);
    EXPECT_FALSE(list.GetNext(info));

    ASSERT_TRUE(list.GetFirst(info));
    ASSERT_TRUE(list.GetNext(info));
    EXPECT_EQ(info.m_dwProcessId, 2u);
    CProcessInfo after("after", 5);
    // Asked twice, because running off the end must not restart the cursor.
    EXPECT_FALSE(list.GetNext(after));
    EXPECT_FALSE(list.GetNext(after));
    EXPECT_EQ(after.m_strName, "after");
    EXPECT_EQ(after.m_dwProcessId, 5u);

    // An empty snapshot leaves no cursor behind either.
    m_fake.m_vecIds.clear();
    EXPECT_FALSE(list.GetFirst(after));
    EXPECT_FALSE(list.GetNext(after));
    EXPECT_EQ(after.m_dwProcessId, 5u);
    CProcessInfo found("found", 6);
    // Id 1 was in the earlier snapshot, so not finding it shows that the empty one replaced it.
    EXPECT_FALSE(list.FindById(1, found));
    EXPECT_EQ(found.m_strName, "found");
}

TEST_F(ProcessListTest, SecondGetFirstReplacesTheSnapshotAndRestartsTheCursor) {
    ServeIds(m_fake, 3);
    CProcessList list(m_fake, m_bindings);
    CProcessInfo info;
    ASSERT_TRUE(list.GetFirst(info));
    ASSERT_TRUE(list.GetNext(info));

    // The script changes while the cursor is on the second of three old entries; the walk must
    // show none of them.
    m_fake.ServeProcesses({{"/bin/x", 20}, {"/bin/y", 21}});
    EXPECT_EQ(Walk(list), (Entries{{20, "/bin/x"}, {21, "/bin/y"}}));
    EXPECT_FALSE(list.FindById(1, info));
}

TEST_F(ProcessListTest, FindByIdCopiesTheEntryWithoutMovingTheCursor) {
    // Id 0 is included because it is an ordinary id here, not a mark for a missing process.
    m_fake.ServeProcesses({{"/bin/a", 10}, {"/bin/b", 0}, {"/bin/c", 30}});
    CProcessList list(m_fake, m_bindings);
    CProcessInfo info;
    ASSERT_TRUE(list.GetFirst(info));

    CProcessInfo found;
    ASSERT_TRUE(list.FindById(30, found));
    EXPECT_EQ(found.m_strName, "/bin/c");
    ASSERT_TRUE(list.FindById(0, found));
    EXPECT_EQ(found.m_strName, "/bin/b");
    CProcessInfo missing("kept", 9);
    EXPECT_FALSE(list.FindById(20, missing));
    EXPECT_EQ(missing.m_strName, "kept");
    EXPECT_EQ(missing.m_dwProcessId, 9u);

    // The cursor was on id 10 before the lookups, so the next entry is still the second one, id 0.
    ASSERT_TRUE(list.GetNext(info));
    EXPECT_EQ(info.m_dwProcessId, 0u);
}

TEST_F(ProcessListTest, IdRepeatedByTheIdSourceIsQueriedEachTime) {
    m_fake.m_vecIds = {6, 6};
    m_fake.m_mapQueries = {{6, {"/bin/six", EQuery::kOk}}};
    m_fake.m_vecSnapshot = {{6, "six"}};
    // Both path entries stay: repeats are dropped only among snapshot entries, where "six" is
    // skipped because id 6 already has a path.
    EXPECT_EQ(TakeSnapshot(), (Entries{{6, "/bin/six"}, {6, "/bin/six"}}));
}

}  // namespace
