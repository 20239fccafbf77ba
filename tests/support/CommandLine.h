#pragma once

#include <string>
#include <vector>

// A command line as /proc/PID/cmdline holds it: each argument followed by
// a NUL.
inline std::string Args(const std::vector<std::string>& vecArgs) {
    std::string strArgs;
    for (const std::string& strArg : vecArgs) {
        strArgs += strArg;
        strArgs += '\0';
    }
    return strArgs;
}
