// One process snapshot as a whole program: prints "PID PATH" for every
// process of this moment and exits, so that it can be timed side by side
// with `ps -e -o pid=,comm=` (see bench/monitor_cost.py).

#include <cstdio>
#include <string>

#include "util/ProcessSource.h"

int main() {
    CProcessSnapshot snapshot;
    DefaultProcessSource().TakeSnapshot(snapshot);
    std::string strOut;
    for (const CProcessInfo& info : snapshot) {
        strOut += std::to_string(info.m_dwProcessId);
        strOut += ' ';
        strOut += info.m_strName;
        strOut += '\n';
    }
    return std::fwrite(strOut.data(), 1, strOut.size(), stdout) == strOut.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
