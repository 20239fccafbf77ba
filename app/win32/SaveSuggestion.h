#pragma once

#include <string>
#include <vector>

#include "util/TimeStamp.h"

// The file the Save dialog proposes, named as the Linux program names it:
// trellow-YYYY-MM-DD.csv (the local date) in the user's Documents folder
// where that exists, else in the profile folder.
struct SSaveSuggestion {
    std::string strFolder;  // empty: where the dialog would look by itself
    std::string strName;

    // In the first of vecFolders that is an existing folder.
    static SSaveSuggestion In(const std::vector<std::string>& vecFolders, const CTimeStamp& today);
    // In the user's Documents or profile folder, named for today.
    static SSaveSuggestion ForUser();
};
