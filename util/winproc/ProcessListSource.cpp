#include "util/winproc/ProcessListSource.h"

#include "util/winproc/ProcessList.h"

bool CProcessListSource::TakeSnapshot(CProcessSnapshot& snapshot) {
    snapshot.Clear();
    // A list per snapshot: its construction binds the platform again, so a
    // library that failed to load is tried once more at the next poll.
    CProcessList list(m_platform, m_bindings);
    CProcessInfo info;
    for (bool bMore = list.GetFirst(info); bMore; bMore = list.GetNext(info)) {
        CProcessInfo& entry = snapshot.Append();
        entry.m_strName.swap(info.m_strName);
        entry.m_dwProcessId = info.m_dwProcessId;
    }
    return !snapshot.Empty();
}
