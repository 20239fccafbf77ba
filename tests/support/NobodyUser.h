#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

// The user and group of 'nobody', for a test that, running as root, needs
// a second user to own a file or run a child; false when the test is not
// root or there is no such unprivileged user.
inline bool FindNobody(uid_t& uid, gid_t& gid) {
    if (geteuid() != 0) {
        return false;
    }
    const passwd* pUser = getpwnam("nobody");
    if (pUser == nullptr || pUser->pw_uid == 0) {
        return false;
    }
    uid = pUser->pw_uid;
    gid = pUser->pw_gid;
    return true;
}
