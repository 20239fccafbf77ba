#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

// Runs fnBody in a forked child as the user uid (group gid, no other
// groups) and returns the child's exit status: fnBody's value, 120 when
// the user could not be taken, -1 when the child did not exit normally.
// fnBody must not use gtest's assertions (they would fail in the child
// only); it says what it found through its value.
inline int RunAsUser(uid_t uid, gid_t gid, const std::function<int()>& fnBody) {
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(120);
        }
        _exit(fnBody());
    }
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) {
        return -1;
    }
    return WEXITSTATUS(nStatus);
}
