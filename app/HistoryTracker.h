#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/HistoryList.h"
#include "util/ProcessSnapshot.h"
#include "util/ProcessSource.h"

// Records which processes start and end: each Poll takes a snapshot, appends
// a row for every process not seen running before (Start = the poll's time)
// and writes the poll's time into the End cell of every row whose process
// has gone. A process is its id together with its name.
class CHistoryTracker {
public:
    explicit CHistoryTracker(IHistoryList& list, IProcessSource& source = DefaultProcessSource());

    void Poll();

    // Process id -> (row index, name) of every row that has a Start and no End.
    using RunningTable = std::map<uint32_t, std::pair<int, std::string>>;
    const RunningTable& Running() const { return m_mapRunning; }

private:
    IHistoryList& m_list;
    IProcessSource& m_source;
    RunningTable m_mapRunning;
    // Kept from poll to poll for their room only.
    CProcessSnapshot m_snapshot;
    std::vector<uint32_t> m_vecSeen;
};
