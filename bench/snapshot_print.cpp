// One process snapshot as a whole program: prints "PID PATH" for every
// process of this moment and exits, so that it can be timed side by side
// with `ps -e -o pid=,comm=` (see bench/monitor_cost.py).

#include <cstdio>
#include <string>

#include "util/ProcessList.h"

int main() {
    CProcessList list;
    CProcessInfo info;
    std::string strOut;
    for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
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
