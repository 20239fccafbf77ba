/*
 * Picks the options of /proc out of the text of a mount table, then weighs their hidepid and gid
 * values against a caller's user id and groups. The parsing and the decision work on their
 * arguments alone. The last function gathers the real table, effective user id and groups and
 * passes them through both.
 */
#include "util/linux/ProcHidepid.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// The value of option strName= in a comma-separated option list; bFound
// tells whether it was there.
std::string OptionValue(const std::string& strOptions, const std::string& strName, bool& bFound) {
    // Reset here because HidingHidepid uses one flag for both of its lookups.
    bFound = false;
    std::string strValue;
    std::istringstream options(strOptions);
    std::string strOption;
    while (std::getline(options, strOption, ',')) {
        // The "=" is compared too, so "gid" takes "27" from "gid=27" but skips a bare "gid"; of
        // repeated options the last wins.
        if (strOption.compare(0, strName.size() + 1, strName + "=") == 0) {
            bFound = true;
            strValue = strOption.substr(strName.size() + 1);
        }
    }
    return strValue;
}

}  // namespace

std::string ProcMountOptions(const std::string& strMounts) {
    std::istringstream lines(strMounts);
    std::string strLine;
    std::string strOptions;
    while (std::getline(lines, strLine)) {
        std::istringstream fields(strLine);
        std::string strDevice;
        std::string strMountPoint;
        std::string strType;
        std::string strLineOptions;
        if (fields >> strDevice >> strMountPoint >> strType >> strLineOptions &&
            strMountPoint == "/proc" && strType == "proc") {
            strOptions = strLineOptions;
        }
    }
    return strOptions;
}

std::string HidingHidepid(const std::string& strOptions, uid_t uid,
                          const std::vector<gid_t>& vecGroups) {
    bool bFound = false;
    const std::string strHidepid = OptionValue(strOptions, "hidepid", bFound);
    if (!bFound || strHidepid == "0" || strHidepid == "off" || uid == 0) {
        return "";
    }
    const std::string strGid = OptionValue(strOptions, "gid", bFound);
    // stoul throws on text without a leading number, so such a gid is passed over and the hidepid
    // value stands.
    if (bFound && !strGid.empty() && strGid.size() <= 10 &&
        strGid.find_first_not_of("0123456789") == std::string::npos) {
        const gid_t gid = static_cast<gid_t>(std::stoul(strGid));
        if (std::find(vecGroups.begin(), vecGroups.end(), gid) != vecGroups.end()) {
            return "";
        }
    }
    return strHidepid;
}

std::string HidingHidepidOfThisProcess() {
    std::ifstream mounts("/proc/self/mounts");
    std::stringstream text;
    text << mounts.rdbuf();
    // Asking with size 0 only returns the count; a failure (-1) becomes an empty list.
    std::vector<gid_t> vecGroups(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
    const int nGroups = getgroups(static_cast<int>(vecGroups.size()), vecGroups.data());
    vecGroups.resize(static_cast<size_t>(std::max(0, nGroups)));
    // getgroups may leave out the effective group; a duplicate does not matter to the search.
    vecGroups.push_back(getegid());
    return HidingHidepid(ProcMountOptions(text.str()), geteuid(), vecGroups);
}
