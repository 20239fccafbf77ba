// A kept window place made to fit the monitor's work area it opens on, and
// the file name the Save dialog proposes.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/win32/SaveSuggestion.h"
#include "app/win32/WindowSettings.h"
#include "support/ScratchDir.h"
#include "Win32TestSupport.h"

namespace {

std::string Text(const RECT& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + ")-(" +
           std::to_string(rc.right) + "," + std::to_string(rc.bottom) + ")";
}

TEST(WindowSettingsTest, AKeptPlaceFitsTheWorkArea) {
    // A 1280x800 desktop with a taskbar of 40 at the bottom.
    const RECT rcWork = {0, 0, 1280, 760};
    // No place in the table is smaller than this, so the minimum decides only the last check.
    const SIZE sizeMin = {400, 300};
    // The rectangles hold edges, not sizes. {900, 500, 1500, 900} is 600x400; moved in, its corner
    // is 1280 - 600 = 680 and 760 - 400 = 360, with the size kept. Only a side longer than the
    // work area is shortened, as 1950 to 1280 in the last row.
    const struct {
        const char* pszWhat;
        RECT rcKept;
        RECT rcExpected;
    } aCases[] = {
        {"inside: as it was", {100, 50, 900, 650}, {100, 50, 900, 650}},
        {"kept on 1920x1200: shrunk and moved in", {300, 200, 1900, 1180}, {0, 0, 1280, 760}},
        {"sticking out right and below: moved in", {900, 500, 1500, 900}, {680, 360, 1280, 760}},
        {"title bar above the top: moved down", {100, -80, 700, 400}, {100, 0, 700, 480}},
        {"left of the screen: moved right", {-500, 100, 300, 500}, {0, 100, 800, 500}},
        {"larger than the work area in width only", {50, 40, 2000, 500}, {0, 40, 1280, 500}},
    };
    for (const auto& test : aCases) {
        const RECT rcFitted = SWindowSettings::FitToWorkArea(test.rcKept, rcWork, sizeMin);
        EXPECT_TRUE(::EqualRect(&rcFitted, &test.rcExpected))
            << test.pszWhat << ": " << Text(rcFitted) << ", expected " << Text(test.rcExpected);
    }
    // A work area below the smallest size: the smallest size, from its
    // top left corner.
    const RECT rcSmall = {0, 0, 300, 200};
    // The kept 850x850 would shrink to 300x200, but the minimum wins over the work area: the
    // result is 400x300 and reaches 100 past it on both sides.
    const RECT rcFitted = SWindowSettings::FitToWorkArea(RECT{50, 50, 900, 900}, rcSmall, sizeMin);
    const RECT rcExpected = {0, 0, 400, 300};
    EXPECT_TRUE(::EqualRect(&rcFitted, &rcExpected)) << Text(rcFitted);
}

TEST(SaveSuggestionTest, TodaysNameInTheFirstFolderThatExists) {
    CScratchDir scratch;
    // Only a path so far: the folder is made further down, so the first lookup has to pass over
    // it.
    const std::string strDocuments = scratch.Path("Documents");
    const std::string strProfile = scratch.Path("profile");
    ASSERT_TRUE(::CreateDirectoryA(strProfile.c_str(), nullptr));
    // A month and day of one digit show the padding with zeros, and an hour close to midnight
    // would show a shift into the next day.
    const CTimeStamp today(2026, 3, 7, 23, 59, 1, 0);

    SSaveSuggestion suggestion = SSaveSuggestion::In({strDocuments, strProfile}, today);
    EXPECT_EQ(suggestion.strName, "trellow-2026-03-07.csv");
    EXPECT_EQ(suggestion.strFolder, strProfile) << "no Documents folder";

    // Both folders exist from here on, so the order of the list decides.
    ASSERT_TRUE(::CreateDirectoryA(strDocuments.c_str(), nullptr));
    suggestion = SSaveSuggestion::In({strDocuments, strProfile}, today);
    EXPECT_EQ(suggestion.strFolder, strDocuments);

    // A file of that name is no folder; with neither, the dialog chooses.
    const std::string strFile = scratch.Path("file");
    WriteFileBytes(strFile, "x");
    // Each candidate fails in its own way: a file, an empty path, a path with nothing there. The
    // name does not depend on finding a folder.
    suggestion = SSaveSuggestion::In({strFile, "", scratch.Path("missing")}, today);
    EXPECT_EQ(suggestion.strFolder, "");
    EXPECT_EQ(suggestion.strName, "trellow-2026-03-07.csv");
}

TEST(SaveSuggestionTest, TheUsersFolderExistsAndTheNameIsToday) {
    const SSaveSuggestion suggestion = SSaveSuggestion::ForUser();
    // Only the form is checked, since the date is that of the day the test runs.
    EXPECT_TRUE(std::regex_match(suggestion.strName, std::regex(R"(trellow-\d{4}-\d\d-\d\d\.csv)")))
        << suggestion.strName;
    ASSERT_FALSE(suggestion.strFolder.empty());
    const DWORD dwAttributes = ::GetFileAttributesA(suggestion.strFolder.c_str());
    // This has to come before the directory check: INVALID_FILE_ATTRIBUTES has every bit set and
    // would pass as a folder.
    ASSERT_NE(dwAttributes, INVALID_FILE_ATTRIBUTES) << suggestion.strFolder;
    EXPECT_NE(dwAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << suggestion.strFolder;
}

}  // namespace
