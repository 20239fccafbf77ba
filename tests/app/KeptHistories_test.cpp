// The histories kept when a window closes: their names, their folder's and
// files' modes, and which of them are dropped.
#include "app/KeptHistories.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// One close time for all the files, so that their names collide and NewPath has to number them.
const CTimeStamp kClosedAt(2026, 12, 18, 3, 15, 0, 0);

// Writes a kept history of nBytes, written nAgeS seconds ago.
std::string Keep(const CKeptHistories& kept, int nAgeS, uintmax_t nBytes) {
    std::string strPath;
    std::string strError;
    // The path is free when it is handed out; writing the file right after is what makes the next
    // call for the same time pick another name.
    EXPECT_TRUE(kept.NewPath(kClosedAt, strPath, strError)) << strError;
    WriteFileBytes(strPath, std::string(nBytes, 'x'));
    // Dates the file back, since files written moments apart would otherwise have nearly the same
    // age.
    fs::last_write_time(strPath, fs::file_time_type::clock::now() - std::chrono::seconds(nAgeS));
    return strPath;
}

// Leaves out the scratch folder, so that the names can be compared with fixed texts.
std::vector<std::string> Names(const std::vector<std::string>& vecPaths) {
    std::vector<std::string> vecNames;
    for (const std::string& strPath : vecPaths) {
        vecNames.push_back(fs::path(strPath).filename().string());
    }
    return vecNames;
}

}  // namespace

TEST(KeptHistories, NamesFollowTheCloseTimeAndNeverReplaceAKeptOne) {
    CScratchDir scratch;
    const CKeptHistories kept(scratch.Path("state/trellow"));
    Keep(kept, 30, 1);
    Keep(kept, 20, 1);
    Keep(kept, 10, 1);
    EXPECT_EQ(Names(kept.List()), (std::vector<std::string>{"trellow-2026-12-18-031500-3.csv",
                                                            "trellow-2026-12-18-031500-2.csv",
                                                            "trellow-2026-12-18-031500.csv"}));
#if !defined(_WIN32)
    // The folder is made for its owner alone: command lines may hold secrets.
    EXPECT_EQ(fs::status(kept.Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST(KeptHistories, PruneKeepsTheNewestWithinCountAndBytes) {
    struct SCase {
        const char* pszWhat;
        // Sizes in bytes, index 0 being the newest file. nLeft says how many from the front must
        // survive.
        std::vector<uintmax_t> vecBytesNewestFirst;
        size_t nLeft;
    };
    const uintmax_t nBound = CKeptHistories::kKeptHistoryBytes;
    const int nCount = CKeptHistories::kKeptHistoryCount;
    // In the third case the two halves use up the byte bound, so the last file goes although it
    // has 1 byte. In the fourth the newest file is over the bound by itself and still stays, while
    // the small older one goes.
    const SCase aCases[] = {
        {"within both bounds", std::vector<uintmax_t>(nCount, 10), size_t(nCount)},
        {"one past the count", std::vector<uintmax_t>(nCount + 1, 10), size_t(nCount)},
        {"the bytes reached", {nBound / 2, nBound / 2, 1}, 2},
        {"the newest alone past the bytes", {nBound + 1, 1}, 1},
    };
    for (const SCase& test : aCases) {
        CScratchDir scratch;
        const CKeptHistories kept(scratch.Path("kept"));
        // Sized beforehand because it is filled from the back: the oldest file is written first
        // but has the highest index.
        std::vector<std::string> vecNewestFirst(test.vecBytesNewestFirst.size());
        // Written oldest first, as they would be.
        for (size_t n = test.vecBytesNewestFirst.size(); n-- > 0;) {
            // Sparse files: the bound counts their size, not their blocks.
            vecNewestFirst[n] = Keep(kept, static_cast<int>(n) * 10 + 10, 0);
            fs::resize_file(vecNewestFirst[n], test.vecBytesNewestFirst[n]);
            // Resizing changes the write time, so the age is set again: index 0 is 10 s old, index
            // 2 is 30 s old.
            fs::last_write_time(vecNewestFirst[n], fs::file_time_type::clock::now() -
                                                       std::chrono::seconds(n * 10 + 10));
        }
        // A folder named much like a history, and a file that is not one. Both are newer than the
        // histories, so counting either would push a history out or show up in the list.
        fs::create_directory(scratch.Path("kept/trellow-not-a-history.csv"));
        WriteFileBytes(scratch.Path("kept/notes.txt"), "left alone");
        kept.Prune();
        // Compares whole paths in order, so the right files must be left, newest first, and not
        // just the right number of them.
        EXPECT_EQ(kept.List(), std::vector<std::string>(vecNewestFirst.begin(),
                                                        vecNewestFirst.begin() + test.nLeft))
            << test.pszWhat;
        EXPECT_TRUE(fs::exists(scratch.Path("kept/notes.txt"))) << test.pszWhat;
    }
}

#if !defined(_WIN32)
TEST(KeptHistories, DefaultFolderFollowsTheStateHome) {
    // The values are copied at once, because setenv may make the pointers from getenv invalid.
    // Later the pointers are just compared with null, never read.
    const char* pszState = std::getenv("XDG_STATE_HOME");
    const std::string strSavedState = pszState != nullptr ? pszState : "";
    const char* pszHome = std::getenv("HOME");
    const std::string strSavedHome = pszHome != nullptr ? pszHome : "";

    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(CKeptHistories::DefaultFolder(), "/srv/state/trellow");
    // A relative state home is not one.
    setenv("XDG_STATE_HOME", "state", 1);
    // With the relative state home passed over, the folder comes from HOME, under .local/state.
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(CKeptHistories::DefaultFolder(), "/home/ann/.local/state/trellow");
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    // With neither variable set there is nothing to build a path from, and the result is empty.
    EXPECT_EQ(CKeptHistories::DefaultFolder(), "");

    // A variable that was not set before is removed again rather than left as an empty one, so
    // later tests see the environment as it was.
    pszState != nullptr ? setenv("XDG_STATE_HOME", strSavedState.c_str(), 1)
                        : unsetenv("XDG_STATE_HOME");
    pszHome != nullptr ? setenv("HOME", strSavedHome.c_str(), 1) : unsetenv("HOME");
}
#endif

TEST(KeptHistories, NoFolderIsAnError) {
    std::string strPath;
    std::string strError;
    // An empty folder makes NewPath return false and fill in the error text.
    EXPECT_FALSE(CKeptHistories("").NewPath(kClosedAt, strPath, strError));
    EXPECT_FALSE(strError.empty());
}
