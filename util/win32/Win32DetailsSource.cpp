/*
 * Adds parent, user, start time and command line to the details that the wrapped listing fills in.
 * Each listing call only marks the parent map stale; the first ReadDetails after it rereads the
 * map, and later ones share it. Facts that were found are written after the listing's own, so they
 * win, while a missing one leaves the listing's value alone.
 */
#include "util/win32/Win32DetailsSource.h"

bool CWin32DetailsSource::TakeSnapshot(CProcessSnapshot& snapshot) {
    m_bParentsStale = true;
    return m_listing.TakeSnapshot(snapshot);
}

bool CWin32DetailsSource::TakeSnapshotKnowing(CProcessSnapshot& snapshot,
                                              const IKnownNames& known) {
    m_bParentsStale = true;
    return m_listing.TakeSnapshotKnowing(snapshot, known);
}

bool CWin32DetailsSource::LookUp(uint32_t dwProcessId, std::string& strName) {
    // A row started between polls is a new process the last snapshot may
    // not hold.
    m_bParentsStale = true;
    return m_listing.LookUp(dwProcessId, strName);
}

void CWin32DetailsSource::ReadDetails(uint32_t dwProcessId, const std::string& strName,
                                      const SDetailsRequest& request, SProcessDetails& details) {
    m_listing.ReadDetails(dwProcessId, strName, request, details);
    // A failed read clears the mark too, so it is not tried again before the next listing call;
    // until then no parent is added here.
    if (m_bParentsStale) {
        m_bHasParents = m_pfnReadParents(m_mapParents);
        m_bParentsStale = false;
    }
    const auto it = m_bHasParents ? m_mapParents.find(dwProcessId) : m_mapParents.end();
    if (it != m_mapParents.end()) {
        details.bHasParent = true;
        details.dwParentId = it->second;
    }
    m_pfnReadFacts(dwProcessId, m_facts);
    if (m_facts.bHasUser) {
        details.bHasUser = true;
        details.dwUserId = 0;
        details.strUserName = m_facts.strUser;
    }
    if (m_facts.bHasArgs) {
        details.bHasArgs = true;
        details.bArgsCut = m_facts.bArgsCut;
        details.strArgs = m_facts.strArgs;
    }
    if (request.bStartedAt && m_facts.bHasStartedAt) {
        details.bHasStartedAt = true;
        details.nStartedAtMs = m_facts.nStartedAtMs;
    }
}
