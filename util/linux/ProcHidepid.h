#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Whether /proc hides the processes of other users (mount option hidepid=),
// in which case a process list shows only some of the machine's processes.

// The options of the proc file system mounted on /proc, from a mount table
// in the form of /proc/self/mounts (the last such line wins, as the last
// mount covers the earlier ones); empty when there is none.
std::string ProcMountOptions(const std::string& strMounts);

// The hidepid= value of those options ("2", "invisible"...) when it hides or
// closes other users' processes from a caller with this user id and these
// groups; empty when the caller sees every process: no hidepid, hidepid=0 or
// off, a caller that is root, or one in the group of the gid= option.
std::string HidingHidepid(const std::string& strOptions, uid_t uid,
                          const std::vector<gid_t>& vecGroups);

// The same for this process and the /proc it sees (/proc/self/mounts).
std::string HidingHidepidOfThisProcess();
