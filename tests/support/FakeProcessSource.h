#pragma once

#include <cstddef>
#include <vector>

#include "util/ProcessInfo.h"
#include "util/ProcessSource.h"

// A process source scripted by the test: every snapshot holds the processes
// served last, in that order, or fails while m_bFail is set.
class CFakeProcessSource : public IProcessSource {
public:
    void ServeProcesses(std::vector<CProcessInfo> vecProcesses) {
        m_vecProcesses = std::move(vecProcesses);
    }

    bool TakeSnapshot(CProcessSnapshot& snapshot) override {
        ++m_nSnapshots;
        snapshot.Clear();
        if (m_bFail) {
            return false;
        }
        for (const CProcessInfo& info : m_vecProcesses) {
            snapshot.Append(info.m_strName.data(), info.m_strName.size(), info.m_dwProcessId);
        }
        return true;
    }

    std::vector<CProcessInfo> m_vecProcesses;
    bool m_bFail = false;
    // How many snapshots were taken.
    size_t m_nSnapshots = 0;
};
