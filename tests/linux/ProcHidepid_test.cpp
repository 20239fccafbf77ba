/*
 * Checks the two steps that tell whether /proc hides processes from a user: one takes the options
 * of the mount on /proc from a mount table's text, the other weighs them against a user id and its
 * groups.
 */
#include "util/linux/ProcHidepid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProcHidepid, TheMountOnProcIsFound) {
    // Of the two mounts on /proc the later one covers the earlier, so its options count.
    // /proc/acpi and /srv/proc share a part of the path or the type and must not be taken.
    const std::string strMounts =
        "sysfs /sys sysfs rw,nosuid 0 0\n"
        "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
        "tmpfs /proc/acpi tmpfs ro 0 0\n"
        "proc /proc proc rw,relatime,hidepid=invisible,gid=27 0 0\n"
        "proc /srv/proc proc rw,hidepid=off 0 0\n";
    EXPECT_EQ(ProcMountOptions(strMounts), "rw,relatime,hidepid=invisible,gid=27");
    EXPECT_EQ(ProcMountOptions("sysfs /sys sysfs rw 0 0\n"), "");
    EXPECT_EQ(ProcMountOptions(""), "");
}

// The answer is the hidepid value as written, or empty when nothing is hidden from the user. Group
// 27 lifts hidepid=2 only when gid=27 is among the options, and xhidepid must not pass for
// hidepid.
TEST(ProcHidepid, WhoIsHiddenFrom) {
    const std::vector<gid_t> vecNoGroup = {1000};
    const std::vector<gid_t> vecGroup27 = {1000, 27};
    const struct {
        const char* pszOptions;
        uid_t uid;
        const std::vector<gid_t>* pGroups;
        const char* pszHiding;
    } cases[] = {
        {"rw,relatime", 1000, &vecNoGroup, ""},
        {"rw,hidepid=0", 1000, &vecNoGroup, ""},
        {"rw,hidepid=off", 1000, &vecNoGroup, ""},
        {"rw,hidepid=1", 1000, &vecNoGroup, "1"},
        {"rw,hidepid=2", 1000, &vecNoGroup, "2"},
        {"rw,relatime,hidepid=invisible", 1000, &vecNoGroup, "invisible"},
        {"rw,hidepid=noaccess", 1000, &vecNoGroup, "noaccess"},
        {"rw,hidepid=ptraceable", 1000, &vecNoGroup, "ptraceable"},
        {"rw,hidepid=2", 0, &vecNoGroup, ""},  // root sees everything
        {"rw,hidepid=2,gid=27", 1000, &vecGroup27, ""},
        {"rw,hidepid=2,gid=27", 1000, &vecNoGroup, "2"},
        {"rw,subset=pid", 1000, &vecNoGroup, ""},
        {"rw,xhidepid=2", 1000, &vecNoGroup, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidingHidepid(c.pszOptions, c.uid, *c.pGroups), c.pszHiding)
            << c.pszOptions << " uid " << c.uid;
    }
}

}  // namespace
