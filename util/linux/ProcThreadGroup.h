#pragma once

#include <cstdint>

// What /proc tells of a process whose first thread (the one whose id is the
// process's) has ended. That thread waits as a zombie until the last of the
// others ends; the process ends with it, and its parent is told that
// thread's wait status (the whole group's code where one thread called exit
// for all, or a signal killed them).
struct SThreadGroup {
    // Other threads of the process run on.
    bool bThreadsRun = false;
    // Every thread has ended and the parent has not reaped the process yet:
    // the wait status it will get (0 to a reader that may not trace it).
    bool bHasWaitStatus = false;
    int nWaitStatus = 0;
};

// Reads /proc/PID/stat; nothing is known when the id is free (reaped) or
// another process's by now.
SThreadGroup ReadThreadGroup(uint32_t dwProcessId);
