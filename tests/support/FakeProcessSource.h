#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/ProcessInfo.h"
#include "util/ProcessSource.h"

// A process source scripted by the test: every snapshot holds the processes
// served last, in that order, or fails while m_bFail is set. A look-up finds
// one of them by id. A snapshot with known names takes each known name in
// place of the served one, as a real source would not read it.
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

    bool TakeSnapshotKnowing(CProcessSnapshot& snapshot, const IKnownNames& known) override {
        ++m_nSnapshotsKnowing;
        if (!TakeSnapshot(snapshot)) {
            return false;
        }
        CProcessSnapshot served = snapshot;
        snapshot.Clear();
        for (const CProcessInfo& info : served) {
            const std::string* pKnown = known.KnownName(info.m_dwProcessId);
            const std::string& strName = pKnown != nullptr ? *pKnown : info.m_strName;
            snapshot.Append(strName.data(), strName.size(), info.m_dwProcessId);
        }
        return true;
    }

    bool LookUp(uint32_t dwProcessId, std::string& strName) override {
        ++m_nLookUps;
        for (const CProcessInfo& info : m_vecProcesses) {
            if (info.m_dwProcessId == dwProcessId) {
                strName = info.m_strName;
                return true;
            }
        }
        return false;
    }

    // The details served for an id, while it is served under that name;
    // the start time only when asked for.
    void ReadDetails(uint32_t dwProcessId, const std::string& strName,
                     const SDetailsRequest& request, SProcessDetails& details) override {
        ++m_nDetailReads;
        details.Clear();
        std::string strServed;
        const auto it = m_mapDetails.find(dwProcessId);
        if (it == m_mapDetails.end() || !LookUp(dwProcessId, strServed) || strServed != strName) {
            return;
        }
        details = it->second;
        if (!request.bStartedAt) {
            details.bHasStartedAt = false;
            details.nStartedAtMs = 0;
        }
    }

    std::vector<CProcessInfo> m_vecProcesses;
    std::map<uint32_t, SProcessDetails> m_mapDetails;
    size_t m_nDetailReads = 0;
    bool m_bFail = false;
    // How many snapshots were taken.
    size_t m_nSnapshots = 0;
    // How many of them were offered known names, and how many look-ups ran.
    size_t m_nSnapshotsKnowing = 0;
    size_t m_nLookUps = 0;
};
